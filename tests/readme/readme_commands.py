#!/usr/bin/env python3
"""Runs every command the README shows, as written, and checks what each says it writes.

Commands are the README's code blocks (indented or fenced as sh/bash/shell) and the inline code
spans whose first word is a path with a slash followed by arguments ("build/x/tool ARG ..."),
in the order they appear. Each runs with bash, in a fresh folder of its own where `build` is the
build folder under test, with HOME pointing at an empty folder in there (so "~/.vst" is the
test's, not the user's) and DISPLAY at a virtual X server (Xvfb) for the windowed tools.

A command fails the test when it exits with a status other than 0, or when a file it writes is
missing or empty afterwards. What it writes: the value of -o/--output, every argument that names
a path (a slash or a file extension) which was not there before the run, and the `writes` of its
marker.

A marker is an HTML comment (invisible on the rendered page) just before the command it is
about:

    <!-- readme-test: KEY VALUE...; KEY VALUE... -->

with these keys; words in parentheses are notes for the reader and are ignored:

  run-by FILE      not run here: FILE (in the repository) runs it, which the test checks by
                   finding the command in one of FILE's lines
  not-run REASON   not run here at all; the marker must say what it `expects`
  expects PATH...  files that must exist after the build (build/... is the build folder)
  given FILE...    input files the test makes in the command's folder first (NAME.mid: a short
                   standard MIDI file)
  append ARGS      arguments added to the command in the test only: a shorter run, or a way
                   for a windowed tool to end by itself
  writes PATH...   files the command writes, relative to its folder (~ is its HOME)

Usage: readme_commands.py --source REPO --build BUILD_FOLDER [--list]
"""

import argparse
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

KNOWN_KEYS = {"run-by", "not-run", "expects", "given", "append", "writes"}
SHELL_FENCES = {"", "sh", "bash", "shell", "console"}
# A command that runs longer than this is stuck; the README's commands take seconds.
HANG_SECONDS = 300


class Command:
    def __init__(self, text, line, marker, marker_line):
        self.text = text
        self.line = line
        self.marker = marker
        self.marker_line = marker_line

    def where(self):
        return "README.md:%d: %s" % (self.line, self.text)


def parse_marker(text, line):
    """The keys of one marker comment, each with its list of words."""
    keys = {}
    text = re.sub(r"\([^)]*\)", " ", text)  # notes for the reader
    for part in text.split(";"):
        words = shlex.split(part)
        if not words:
            continue
        key = words[0]
        if key not in KNOWN_KEYS:
            raise SystemExit("README.md:%d: unknown readme-test key %r" % (line, key))
        keys.setdefault(key, []).extend(words[1:])
    return keys


def read_commands(readme):
    """The README's commands in order, each with the marker that came before it, if any."""
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")
    commands = []
    pending = None  # (marker keys, line)
    marker_re = re.compile(r"<!--\s*readme-test:(.*?)-->", re.S)

    def take_marker():
        nonlocal pending
        marker, at = pending if pending else ({}, 0)
        pending = None
        return marker, at

    def scan_text(text, first_line):
        """Markers and inline commands of a paragraph, in the order they appear."""
        nonlocal pending
        token_re = re.compile(r"<!--\s*readme-test:(.*?)-->|`([^`]+)`", re.S)
        for match in token_re.finditer(text):
            line = first_line + text.count("\n", 0, match.start())
            if match.group(1) is not None:
                if pending:
                    raise SystemExit("README.md:%d: a readme-test marker with no command after it"
                                     % pending[1])
                pending = (parse_marker(match.group(1), line), line)
                continue
            span = " ".join(match.group(2).split())
            words = span.split(" ")
            if len(words) > 1 and "/" in words[0] and not words[0].startswith("http"):
                marker, at = take_marker()
                commands.append(Command(span, line, marker, at))

    i = 0
    paragraph = []
    paragraph_start = 0

    def flush_paragraph():
        nonlocal paragraph
        if paragraph:
            scan_text("\n".join(paragraph), paragraph_start)
        paragraph = []

    previous_blank = True
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^\s*```(\w*)\s*$", line)
        if fence:
            flush_paragraph()
            body = []
            start = i + 1
            i += 1
            while i < len(lines) and not re.match(r"^\s*```\s*$", lines[i]):
                body.append(lines[i])
                i += 1
            i += 1
            if fence.group(1) in SHELL_FENCES:
                marker, at = take_marker()
                commands.append(Command("\n".join(body).strip(), start + 1, marker, at))
            previous_blank = False
            continue
        if line.startswith("    ") and previous_blank and not paragraph:
            body = []
            start = i
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                body.append(lines[i][4:])
                i += 1
            marker, at = take_marker()
            commands.append(Command("\n".join(body).strip(), start + 1, marker, at))
            previous_blank = True
            continue
        if not line.strip():
            flush_paragraph()
            previous_blank = True
        else:
            if not paragraph:
                paragraph_start = i + 1
            paragraph.append(line)
            previous_blank = False
        i += 1
    flush_paragraph()
    if pending:
        raise SystemExit("README.md:%d: a readme-test marker with no command after it" % pending[1])
    return commands


