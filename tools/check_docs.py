#!/usr/bin/env python3
"""Checks that the documentation agrees with the tree it describes.

Usage: check_docs.py [TREE]   (default: the repo this script lives in)

- Every DEZOR_* environment variable the code reads (C and C++ sources anywhere in the tree, the
  shell and Python tools) has a row in the table of docs/test-hooks.md, and every row of that
  table names a variable the code reads.
- Every command that README.md and docs/*.md show in a code block and that starts with
  `bash tools/`, `python3 tools/` or `build/` (after any VAR=value settings before it) names
  something that exists: a file of the tree, or, under build/TREE/, a program the CMake files of
  that folder make (build/ itself is not there in a fresh clone).

Prints one line per problem, FILE[:LINE]: WHAT, and exits 1 if there is any.
"""
import os
import re
import sys

HOOKS_PAGE = "docs/test-hooks.md"

SKIPPED_DIRS = {".git", "demo", "node_modules"}
C_EXTENSIONS = {".c", ".cc", ".cpp", ".h", ".hpp"}

# The ways the C and C++ code reads a variable by its name: the C library, and the helpers that
# take the name (crt_env_number reads a number in range, TraceSwitch a "1").
C_READ = re.compile(
    r"\b(?:getenv|secure_getenv|crt_env_number|TraceSwitch)\s*\(\s*\"(DEZOR_[A-Z0-9_]+)\"")
SHELL_READ = re.compile(r"\$\{?(DEZOR_[A-Z0-9_]+)")
PYTHON_READ = re.compile(
    r"(?:environ\s*\[\s*|environ\.get\s*\(\s*|getenv\s*\(\s*)[\"'](DEZOR_[A-Z0-9_]+)[\"']")

TABLE_ROW = re.compile(r"^\|\s*`(DEZOR_[A-Z0-9_]+)`")
ADD_EXECUTABLE = re.compile(r"add_executable\s*\(\s*([A-Za-z0-9_.+-]+)")
ASSIGNMENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*=(?:\"[^\"]*\"|'[^']*'|\S)*\s+")


def walk(tree):
    for folder, dirs, files in os.walk(tree):
        rel = os.path.relpath(folder, tree)
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build")
                         and not (rel == os.path.join("tests", "tools") and d.endswith("_fixture")))
        for name in sorted(files):
            yield os.path.normpath(os.path.join(rel, name))


def read(tree, rel):
    with open(os.path.join(tree, rel), encoding="utf-8", errors="replace") as f:
        return f.read()


def variables_read(tree, files):
    """{variable: first file that reads it}"""
    found = {}
    for rel in files:
        ext = os.path.splitext(rel)[1]
        top = rel.split(os.sep)[0]
        if ext in C_EXTENSIONS:
            pattern = C_READ
        elif ext == ".sh" and top in ("tools", ".ci"):
            pattern = SHELL_READ
        elif rel.startswith(os.path.join(".ci", "")) and ext == "":
            pattern = SHELL_READ
        elif ext == ".py" and top == "tools":
            pattern = PYTHON_READ
        else:
            continue
        if rel == os.path.join("tools", "check_docs.py"):
            continue
        text = read(tree, rel)
        for name in pattern.findall(text):
            found.setdefault(name, rel)
    return found


def table_variables(tree):
    """{variable: line} of the rows of the hooks page's table, and the problems found."""
    path = os.path.join(tree, HOOKS_PAGE)
    if not os.path.isfile(path):
        return {}, [f"{HOOKS_PAGE}: missing"]
    rows, problems = {}, []
    for number, line in enumerate(read(tree, HOOKS_PAGE).splitlines(), 1):
        match = TABLE_ROW.match(line)
        if match is None:
            continue
        name = match.group(1)
        if name in rows:
            problems.append(f"{HOOKS_PAGE}:{number}: {name} has a second row (line {rows[name]})")
        else:
            rows[name] = number
    return rows, problems


def programs_built(tree, files):
    """{(folder, program)} of every add_executable in the tree's CMake files."""
    built = set()
    for rel in files:
        if os.path.basename(rel) != "CMakeLists.txt":
            continue
        folder = os.path.dirname(rel)
        for name in ADD_EXECUTABLE.findall(read(tree, rel)):
            built.add((folder, name))
    return built


def code_block_lines(text):
    """(line number, line) of each line inside a fenced or an indented code block."""
    fenced = False
    previous_blank = True
    indented = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            yield number, line.strip()
            continue
        if line.strip() == "":
            previous_blank = True
            continue
        # An indented block starts after a blank line; a list item's continuation does not.
        if line.startswith("    ") and (indented or previous_blank):
            indented = True
            yield number, line.strip()
        else:
            indented = False
        previous_blank = False


def command_of(line):
    line = line.lstrip("$ ").strip()
    while True:
        match = ASSIGNMENT.match(line)
        if match is None:
            return line
        line = line[match.end():]


def check_command(tree, built, command):
    """A problem with the command, or None."""
    words = command.split()
    if not words:
        return None
    if words[0] in ("bash", "python3") and len(words) > 1 and words[1].startswith("tools/"):
        path = words[1]
        return None if os.path.isfile(os.path.join(tree, path)) else f"no file {path}"
    if not words[0].startswith("build/"):
        return None
    parts = words[0].split("/")
    if len(parts) < 3:
        return f"{words[0]} names no program under a build tree"
    folder, program = "/".join(parts[2:-1]), parts[-1]
    if (os.path.normpath(folder) if folder else "", program) in built:
        return None
    where = [f for f, p in sorted(built) if p == program]
    if where:
        return f"{words[0]}: {program} is built in {where[0] or 'the top folder'}, not {folder or 'the top folder'}"
    return f"{words[0]}: no CMake file makes a program {program}"


def main(argv):
    tree = os.path.abspath(argv[1]) if len(argv) > 1 else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    files = list(walk(tree))
    problems = []

    read_by_code = variables_read(tree, files)
    rows, row_problems = table_variables(tree)
    problems += row_problems
    for name, rel in sorted(read_by_code.items()):
        if name not in rows:
            problems.append(f"{HOOKS_PAGE}: {name} (read in {rel}) has no row in the table")
    for name, number in sorted(rows.items(), key=lambda item: item[1]):
        if name not in read_by_code:
            problems.append(f"{HOOKS_PAGE}:{number}: {name} is read nowhere in the code")

    built = programs_built(tree, files)
    pages = ["README.md"] + [f for f in files if f.startswith(os.path.join("docs", "")) and
                             f.endswith(".md")]
    for page in pages:
        if not os.path.isfile(os.path.join(tree, page)):
            problems.append(f"{page}: missing")
            continue
        for number, line in code_block_lines(read(tree, page)):
            problem = check_command(tree, built, command_of(line))
            if problem is not None:
                problems.append(f"{page}:{number}: {problem}")

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
