"""The project's version for the Python tools: read from the top-level CMakeLists.txt, where
project(VERSION ...) sets it once for every program and package."""

import os
import re

_TOP = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def project_version():
    with open(os.path.join(_TOP, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", f.read())
    if match is None:
        raise SystemExit("CMakeLists.txt: no project(... VERSION ...) found")
    return match.group(1)
