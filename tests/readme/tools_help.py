#!/usr/bin/env python3
"""Every program's --help lists every option it parses (and ombrexa-host's every key).

The programs are found, not listed here: each add_executable() of tools/*/CMakeLists.txt and
editor/CMakeLists.txt (its binary in the same folder of the build), and each Python script under
tools/. A program's options are the string literals of its sources that look like options
("-o", "--length"); ombrexa-host's keys are the letters of its key table and the character and
X key-symbol literals of its window code. Each must appear in the --help text as a word, and
--help must exit with status 0 and print to standard output.

Usage: tools_help.py --source REPO --build BUILD_FOLDER
"""

import argparse
import glob
import os
import re
import subprocess
import sys

OPTION_LITERAL = re.compile(r"\"(-[a-zA-Z]|--[a-z][a-z0-9-]*)\"")
# The host's key handling: the table of note keys, character literals, X key symbols.
KEY_TABLE = re.compile(r"kKeys\[\]\s*=\s*\"([^\"]+)\"")
CHAR_LITERAL = re.compile(r"'([a-z])'")
KEY_SYMBOL = re.compile(r"\bXK_(\w+)")


def programs(source, build):
    """(name, command, source files, key files) of every program under tools/ and editor/."""
    found = []
    for lists in sorted(glob.glob(os.path.join(source, "tools", "*", "CMakeLists.txt")) +
                        [os.path.join(source, "editor", "CMakeLists.txt")]):
        folder = os.path.dirname(lists)
        with open(lists, encoding="utf-8") as f:
            text = re.sub(r"#.*", "", f.read())
        for match in re.finditer(r"add_executable\(\s*([\w-]+)([^)]*)\)", text):
            name = match.group(1)
            sources = [os.path.join(folder, word.replace("${PROJECT_SOURCE_DIR}", source))
                       for word in match.group(2).split() if word.endswith(".cpp")]
            binary = os.path.join(build, os.path.relpath(folder, source), name)
            keys = [path for path in glob.glob(os.path.join(folder, "*window*.cpp"))]
            found.append((name, [binary], sources, keys))
    for script in sorted(glob.glob(os.path.join(source, "tools", "*", "*.py"))):
        found.append((os.path.basename(script), [sys.executable, script], [script], []))
    return found


def words_of(text):
    return set(re.findall(r"[A-Za-z0-9_.-]+", text))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the repository's top folder")
    parser.add_argument("--build", required=True, help="the build folder under test")
    args = parser.parse_args()

    failures = []
    found = programs(args.source, args.build)
    if not found:
        failures.append("no programs found under tools/ and editor/")
    for name, command, sources, key_files in found:
        if not os.path.exists(command[-1]):
            failures.append("%s: %s was not built" % (name, command[-1]))
            continue
        result = subprocess.run(command + ["--help"], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        shown = result.stdout.decode(errors="replace")
        if result.returncode != 0:
            failures.append("%s --help: exit status %d" % (name, result.returncode))
        if not shown.strip():
            failures.append("%s --help: nothing on standard output" % name)
        listed = words_of(shown)

        options = set()
        for path in sources:
            with open(path, encoding="utf-8") as f:
                options.update(OPTION_LITERAL.findall(f.read()))
        keys = set()
        for path in key_files:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for table in KEY_TABLE.findall(text):
                keys.update(table)
            keys.update(CHAR_LITERAL.findall(text))
            keys.update(KEY_SYMBOL.findall(text))
        if "--help" not in options and not name.endswith(".py"):
            failures.append("%s: its sources parse no --help" % name)
        missing = sorted(word for word in options | keys if word not in listed)
        if missing:
            failures.append("%s --help does not list: %s" % (name, " ".join(missing)))
        print("%s: %d options, %d keys%s" % (name, len(options), len(keys),
                                             ", missing " + " ".join(missing) if missing else ""))

    return report(failures)


def report(failures):
    """Prints each failure on a line of its own; the exit status of the check."""
    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
