#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, in three build trees:
#  - build/tsan (GCC, ThreadSanitizer), only the tests where threads meet: the timer's, the menu,
#    prompt, pause menu and end-of-stage screens' ticks against their drawing, the network
#    transport, network play over it and its remote cars drawn beside its ticks, the sound mixer,
#    the volume levels the menus set under the ticks and the engine sound's level calls beside
#    its tick, the co-driver's mute beside its speech, the rasteriser's drawing shared among
#    threads, the scene frame drawn on them, and headless runs of the game itself, its menus and
#    races. It runs first, so that the last summary covers everything.
#  - build/test (clang, AddressSanitizer and UndefinedBehaviorSanitizer), every test suite, and
#    the libFuzzer target of every reader of untrusted bytes (tests/fuzz), each of which replays
#    its seeds and regressions as a test of its own (NAME.replay). The tree is not instrumented
#    for the fuzzer's coverage, which would slow every test by a third: fuzzing itself is
#    tools/fuzz.sh's work in a tree of its own (see the README).
# Both trees link with lld, several times faster than the default linker at the hundreds of
# sanitised test programs.
# The end-to-end runs time their keys in game ticks and run the program's clocks faster
# (DEZOR_CLOCK_RATE), so they hold on any machine, loaded or not.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step's start, so that a slow run shows where its time went.
step() { echo "test.sh: $* ($(date -u +%H:%M:%S), ${SECONDS} s in)"; }

step installing what is missing
bash tools/install-deps.sh

lld=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)
# Line tables are all a sanitizer's report needs of the debug information; the full information
# makes the sanitised trees take about a sixth longer to build.
clang_debug=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG"
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG")
gcc_debug=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

# Two tests a processor this command may use (nproc counts those taskset leaves it), and two
# more. A headless race runs its ticks on the clock and draws as many frames as the processor
# left to it allows, so races side by side end no later for sharing it, while the work that is
# counted in frames (menus, loading, the tests' own) keeps the processors busy meanwhile: on two
# processors, seventeen games of the demo installation took an eighth less time six at once than
# three at once. The tests count their time in ticks, and their limits only stop a hang. Each
# test has at least a gigabyte of the memory available (a sanitised game takes about 300 MB).
jobs=$((2 * $(nproc) + 2))
memory_jobs=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)
if [ "${memory_jobs:-0}" -ge 2 ] && [ "$memory_jobs" -lt "$jobs" ]; then
  jobs=$memory_jobs
fi

# The tests' own files (each test's installation copy, registry, saves, captured frames) go to a
# memory file system when one with room is mounted: each copy is some three thousand files made
# and removed again, which on a disk file system cost the sanitised tests about a quarter of their
# processor time in the kernel. The directory is this run's own and goes with it.
# A TMPDIR of the caller's own is kept.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] &&
  [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -ge $((4 * 1024 * 1024)) ]; then
  test_files=$(mktemp -d /dev/shm/dezor-tests.XXXXXX)
  trap 'rm -rf "$test_files"' EXIT
  export TMPDIR=$test_files
fi

step building the ThreadSanitizer tree
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEZOR_TSAN=ON \
  -DDEZOR_BENCH=OFF "${lld[@]}" "${gcc_debug[@]}"
tsan_tests=(
  timer_test
  dk_timer_test
  dk_menu_test
  dk_prompt_test
  dplay_test
  d3d_draw_test
  d3d_scene_test
  dk_frame_threads_test
  qmix_test
  dk_qsnd_test
  soundmix_test
  vrooom_test
  codriver_test
  surfnoise_test
  gmhndlr_test
  pertick_test
  netplay_test
  netview_test
  savegame_test
  pause_test
  endstage_test
  effects_frames_test
  muddycar_frames_test
  datakit_dkpr_test
)
cmake --build build/tsan --target "${tsan_tests[@]}" dezor dezor_run_test x11_close_window \
  dezor_drive_plan frontend_run_test round_run_test dezor_demo_template dispframe_test
# d3d_draw_test also runs as d3d_draw_test_threads_N, its drawing shared among N threads, and
# dispframe_test's race drawn beside its ticks on the timer thread as dispframe_threads_test. Beside
# them, the game itself on the demo installation (dezor_run_test.threads.NAME, a game an entry: a
# race with its ticks on the timer thread beside the frames, driven by the keys, a split-screen
# race whose cars hit the walls while frames draw them, the pause menu's pages changed by the
# ticks while the frames draw them, a split-screen race paused and resumed while both cars sound,
# the attract demo's replay), its menus (frontend_run_test.threads.NAME: their tick on the timer
# thread beside the frames the main thread draws, into a game and back, into the rally school and
# back) and whole rounds through them (round_run_test.threads.NAME: a rally's stage to its end and
# out, a championship's rally to the podium).
step running the ThreadSanitizer tests
(cd build/tsan && ctest --output-on-failure -j "$jobs" \
  -R "^($(IFS='|'; echo "${tsan_tests[*]}")|d3d_draw_test_threads_[0-9]+|dispframe_threads_test|(dezor|frontend|round)_run_test\.threads\.[A-Za-z]+)\$")

step building the sanitised tree
CC=clang CXX=clang++ cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDEZOR_SANITIZE=ON -DDEZOR_FUZZ=ON -DDEZOR_FUZZ_COVERAGE=OFF "${lld[@]}" "${clang_debug[@]}"
cmake --build build/test
step running every test suite
cd build/test
ctest --output-on-failure -j "$jobs"
