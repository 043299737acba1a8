#!/usr/bin/env python3
"""Processor time of each ctest entry of a build tree, to see where a test run's time goes.

    tools/test_cpu_times.py BUILD_DIR [-j N] [-R REGEX] [--top K]

Runs the tree's tests (those whose names match REGEX) N at a time, each with the environment and
working directory ctest gives it, after the fixtures they need and before the fixtures' cleanups,
and prints each test's wall time and the processor time (user and system) of it and every process
it waited for, largest first, with the totals. A failed test is marked; its output is not kept.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def run(test):
    props = properties(test)
    env = dict(os.environ)
    for entry in props.get("ENVIRONMENT", []):
        name, _, value = entry.partition("=")
        env[name] = value
    start = time.monotonic()
    child = subprocess.Popen(test["command"], env=env, cwd=props.get("WORKING_DIRECTORY"),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    timeout = props.get("TIMEOUT", 1500)
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid != 0:
            break
        if time.monotonic() - start > timeout:
            child.kill()
        time.sleep(0.05)
    wall = time.monotonic() - start
    return test["name"], wall, usage.ru_utime, usage.ru_stime, os.waitstatus_to_exitcode(status)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("-j", type=int, default=os.cpu_count())
    parser.add_argument("-R", default="")
    parser.add_argument("--top", type=int, default=0)
    args = parser.parse_args()
    listing = json.loads(subprocess.check_output(["ctest", "--show-only=json-v1"],
                                                 cwd=args.build_dir))
    tests = listing["tests"]
    fixtures = [t for t in tests if "FIXTURES_SETUP" in properties(t)]
    cleanups = [t for t in tests if "FIXTURES_CLEANUP" in properties(t)]
    chosen = [t for t in tests
              if t not in fixtures and t not in cleanups and re.search(args.R, t["name"])]
    results = [run(t) for t in fixtures]
    with ThreadPoolExecutor(max_workers=args.j) as pool:
        results += list(pool.map(run, chosen))
    results += [run(t) for t in cleanups]
    results.sort(key=lambda r: r[2] + r[3], reverse=True)
    shown = results[: args.top] if args.top else results
    print(f"{'cpu s':>8} {'user':>8} {'sys':>7} {'wall s':>7}  test")
    for name, wall, user, system, code in shown:
        mark = "" if code == 0 else f"  (exit {code})"
        print(f"{user + system:8.1f} {user:8.1f} {system:7.1f} {wall:7.1f}  {name}{mark}")
    cpu = sum(r[2] + r[3] for r in results)
    print(f"{cpu:8.1f} processor seconds in {len(results)} tests, "
          f"{sum(1 for r in results if r[4] != 0)} failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
