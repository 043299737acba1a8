#!/usr/bin/env bash
# Runs the attract demo over and over in one headless game for a while and prints the game's
# resident memory (VmRSS) as it goes and at the end, to show whether memory creeps up from one
# demo to the next.
#
#   tools/soak_attract.sh [SECONDS] [INTERVAL]
#
# SECONDS is how long the soak runs (default 3600), INTERVAL how often the memory is printed
# (default 60 s). The game starts the demo at once (game data byte 0 = 1); the demo ends after
# 30 seconds and the game goes back to its main menu, which starts the next demo after a minute
# without a key. The input script's end closes the game.
#
# Environment: DEZOR_BIN, the game (default build/release/dezor, built with the data kit when
# missing); DEZOR_DATAKIT, the data kit (default beside it); SOAK_DIR, the working directory
# (default a new temporary one, removed at the end), which holds the demo installation, the game's
# output (game.out) and the memory samples (rss.txt).
set -euo pipefail
cd "$(dirname "$0")/.."

duration=${1:-3600}
interval=${2:-60}
for value in "$duration" "$interval"; do
  if ! [[ $value =~ ^[1-9][0-9]*$ ]]; then
    echo "soak_attract.sh: \"$value\" is not a whole number of seconds" >&2
    exit 2
  fi
done

bin=${DEZOR_BIN:-build/release/dezor}
datakit=${DEZOR_DATAKIT:-$(dirname "$bin")/tools/datakit/dezor-datakit}
if [[ ! -x $bin || ! -x $datakit ]]; then
  if [[ -n ${DEZOR_BIN:-} ]]; then
    echo "soak_attract.sh: $bin or $datakit is missing" >&2
    exit 1
  fi
  echo "soak_attract.sh: building the game in build/release"
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DDEZOR_TESTS=OFF \
    -DDEZOR_BENCH=OFF > /dev/null
  cmake --build build/release --target dezor dezor-datakit > /dev/null
fi
bin=$(realpath "$bin")
datakit=$(realpath "$datakit")

if [[ -n ${SOAK_DIR:-} ]]; then
  work=$SOAK_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d -t dezor-soak-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
"$datakit" install "$work/install" > /dev/null

# No key at all, and the end after SECONDS.
script=$work/input.txt
{
  echo "# the attract soak: the menus start every demo after the first, then the end"
  echo "$((duration * 1000)) end"
} > "$script"

# The process's resident memory in kB, once it is the game (not the shell that starts it).
rss() {
  if [[ $(readlink "/proc/$1/exe" 2> /dev/null) == "$bin" ]]; then
    awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2> /dev/null || true
  fi
}

echo "soak_attract.sh: $duration s of the attract demo, memory every $interval s (in $work)"
(
  cd "$work/install"
  exec env DEZOR_GAME_DATA=0=1 DEZOR_REGISTRY="$work/install/registry.ini" \
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DEZOR_INPUT="$script" \
    DEZOR_TRACE="$work/trace.txt" "$bin"
) > "$work/game.out" 2>&1 &
pid=$!

start=$SECONDS
next=0
last=""
: > "$work/rss.txt"
# The game closes itself when the input script ends; a grace of a minute, then it is stopped.
while kill -0 "$pid" 2> /dev/null; do
  elapsed=$((SECONDS - start))
  if ((elapsed >= next)); then
    kb=$(rss "$pid")
    if [[ -n $kb ]]; then
      last=$kb
      demos=$(grep -c "^state 4 " "$work/trace.txt" 2> /dev/null || true)
      echo "$elapsed $kb" >> "$work/rss.txt"
      printf '%6d s  VmRSS %8d kB  demos started %s\n' "$elapsed" "$kb" "${demos:-0}"
      next=$((next + interval))
    fi
  fi
  if ((elapsed > duration + 60)); then
    echo "soak_attract.sh: the game did not close at the script's end; stopping it" >&2
    kill "$pid" 2> /dev/null || true
    break
  fi
  sleep 1
done
status=0
wait "$pid" || status=$?

demos=$(grep -c "^state 4 " "$work/trace.txt" 2> /dev/null || true)
ended=$(grep -c "^state 8 next 11" "$work/trace.txt" 2> /dev/null || true)
first=$(head -n 1 "$work/rss.txt" | cut -d' ' -f2)
min=$(cut -d' ' -f2 "$work/rss.txt" | sort -n | head -n 1)
max=$(cut -d' ' -f2 "$work/rss.txt" | sort -n | tail -n 1)
echo "soak_attract.sh: demos started ${demos:-0}, ended ${ended:-0}; game exit status $status"
echo "soak_attract.sh: VmRSS first ${first:-?} kB, last ${last:-?} kB, lowest ${min:-?} kB," \
  "highest ${max:-?} kB"
if ((status != 0)); then
  tail -n 20 "$work/game.out" >&2
  exit 1
fi