def write_midi_file(path):
    """Two bars at 120 bpm: a C major chord, then a short melody, on channel 1."""
    events = []
    for note in (48, 52, 55):
        events.append((0, bytes([0x90, note, 100])))
    events.append((384 * 2, bytes([0x80, 48, 0])))
    events.append((0, bytes([0x80, 52, 0])))
    events.append((0, bytes([0x80, 55, 0])))
    for note in (60, 62, 64, 67):
        events.append((0, bytes([0x90, note, 90])))
        events.append((192, bytes([0x80, note, 0])))
    track = bytearray()
    for delta, data in events + [(0, bytes([0xFF, 0x2F, 0x00]))]:
        groups = [delta & 0x7F]
        delta >>= 7
        while delta:
            groups.append((delta & 0x7F) | 0x80)
            delta >>= 7
        track += bytes(reversed(groups)) + data
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 384))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)


def make_given(path):
    if path.endswith(".mid"):
        write_midi_file(path)
    else:
        raise SystemExit("readme-test: cannot make the given file %s (only NAME.mid)" % path)


def start_xvfb():
    """A virtual X server on a free display; answers (process, display name)."""
    xvfb = shutil.which("Xvfb")
    if xvfb is None:
        raise SystemExit("Xvfb is not installed (scripts/deps.sh installs it)")
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        # -noreset: without it the server resets whenever its last client leaves, and a command
        # that connects during the reset is refused ("cannot open the X display"); the commands
        # here connect one after another, so that happened now and then.
        [xvfb, "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            byte = pipe.read(1)
            if not byte:
                break
            number += byte
    if not number.strip().isdigit():
        server.kill()
        raise SystemExit("Xvfb did not start")
    return server, ":" + number.decode().strip()


def named_outputs(words, home, folder):
    """Paths the command's words name as written files: -o's value and path-like arguments."""
    outputs = []
    for index, word in enumerate(words):
        if index > 0 and words[index - 1] in ("-o", "--output"):
            outputs.append(word)
        elif word.startswith("--output="):
            outputs.append(word.split("=", 1)[1])
        elif word.startswith("-") or re.fullmatch(r"[0-9.]+", word):
            continue
        elif "/" in word or re.search(r"\.\w+$", word):
            outputs.append(word)
    paths = []
    for word in outputs:
        if word.startswith("~/") or word == "~":
            path = os.path.join(home, word[2:])
        else:
            path = os.path.join(folder, word)
        paths.append(path)
    return paths


def build_path(source, build, path):
    """A path of the repository, with build/ meaning the build folder under test."""
    if path == "build" or path.startswith("build/"):
        return os.path.join(build, path[len("build/"):] if path != "build" else "")
    return os.path.join(source, path)


def check_run_by(source, command, files):
    """A command the README leaves to another script: that script must run it."""
    problems = []
    wanted = " ".join(command.text.split())
    pattern = re.compile(r"(^|[\s;&|(])" + re.escape(wanted) + r"($|[\s;&|)])")
    for name in files:
        try:
            with open(os.path.join(source, name), encoding="utf-8") as f:
                lines = [" ".join(line.split()) for line in f if not line.lstrip().startswith("#")]
        except OSError as error:
            problems.append("run-by %s: cannot read it (%s)" % (name, error))
            continue
        if not any(pattern.search(line) for line in lines):
            problems.append("run-by %s: it does not run %r" % (name, wanted))
    return problems


def run_command(command, source, build, display, scratch, number):
    """Runs one command in a fresh folder; answers a list of problems (empty: it passed)."""
    folder = os.path.join(scratch, "command%02d" % number)
    home = os.path.join(folder, "home")
    os.makedirs(home)
    os.symlink(os.path.abspath(build), os.path.join(folder, "build"))
    for name in command.marker.get("given", []):
        make_given(os.path.join(folder, name))

    text = command.text
    appended = command.marker.get("append", [])
    if appended:
        if "\n" in text:
            return ["append: the command has more than one line"]
        text += " " + " ".join(shlex.quote(word) for word in appended)

    try:
        words = shlex.split(text.replace("\n", " "), comments=True)
    except ValueError as error:
        return ["cannot split the command into words: %s" % error]
    outputs = [path for path in named_outputs(words, home, folder) if not os.path.lexists(path)]
    outputs += [os.path.join(home, w[2:]) if w.startswith("~/") else os.path.join(folder, w)
                for w in command.marker.get("writes", [])]

    # A new user's: their own HOME and configuration, no editor size chosen or exported.
    environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                       DISPLAY=display)
    environment.pop("OMBREXA_UI_SCALE", None)
    print("$ %s   (in %s)" % (text, folder), flush=True)
    try:
        result = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", text], cwd=folder,
                                env=environment, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=HANG_SECONDS)
    except subprocess.TimeoutExpired:
        return ["still running after %d s" % HANG_SECONDS]
    output = result.stdout.decode(errors="replace")
    sys.stdout.write("".join("    " + line + "\n" for line in output.splitlines()[-12:]))
    problems = []
    if result.returncode != 0:
        problems.append("exit status %d:\n%s" % (result.returncode, output))
    for path in outputs:
        shown = os.path.relpath(path, folder)
        if not os.path.lexists(path):
            problems.append("it did not write %s (an input the test should make? name it in "
                            "the marker's `given`)" % shown)
        elif os.path.isfile(path) and os.path.getsize(path) == 0:
            problems.append("%s is empty" % shown)
    return problems


