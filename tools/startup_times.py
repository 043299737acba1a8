#!/usr/bin/env python3
"""How long the game takes to start, around the one-second measure of the processor's clock.

Starts the built game headless on a fresh demo installation RUNS times with
DEZOR_STARTUP_MARKS=1, reads the marks it writes on standard error (monotonic nanoseconds),
stops it at its first frame, and prints in milliseconds, every run and then the min and the
median of:
  exec-to-main         from just before the program is started to its main
  main-to-clock-start  from main to the start of the clock measure
  clock-end-to-first   from the end of the clock measure to the first frame presented
  beyond-clock         the sum of the three: start to first frame, less the clock measure

    tools/startup_times.py [--build DIR] [--runs N] [--quit]

With --quit each run is a first run (the installation's settings file removed, so the game makes
its first run's defaults), which goes on to the main menu and chooses Quit there; the figures
are then
  quit-to-exit         from the input script's press of Return on Quit to the process's end
  clock-measures       how many times the game measured the processor's clock in the run

DIR defaults to build/release (tools/play.sh builds it).
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

PHASES = [("exec-to-main", "exec", "main"),
          ("main-to-clock-start", "main", "clock-start"),
          ("clock-end-to-first", "clock-end", "first-present")]


SETTINGS = os.path.join("c", "Dezor", "save", "diVevov.cfg")
# From the main menu's first item, which a first run starts on, right to Quit (the seventh) and
# Return on it.
QUIT_SCRIPT = ("tick 0 from MainMenu\n" +
               "".join(f"tick {4 + 3 * n} tap RIGHT\n" for n in range(6)) +
               "tick 29 tap RETURN\ntick 600 end\n")


def game_env(work):
    return dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                ALSOFT_DRIVERS="null", DEZOR_STARTUP_MARKS="1",
                DEZOR_REGISTRY=os.path.join(work, "demo", "registry.ini"),
                DEZOR_INPUT=os.path.join(work, "script"),
                # A runtime directory of its own: a game running elsewhere does not stop this one.
                XDG_RUNTIME_DIR=os.path.join(work, "run"))


def quit_once(build, work):
    settings = os.path.join(work, "demo", SETTINGS)
    if os.path.exists(settings):
        os.remove(settings)
    game = subprocess.Popen([os.path.join(build, "dezor")], env=game_env(work),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    keys, clocks = [], 0
    for line in game.stderr:
        words = line.split()
        if len(words) == 4 and words[:2] == ["dezor:", "mark"]:
            if words[2] == "key-down":
                keys.append(int(words[3]))
            clocks += words[2] == "clock-start"
    status = game.wait()
    ended = time.monotonic_ns()
    if status != 0 or len(keys) != 7 or not os.path.exists(settings):
        raise SystemExit(f"the game did not quit from its main menu (status {status}, "
                         f"{len(keys)} keys of 7)")
    return {"quit-to-exit": (ended - keys[-1]) / 1e6, "clock-measures": clocks}


def run_once(build, work):
    env = game_env(work)
    marks = {"exec": time.monotonic_ns()}
    game = subprocess.Popen([os.path.join(build, "dezor")], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    try:
        for line in game.stderr:
            words = line.split()
            if len(words) == 4 and words[:2] == ["dezor:", "mark"]:
                marks.setdefault(words[2], int(words[3]))
                if words[2] == "first-present":
                    break
    finally:
        game.kill()
        game.wait()
    missing = [m for _, a, b in PHASES for m in (a, b) if m not in marks]
    if missing:
        raise SystemExit(f"the game wrote no mark for {', '.join(missing)}")
    times = {name: (marks[b] - marks[a]) / 1e6 for name, a, b in PHASES}
    times["beyond-clock"] = sum(times.values())
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--quit", action="store_true")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([os.path.join(args.build, "tools", "datakit", "dezor-datakit"), "install",
                        os.path.join(work, "demo")], stdout=subprocess.DEVNULL, check=True)
        os.mkdir(os.path.join(work, "run"), 0o700)
        with open(os.path.join(work, "script"), "w") as script:
            script.write(QUIT_SCRIPT if args.quit else "60000 end\n")
        once = quit_once if args.quit else run_once
        runs = [once(args.build, work) for _ in range(args.runs)]
    for name in runs[0]:
        values = [r[name] for r in runs]
        print(f"{name:20s} " + " ".join(f"{v:.1f}" for v in values))
        print(f"{'':20s} min {min(values):.1f} ms, median {statistics.median(values):.1f} ms")


if __name__ == "__main__":
    main()
