#!/usr/bin/env python3
"""How much processor time the game takes while it shows a still picture.

Runs the built game headless on a fresh demo installation, RUNS times, and prints the
processor seconds (user + system, all its threads) it used per second of its main menu,
measured over SECONDS after SETTLE seconds of start-up (the start and the end, where the game
measures its clocks, are left out): every run, then the min and the median.

    tools/cpu_idle.py [--build DIR] [--seconds S] [--settle S] [--runs N]
                      [--attract | --options | --pause]

The main menu turns its mode's object, so it is not a still picture: with --options the game
goes on to the options menu, where nothing moves once its items have swung in, and the figure
is taken there (allow for the way there in SETTLE: 8 s or more). With --attract the game starts
its attract demo at once (a race on the demo stage) and the figure is the processor time of the
race's frames, per second of them. With --pause the game starts a stage at once (past its
set-up screen), pauses it a second after the start lights go out and the figure is taken in the
pause menu (allow for the stage's loading in SETTLE: 12 s or more).

DIR defaults to build/release (tools/play.sh builds it).
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time


def cpu_seconds(pid):
    """User + system seconds of the process so far, all its threads."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_once(build, seconds, settle, work, attract, pause):
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
               ALSOFT_DRIVERS="null", DEZOR_REGISTRY=os.path.join(work, "demo", "registry.ini"),
               DEZOR_INPUT=os.path.join(work, "script"),
               # A runtime directory of its own: a game running elsewhere does not stop this one.
               XDG_RUNTIME_DIR=os.path.join(work, "run"))
    if attract:
        env["DEZOR_GAME_DATA"] = "0=1"
    elif pause:
        env["DEZOR_GAME_DATA"] = ""
    game = subprocess.Popen([os.path.join(build, "dezor")], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        time.sleep(settle)
        before, start = cpu_seconds(game.pid), time.monotonic()
        time.sleep(seconds)
        after, end = cpu_seconds(game.pid), time.monotonic()
    finally:
        game.wait()
    return (after - before) / (end - start)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--settle", type=int, default=None,
                        help="seconds before the measure (4; 8 with --options; 12 with --pause)")
    parser.add_argument("--attract", action="store_true")
    parser.add_argument("--options", action="store_true")
    parser.add_argument("--pause", action="store_true")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    if args.attract + args.options + args.pause > 1:
        parser.error("--attract, --options and --pause are different measures")
    if args.settle is None:
        args.settle = 8 if args.options else 12 if args.pause else 4
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([os.path.join(args.build, "tools", "datakit", "dezor-datakit"), "install",
                        os.path.join(work, "demo")], stdout=subprocess.DEVNULL, check=True)
        os.mkdir(os.path.join(work, "run"), 0o700)
        with open(os.path.join(work, "script"), "w") as script:
            if args.options:
                # Three items to the left of the main menu's first, as the options tests go.
                script.write("tick 0 from MainMenu\ntick 3 tap LEFT\ntick 6 tap LEFT\n"
                             "tick 9 tap LEFT\ntick 19 tap RETURN\n0 from OptionsMenu\n")
            elif args.pause:
                script.write("tick 0 from setup\ntick 1 tap RETURN\n"
                             "0 from go ticks\n25 tap ESCAPE\n0 from pause\n")
            script.write(f"{(args.settle + args.seconds + 2) * 1000} end\n")
        ratios = [run_once(args.build, args.seconds, args.settle, work, args.attract, args.pause)
                  for _ in range(args.runs)]
    what = ("the attract demo's race" if args.attract else
            "the pause menu" if args.pause else
            "the options menu (a still picture)" if args.options else "the main menu")
    print(f"processor seconds per second of {what}:",
          " ".join(f"{r:.3f}" for r in ratios))
    print(f"min {min(ratios):.3f}, median {statistics.median(ratios):.3f}")


if __name__ == "__main__":
    main()