def check_links(source, readme):
    """Images and links to files of the repository must be there."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    problems = []
    for match in re.finditer(r"\]\(([^)#\s]+)\)", text):
        target = match.group(1)
        if re.match(r"^[a-z]+:", target):
            continue
        if not os.path.exists(os.path.join(source, target)):
            problems.append("README.md links to %s, which is not in the repository" % target)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True, help="the repository's top folder")
    parser.add_argument("--build", required=True, help="the build folder under test")
    parser.add_argument("--list", action="store_true", help="list the commands found, run none")
    args = parser.parse_args()
    readme = os.path.join(args.source, "README.md")
    commands = read_commands(readme)
    if not commands:
        raise SystemExit("README.md: no commands found")

    if args.list:
        for command in commands:
            print("%s  %s" % (command.where(), command.marker or ""))
        return 0

    failures = [("README.md", problem) for problem in check_links(args.source, readme)]
    server, display = start_xvfb()
    scratch = tempfile.mkdtemp(prefix="ombrexa-readme-")
    ran = 0
    try:
        for number, command in enumerate(commands):
            marker = command.marker
            problems = []
            for path in marker.get("expects", []):
                if not os.path.exists(build_path(args.source, args.build, path)):
                    problems.append("expects %s, which the build did not make" % path)
            if "run-by" in marker:
                problems += check_run_by(args.source, command, marker["run-by"])
                print("not run here: %s (run by %s)" % (command.text, " ".join(marker["run-by"])))
            elif "not-run" in marker:
                if not marker.get("expects"):
                    problems.append("not-run without `expects`: say what the build must make")
                print("not run here: %s" % command.text)
            else:
                problems += run_command(command, args.source, args.build, display, scratch,
                                        number)
                ran += 1
            failures += [(command.where(), problem) for problem in problems]
    finally:
        server.terminate()
        server.wait()
        if not failures:
            shutil.rmtree(scratch, ignore_errors=True)

    print("%d commands found, %d run here" % (len(commands), ran))
    for where, problem in failures:
        print("FAILED %s\n    %s" % (where, problem.replace("\n", "\n    ")))
    if failures:
        print("(the commands' folders are kept in %s)" % scratch)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
