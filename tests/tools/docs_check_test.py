#!/usr/bin/env python3
"""Runs tools/check_docs.py on small trees of its own: one whose documentation agrees with its
code, and that tree with one fault planted at a time."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
SCRIPT = os.path.join(REPO, "tools", "check_docs.py")

# A tree whose documentation is complete: each way of reading a variable, each kind of command.
GOOD = {
    "game/flow.cpp": 'const char* p = std::getenv("DEZOR_ALPHA");\n',
    "platform/clock.cpp": 'crt_env_number("DEZOR_BETA", 1, 64, 1, "a number");\n',
    "game/trace.cpp": 'static const bool b = TraceSwitch("DEZOR_GAMMA");\n'
                      '// setenv("DEZOR_NOT_READ", "1", 1) is no read\n',
    "tools/run.sh": 'bin=${DEZOR_DELTA:-build/rel/dezor}\nexport DEZOR_SET_ONLY=1\n',
    "tools/measure.py": 'env["DEZOR_SET_ONLY"] = "1"\nx = os.environ.get("DEZOR_EPSILON")\n',
    "CMakeLists.txt": "add_executable(dezor main.cpp)\n",
    "tools/viewer/CMakeLists.txt": "add_executable(\n  dezor-viewer viewer.cpp)\n",
    "README.md": "# Game\n\nStart it:\n\n    bash tools/run.sh\n\nThen:\n\n"
                 "```\nDEZOR_ALPHA=\"a b\" build/rel/dezor --x\nbuild/rel/tools/viewer/dezor-viewer\n```\n"
                 "- a list item\n    bash tools/not-a-code-block.sh\n",
    "docs/test-hooks.md": "What the hooks do.\n\n| variable | what |\n|---|---|\n"
                          "| `DEZOR_ALPHA` | a |\n| `DEZOR_BETA` | b |\n| `DEZOR_GAMMA` | c |\n"
                          "| `DEZOR_DELTA` | d |\n| `DEZOR_EPSILON` | e |\n\n"
                          "    python3 tools/measure.py\n",
}

# (what is planted, {file: text added or None to remove the file}, a line the check must print)
FAULTS = [
    ("a variable read but not in the table",
     {"engine/log.cpp": 'if (getenv("DEZOR_ZETA"))\n'}, "DEZOR_ZETA (read in engine/log.cpp)"),
    ("a variable read by a shell tool but not in the table",
     {"tools/run.sh": 'echo "$DEZOR_ETA"\n'}, "DEZOR_ETA (read in tools/run.sh)"),
    ("a row for a variable nothing reads",
     {"docs/test-hooks.md": "| `DEZOR_THETA` | t |\n"}, "DEZOR_THETA is read nowhere"),
    ("a variable with two rows",
     {"docs/test-hooks.md": "| `DEZOR_ALPHA` | again |\n"}, "DEZOR_ALPHA has a second row"),
    ("the hooks page missing", {"docs/test-hooks.md": None}, "docs/test-hooks.md: missing"),
    ("a script that does not exist",
     {"docs/more.md": "More.\n\n    bash tools/gone.sh --x\n"}, "docs/more.md:3: no file tools/gone.sh"),
    ("a program no CMake file makes",
     {"README.md": "\n```\nbuild/rel/dezor-gone\n```\n"}, "no CMake file makes a program dezor-gone"),
    ("a program under the wrong folder",
     {"README.md": "\n```\nbuild/rel/dezor-viewer /tmp\n```\n"}, "dezor-viewer is built in tools/viewer"),
]


def write_tree(root, files):
    for rel, text in files.items():
        if text is None:
            continue
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    # The tools the pages name.
    for rel in ("tools/run.sh", "tools/measure.py"):
        if not os.path.exists(os.path.join(root, rel)):
            write_tree(root, {rel: ""})


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        # A build tree's leftovers are not the tree's code.
        write_tree(root, {"build/rel/gen.cpp": 'getenv("DEZOR_IN_BUILD");\n'})
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class DocsCheckTest(unittest.TestCase):
    def test_complete_documentation_passes(self):
        code, out = run_check(GOOD)
        self.assertEqual((code, out), (0, ""))

    def test_each_planted_fault_is_named(self):
        for what, change, expected in FAULTS:
            with self.subTest(what):
                files = dict(GOOD)
                for rel, text in change.items():
                    files[rel] = None if text is None else files.get(rel, "") + text
                code, out = run_check(files)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)
                # Nothing else is named, unless the table itself is gone.
                if None not in change.values():
                    self.assertEqual(len(out.splitlines()), 1, out)


if __name__ == "__main__":
    unittest.main()
