"""Runs Ardour 7's programs for the end-to-end tests, one step at a time, and runs a step
again when Ardour's process died by a signal.

Ardour 7.3's export has a fault of its own that comes and goes with the timing: with any
plug-in, its process sometimes dies by SIGSEGV or SIGABRT (glibc's heap checks) in or after
the export, mostly while it frees its export objects (docs/reliability.md has the figures).
A step whose process died by a signal is put back as it was (the files it writes) and run
again, at most MAX_TRIES times; every retry is printed with the step and the signal and kept
in `Ardour.retries`. A step that exits with a status of its own (a check in a script failed,
Ardour refused something) or that outlasts the timeout is never run again: it fails at once.
A process that died gives the test nothing: its output is put back with the rest.
"""
import os
import shutil
import signal
import subprocess
import time

MAX_TRIES = 5
# Every Ardour call gets this long; a normal one takes about 3 s.
TIMEOUT = 60
# Ardour's Lua scripts print lines that start so: "E2E FAIL: why" and "E2E stage: what", the
# last of which says how far the script got when Ardour died; ardour7-export reports its
# progress in lines that start with "* " ("* Writing FILE", "* Exporting Audio", "* Done.").
FAIL_PREFIX = "E2E FAIL"
STAGE_PREFIXES = ("E2E stage: ", "* ")


class Failed(Exception):
    """A step that could not run at all."""


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"signal {number}"


class Ardour:
    """Runs Ardour's programs with HOME, the XDG folders and the plug-in path inside the work
    folder, so nothing is read from or written to the user's own configuration. Everything
    they print goes to work/ardour.log, line by line (stdbuf), so that the log holds Ardour's
    last lines even when it dies."""

    def __init__(self, work, plugin_copy, timeout=TIMEOUT, **env):
        self.work = work
        self.timeout = timeout
        home = os.path.join(work, "home")
        self.config = os.path.join(home, ".config")
        self.cache = os.path.join(home, ".cache")
        os.makedirs(self.config, exist_ok=True)
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=self.config,
                        XDG_CACHE_HOME=self.cache, LXVST_PATH=os.path.dirname(plugin_copy),
                        **env)
        self.env.pop("DISPLAY", None)
        self.env.pop("VST_PATH", None)
        self.log = os.path.join(work, "ardour.log")
        self.retries = []  # (step, signal name, stage reached), one per retry

    def run(self, what, command, footprint=(), retry=True, **extra):
        """Runs one step; returns its time in seconds. `footprint`: the files and folders the
        step writes, put back as they were before a retry. `retry`: False for a program in
        which a crash can only be the plug-in's."""
        saved = self._save(footprint) if retry else []
        attempt = 1
        while True:
            code, seconds = self._run_once(what, command, attempt, extra)
            if code == 0:
                again = f" (try {attempt})" if attempt > 1 else ""
                print(f"      {what}: {seconds:.1f} s{again}")
                return seconds
            if code > 0:
                raise Failed(f"{what} exited with {code} (log: {self.log})"
                             f"{self.last_fail_line()}\n{self.tail_of_last_run()}")
            name, stage = signal_name(-code), self.last_stage()
            where = f"after stage {stage!r}" if stage else "before reporting a stage"
            if not retry or attempt == MAX_TRIES:
                tries = f" in all {MAX_TRIES} tries, the last time" if retry else ""
                raise Failed(f"{what}: {command[0]} died by {name}{tries} {where} "
                             f"(log: {self.log})\n{self.tail_of_last_run()}")
            self.retries.append((what, name, stage))
            attempt += 1
            print(f"retry {what}: {command[0]} died by {name} {where} ({seconds:.1f} s); "
                  f"try {attempt} of {MAX_TRIES}")
            self._restore(saved)

    def lua(self, what, script, footprint=(), **settings):
        return self.run(what, ["ardour7-lua", script], footprint, **settings)

    def _run_once(self, what, command, attempt, extra):
        env = dict(self.env, **extra)
        started = time.monotonic()
        with open(self.log, "a") as log:
            log.write(f"==== {what} (try {attempt}): {' '.join(command)}\n")
            log.flush()
            # Its own process group, so that a timeout stops Ardour's helpers with it.
            process = subprocess.Popen(["stdbuf", "-oL", "-eL"] + command, env=env,
                                       stdout=log, stderr=subprocess.STDOUT,
                                       stdin=subprocess.DEVNULL, start_new_session=True)
            try:
                code = process.wait(timeout=self.timeout)
            except subprocess.TimeoutExpired:
                where = self._backtrace(process.pid, what)
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
                raise Failed(f"{what} did not finish within {self.timeout} s (log: {self.log})"
                             f"{where}\n{self.tail_of_last_run()}") from None
        return code, time.monotonic() - started

    def _backtrace(self, pid, what):
        """Where every thread of a process that outlasted the timeout waits, when gdb is at
        hand: a hang is never retried, so the report says whose code it is in."""
        if shutil.which("gdb") is None:
            return ""
        path = os.path.join(self.work, what.split(" (")[0].replace(" ", "_") + ".hang.txt")
        with open(path, "w") as out:
            try:
                subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                               stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                               timeout=60)
            except subprocess.TimeoutExpired:
                return ""
        return f"; its threads' stacks: {path}"

    def _save(self, paths):
        """Copies what the step may change, so that a retry starts from the same files."""
        store = os.path.join(self.work, ".before-step")
        shutil.rmtree(store, ignore_errors=True)
        saved = []
        for n, path in enumerate(paths):
            copy = os.path.join(store, str(n))
            if os.path.isdir(path):
                shutil.copytree(path, copy, symlinks=True)
            elif os.path.exists(path):
                os.makedirs(store, exist_ok=True)
                shutil.copy2(path, copy)
            else:
                copy = None
            saved.append((path, copy))
        return saved

    @staticmethod
    def _restore(saved):
        for path, copy in saved:
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.exists(path):
                os.remove(path)
            if copy is not None and os.path.isdir(copy):
                shutil.copytree(copy, path, symlinks=True)
            elif copy is not None:
                shutil.copy2(copy, path)

    def output_of_last_run(self):
        with open(self.log, errors="replace") as log:
            text = log.read()
        return text[text.rindex("==== "):]

    def last_fail_line(self):
        lines = [line.strip() for line in self.output_of_last_run().splitlines()
                 if line.startswith(FAIL_PREFIX)]
        return ": " + lines[-1] if lines else ""

    def last_stage(self):
        """The last stage the program reported, or None."""
        stage = None
        for line in self.output_of_last_run().splitlines()[1:]:
            for prefix in STAGE_PREFIXES:
                if line.startswith(prefix):
                    stage = line[len(prefix):].strip()
        return stage

    def tail_of_last_run(self, count=12):
        """The end of what the last call printed, for a report read where the log is not at
        hand (CI keeps only the test's own output)."""
        lines = self.output_of_last_run().splitlines()[1:]
        return "\n".join("      | " + line for line in lines[-count:])

    def retry_summary(self):
        """One line for the report: how many steps were run again, and why."""
        if not self.retries:
            return "no Ardour step needed a retry"
        counts = {}
        for what, name, _ in self.retries:
            counts[(what, name)] = counts.get((what, name), 0) + 1
        parts = [f"{what} {n} x {name}" for (what, name), n in counts.items()]
        return f"Ardour died {len(self.retries)} time(s), each step run again: " + "; ".join(parts)
