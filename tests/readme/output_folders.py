#!/usr/bin/env python3
"""The tools that write into a folder make it, with its parents, when it is missing, and stop
with one line naming it when a file stands where a folder of its path would be.

Usage: output_folders.py --build BUILD_FOLDER
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def cases(build):
    """(tool, arguments with {out} for the folder, files it writes there) per tool."""
    plugin = os.path.join(build, "OmbrexaI.so")
    return [
        ("ombrexa-pages", [os.path.join(build, "editor", "ombrexa-pages"), "{out}"],
         ["page1.png", "setup.png", "page2-seq-sync-pattern.png"]),
        ("ombrexa-gallery",
         [os.path.join(build, "tools", "gallery", "ombrexa-gallery"), plugin, "{out}/wav",
          "--docs", "{out}/docs", "--first", "0", "--last", "1"],
         ["wav/000.wav", "wav/001.wav", "docs/presets.md", "docs/presets.png"]),
        ("ombrexa-render",
         [os.path.join(build, "tools", "render", "ombrexa-render"), plugin, "-o",
          "{out}/demo.wav", "--length", "0.5"],
         ["demo.wav"]),
        ("ombrexa-artwork", [os.path.join(build, "tools", "artwork", "ombrexa-artwork"), "{out}"],
         ["images/200.png", "images-150/1200.png", "images-200/2200.png"]),
        ("ombrexa-artwork --icons",
         [os.path.join(build, "tools", "artwork", "ombrexa-artwork"), "--icons", "{out}"],
         ["hicolor/16x16/apps/ombrexa.png", "hicolor/256x256/apps/ombrexa.png",
          "hicolor/scalable/apps/ombrexa.svg"]),
    ]


def run(arguments, out):
    command = [word.replace("{out}", out) for word in arguments]
    # As a new user runs them: no editor size chosen or exported (ombrexa-pages names its files
    # by the size).
    environment = dict(os.environ, XDG_CONFIG_HOME=os.path.join(out, ".config"))
    environment.pop("OMBREXA_UI_SCALE", None)
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=300,
                          env=environment)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the build folder under test")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="ombrexa-folders-")
    blocker = os.path.join(scratch, "a-file")
    with open(blocker, "w") as f:
        f.write("in the way\n")
    failures = []
    try:
        for name, arguments, written in cases(args.build):
            # Two levels that are missing.
            out = os.path.join(scratch, name, "new", "deeper")
            result = run(arguments, out)
            if result.returncode != 0:
                failures.append("%s into a missing folder: exit status %d: %s"
                                % (name, result.returncode, result.stderr.decode().strip()))
            for file in written:
                path = os.path.join(out, file)
                if not os.path.isfile(path) or os.path.getsize(path) == 0:
                    failures.append("%s did not write %s" % (name, path))

            # A file where the first missing folder would be made.
            out = os.path.join(blocker, "below")
            result = run(arguments, out)
            err = result.stderr.decode()
            if result.returncode == 0:
                failures.append("%s wrote below a file" % name)
            elif "cannot create the folder " + blocker not in err or err.count("\n") != 1:
                failures.append("%s below a file: expected one line naming the folder, got %r"
                                % (name, err))
            print("%s: made %d files in a missing folder, refused a file in the way"
                  % (name, len(written)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
