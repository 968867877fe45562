#!/usr/bin/env python3
"""Every manual page in docs/man/ is of a program of ours, and lists every option the program
parses, as its --help does (tools_help.py).

The program of docs/man/NAME.1 is the add_executable(NAME ...) of a CMakeLists.txt in the
repository; its options are the option-like string literals ("-o", "--length") of the sources
that add_executable lists (and the add_library calls of the same CMakeLists.txt), and each must appear in the page, where roff writes "-" as "\\-" and font changes as "\\fB".

Usage: man_pages.py --source REPO
"""

import argparse
import glob
import os
import re
import sys

from tools_help import OPTION_LITERAL, report


def executables(source):
    """{name: source files} of every add_executable() in the repository's CMakeLists.txt
    (build folders and the output folder left out)."""
    found = {}
    for folder, subfolders, files in os.walk(source):
        subfolders[:] = [name for name in subfolders
                         if not name.startswith(("build", ".")) and name not in ("dist", "out")]
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as f:
            text = re.sub(r"#.*", "", f.read())
        def sources(words):
            return [os.path.join(folder, word.replace("${PROJECT_SOURCE_DIR}", source))
                    for word in words.split() if word.endswith(".cpp")]
        # A program whose options are parsed in a library of its own folder (the application's
        # options.cpp) reads them there too.
        libraries = [path for match in re.finditer(r"add_library\(\s*[\w-]+([^)]*)\)", text)
                     for path in sources(match.group(1))]
        for match in re.finditer(r"add_executable\(\s*([\w-]+)([^)]*)\)", text):
            found[match.group(1)] = sources(match.group(2)) + libraries
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the repository's top folder")
    args = parser.parse_args()
    programs = executables(args.source)
    pages = sorted(glob.glob(os.path.join(args.source, "docs", "man", "*.1")))
    failures = []
    if not pages:
        failures.append("no manual pages in docs/man")
    for page in pages:
        name = os.path.basename(page)[:-2]
        if name not in programs:
            failures.append("%s: no program %s is built" % (os.path.basename(page), name))
            continue
        with open(page, encoding="utf-8") as f:
            # Font changes (\fB, \fR, ...) out, roff's "\-" read as "-".
            text = re.sub(r"\\f[BIRP]", " ", f.read()).replace("\\-", "-")
            shown = set(re.findall(r"[A-Za-z0-9_.-]+", text))
        options = set()
        for path in programs[name]:
            with open(path, encoding="utf-8") as f:
                options.update(OPTION_LITERAL.findall(f.read()))
        if not options:
            failures.append("%s: its sources parse no options" % name)
        missing = sorted(option for option in options if option not in shown)
        if missing:
            failures.append("%s.1 does not list: %s" % (name, " ".join(missing)))
        print("%s.1: %d options%s" % (name, len(options),
                                      ", missing " + " ".join(missing) if missing else ""))
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
