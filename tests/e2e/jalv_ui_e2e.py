#!/usr/bin/env python3
"""The editor as an LV2 UI in a real LV2 host: jalv's GTK 3 window, which embeds X11 UIs
through suil, with a JACK dummy server of the test's own, on a private Xvfb server.

  jalv_ui_e2e.py --lv2-path FOLDER --plugin OmbrexaI.so --pages ombrexa-pages --work FOLDER
                 [--screenshot PNG]

1. jalv starts with one control set from its command line (-c): the fixed-frequency switch of
   half 1 on. The editor opens inside jalv's window, 976 x 685, and its pixels become exactly
   ombrexa-pages' rendering of "init" with that switch on: the host's value reached the UI as
   a port event, and the plug-in's read-outs (its Readings messages) match the VST 2.4
   instrument's.
2. A click on the ping-pong switch of half 1 (XTest): the port write reaches the plug-in
   through jalv, and jalv's dump of the messages between plug-in and UI (--dump) shows the
   plug-in's answer that it now holds 1; the editor shows exactly the rendering of both
   changes. (jalv 1.6's --print-controls prints the plug-in's output controls only, and its
   GTK version reads no commands on stdin.)
3. A drag of the filter-cutoff knob of half 1: the plug-in ends up holding what the editor's
   linear knob makes of 40 pixels (0.8 within 1e-4), as jalv's dump shows.
4. RANDOMIZE ALL: the plug-in randomizes and tells the UI which values a randomization set;
   the UI tells the host (port writes), and the plug-in leaves those writes alone: every
   parameter it changed is reported once, and the editor shows the new patch.
5. Closing jalv's window ends jalv normally (the UI's cleanup and the plug-in's).
Every wait polls for what it needs; WAIT seconds is a failure.

Exit status: 0 all checks passed; 1 a check failed; 2 a step could not run; 77 jalv, JACK or
Xvfb is not installed. FOLDER is wiped first and kept for inspection.
"""
import argparse
import ctypes
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ardour_e2e  # noqa: E402
import ardour_gui_e2e as gui  # noqa: E402
import x11_desk  # noqa: E402

SKIP = 77
WAIT = 30.0
PLUGIN_URI = "urn:ombrexa:ombrexa-i"
WINDOW_TITLE = "Ombrexa I"
# JACK keeps one table of the servers of a user, in shared memory, with room for eight: a server
# that died without cleaning up keeps its place until a server of the same name starts. The
# test runs in a mount namespace with a /dev/shm of its own where the system allows it
# (PRIVATE_SHM), so no other JACK user's servers count; where not, its server has a fixed name,
# so that a run that was killed frees its place at the next.
JACK_SERVER = "ombrexa-jalv-ui-test"
PRIVATE_SHM = "OMBREXA_JALV_PRIVATE_SHM"
# Half 1's parameters (core/parameters.h): the item numbers and the ports' symbols.
FIXED_FREQUENCY = (0, "vc1_fre")
PING_PONG = (20, "mo1_png")
CUTOFF = (36, "ff1_cut")
KNOB_DRAG = gui.KNOB_DRAG
KNOB_VALUE = gui.KNOB_VALUE


class Failed(Exception):
    """A step that could not run at all."""


class Checks:
    def __init__(self):
        self.failed = []

    def expect(self, ok, text):
        print(("  ok    " if ok else "  FAIL  ") + text, flush=True)
        if not ok:
            self.failed.append(text)
        return ok


def wait_for(what, test, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while True:
        found = test()
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failed(f"waited {timeout:.0f} s for {what}")
        time.sleep(0.05)


def vst_chunk(plugin):
    """The VST 2.4 instrument's chunk as a new instance holds it ("init"), through its entry
    point as a host calls it."""
    host_type = ctypes.CFUNCTYPE(ctypes.c_ssize_t, ctypes.c_void_p, ctypes.c_int32,
                                 ctypes.c_int32, ctypes.c_ssize_t, ctypes.c_void_p,
                                 ctypes.c_float)
    # audioMasterVersion (1) is answered with 2400; everything else with 0.
    host = host_type(lambda effect, opcode, index, value, ptr, opt: 2400 if opcode == 1 else 0)
    library = ctypes.CDLL(plugin)
    library.VSTPluginMain.restype = ctypes.c_void_p
    library.VSTPluginMain.argtypes = [host_type]
    effect = library.VSTPluginMain(host)
    if not effect:
        raise Failed(f"{plugin}: VSTPluginMain gave no instrument")
    # AEffect: magic (4 bytes, padded to 8), then the dispatcher.
    dispatcher = host_type(ctypes.c_void_p.from_address(effect + 8).value)
    EFF_OPEN, EFF_CLOSE, EFF_GET_CHUNK = 0, 1, 23
    dispatcher(effect, EFF_OPEN, 0, 0, None, 0.0)
    data = ctypes.c_void_p()
    size = dispatcher(effect, EFF_GET_CHUNK, 0, 0, ctypes.byref(data), 0.0)
    chunk = ctypes.string_at(data.value, size) if data.value and size > 0 else b""
    dispatcher(effect, EFF_CLOSE, 0, 0, None, 0.0)
    if len(chunk) != ardour_e2e.CHUNK_SIZE:
        raise Failed(f"the VST 2.4 instrument's chunk has {len(chunk)} bytes")
    return chunk


def with_values(chunk, values):
    """The chunk with these {parameter index: value} stored."""
    edited = bytearray(chunk)
    for index, value in values.items():
        struct.pack_into("<d", edited, 8 + 8 * ardour_e2e.stored_slot(index), value)
    return bytes(edited)


class Process:
    """A child process with its output in a log file of the work folder."""

    def __init__(self, work, name, command, env):
        self.name = name
        self.log_path = os.path.join(work, f"{name}.log")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, env=env,
                                        start_new_session=True)

    def output(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def alive(self):
        return self.process.poll() is None

    def stop(self, timeout=10.0):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        return self.process.returncode


VALUE_MESSAGE = re.compile(
    r"## Plugin => UI \(\d+ bytes\) ##\s*\[\]\s*a <%s#Value> ;\s*"
    r'<%s#index> "(\d+)"\^\^xsd:int ;\s*<%s#value> "([^"]+)"\^\^xsd:float ;\s*'
    r'<%s#origin> "(\d+)"\^\^xsd:int' % ((re.escape(PLUGIN_URI),) * 4))


def value_messages(text):
    """[(index, value, origin)] of the plug-in's Value messages to the UI, in order."""
    return [(int(i), float(v), int(o)) for i, v, o in VALUE_MESSAGE.findall(text)]


def reported_values(text, index):
    """The values the plug-in told the UI it holds for a parameter, in order, as jalv's dump of
    the messages between them (-d) prints them."""
    return [v for i, v, _ in value_messages(text) if i == index]


def find_editor(desk):
    """jalv's window and the editor's own X window inside it, the deepest viewable window of
    the editor's size: (top, editor, x, y, w, h)."""
    for top, name in desk.toplevels():
        if not name.startswith(WINDOW_TITLE):
            continue
        rows = desk.tree(top)
        deepest = None
        for depth, window, x, y, w, h, viewable in rows:
            if viewable and (w, h) == gui.EDITOR_SIZE and (deepest is None or depth > deepest[0]):
                deepest = (depth, window, x, y, w, h)
        if deepest is not None:
            return (top,) + deepest[1:]
    return None


def shows(desk, place, expected, work, what, checks):
    """Whether the editor's pixels become exactly the expected ones; if not, the last grab is
    kept and the difference printed."""
    x, y, w, h = place
    last = [b""]

    def same():
        last[0] = desk.grab(x, y, w, h)
        return last[0] == expected

    try:
        wait_for(what, same)
        return checks.expect(True, what)
    except Failed:
        count, where = gui.differences(last[0], expected, w)
        name = os.path.join(work, "editor-" + re.sub(r"\W+", "-", what)[:40] + ".png")
        x11_desk.write_png(name, w, h, last[0])
        return checks.expect(False, f"{what}: {count} pixels differ, first at {where}; "
                                    f"grabbed: {name}")


def start_jack(work, server, env):
    """The test's own JACK server, once it answers. JACK keeps one table of the servers of a
    user, with room for a few: on a machine shared with other JACK users it may be full for a
    while, and the server is started again until a place is free."""
    deadline = time.monotonic() + WAIT
    attempt = 0
    while True:
        attempt += 1
        jack = Process(work, f"jackd-{attempt}", ["jackd", "-n", server, "-d", "dummy", "-r",
                                                  "48000", "-p", "256"], env)
        def answers():
            if not jack.alive():
                return "gone"
            check = subprocess.run(["jack_wait", "-c", "-s", server], capture_output=True,
                                   text=True, env=env, timeout=10)
            return "yes" if check.stdout.strip() == "running" else None

        if wait_for("the JACK server to answer", answers) == "yes":
            return jack
        jack.stop()
        log = jack.output()
        # "Too many servers already active", or a server of the same name still running.
        full = "already active" in log
        if not full or time.monotonic() > deadline:
            raise Failed(f"the JACK server did not start: {jack.output()[-400:]}")
        print("      JACK's table of servers is full or holds ours; starting again")
        time.sleep(1.0)


def run(args, checks):
    work = args.work
    home = os.path.join(work, "home")
    os.makedirs(home)
    server = JACK_SERVER
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"), LV2_PATH=args.lv2_path,
               JACK_DEFAULT_SERVER=server, JACK_NO_AUDIO_RESERVATION="1",
               JACK_NO_START_SERVER="1", **gui.AT_100)
    env.pop("SESSION_MANAGER", None)

    init = vst_chunk(args.plugin)
    screen = gui.Screen(work)
    env["DISPLAY"] = screen.name
    jack = jalv = None
    try:
        jack = start_jack(work, server, env)

        index, symbol = FIXED_FREQUENCY
        jalv = Process(work, "jalv", ["stdbuf", "-oL", "jalv.gtk3", "--dump", "-c", f"{symbol}=1",
                                      PLUGIN_URI], env)
        # jalv places its widgets in steps (the editor was seen at -1,24 before its final
        # place): the editor counts as found once it lies on the screen and has stayed put for
        # four looks in a row (0.2 s).
        seen = [None, 0]

        def settled():
            if not jalv.alive():
                return "gone"
            now = find_editor(screen.desk)
            if now is None or now[2] < 0 or now[3] < 0:
                seen[:] = [None, 0]
                return None
            seen[:] = [now, seen[1] + 1 if now == seen[0] else 1]
            return now if seen[1] >= 4 else None

        found = wait_for("the editor inside jalv's window, in its place", settled)
        if found == "gone":
            raise Failed(f"jalv ended: {jalv.output()[-600:]}")
        top, editor, x, y, w, h = found
        place = (x, y, w, h)
        print(f"      jalv's window {top:#x}, the editor's {editor:#x} at {x},{y} ({w} x {h})")
        screen.rest()

        expected = gui.chunk_rendering(args.pages, work, "host-set", with_values(init, {index: 1.0}))
        shows(screen.desk, place, expected, work,
              f"1. the value jalv set ({symbol} = 1) shows in the editor", checks)

        # 2. A click on a switch.
        png_index, png_symbol = PING_PONG
        before = len(reported_values(jalv.output(), png_index))
        cx, cy = gui.centre(gui.control_rect("ping-pong switch"))
        screen.click(x + cx, y + cy)
        try:
            reported = wait_for(f"jalv to report the plug-in's {png_symbol}",
                                lambda: reported_values(jalv.output(), png_index)[before:])
            checks.expect(reported == [1.0],
                          f"2. a click on the ping-pong switch: through jalv, the plug-in holds "
                          f"{png_symbol} = {reported}")
        except Failed as e:
            checks.expect(False, f"2. a click on the ping-pong switch: {e}")
        expected = gui.chunk_rendering(args.pages, work, "clicked",
                                       with_values(init, {index: 1.0, png_index: 1.0}))
        shows(screen.desk, place, expected, work, "2. the editor shows the switch on", checks)

        # 3. A drag of a knob.
        cut_index, cut_symbol = CUTOFF
        before = len(reported_values(jalv.output(), cut_index))
        kx, ky = gui.centre(gui.control_rect("filter cutoff"))
        screen.drag(x + kx, y + ky, 0, KNOB_DRAG)
        try:
            # The knob moves with the pointer: the plug-in holds a few values on the way.
            def arrived():
                values = reported_values(jalv.output(), cut_index)[before:]
                return values if values and abs(values[-1] - KNOB_VALUE) < 1e-4 else None

            reported = wait_for(f"jalv to report the plug-in's {cut_symbol} near {KNOB_VALUE}",
                                arrived)
            checks.expect(True,
                          f"3. a drag of the cutoff knob by {KNOB_DRAG} pixels: through jalv, "
                          f"the plug-in holds {cut_symbol} = {reported}")
        except Failed as e:
            checks.expect(False, f"3. a drag of the cutoff knob: {e}")

        # Before the randomization, which makes every run's patch another.
        if args.screenshot:
            tx, ty, tw, th, _ = screen.desk.attributes(top)
            x11_desk.write_png(args.screenshot, tw, th, screen.desk.grab(tx, ty, tw, th))
            print(f"      screenshot of jalv's window ({tw} x {th}): {args.screenshot}")

        # 4. RANDOMIZE ALL: the plug-in randomizes and tells the UI (origin 1), the UI tells the
        # host with port writes of the same values, which the plug-in then leaves alone: every
        # parameter it changed is reported once, and the editor shows something else.
        before = len(value_messages(jalv.output()))
        shown_before = screen.desk.grab(*place)
        rx, ry = gui.centre(gui.control_rect("randomize all"))
        screen.click(x + rx, y + ry)
        settled = []

        def quiet():
            count = len(value_messages(jalv.output()))
            settled.append(count)
            # No new message for half a second after the first ones arrived.
            return count > before and len(settled) > 10 and settled[-11] == count

        try:
            wait_for("the plug-in's answers to RANDOMIZE ALL to end", quiet)
            after = value_messages(jalv.output())[before:]
            indices = [i for i, _, _ in after]
            randomized = {i for i, _, o in after if o == 1}
            repeated = sorted({i for i in indices if indices.count(i) > 1})
            checks.expect(len(randomized) >= 20 and not repeated,
                          f"4. RANDOMIZE ALL: the plug-in reports {len(randomized)} randomized "
                          f"parameters, each once (reported again: {repeated})")
            checks.expect(screen.desk.grab(*place) != shown_before,
                          "4. the editor shows the randomized patch")
        except Failed as e:
            checks.expect(False, f"4. RANDOMIZE ALL: {e}")

        # 5. Closing the window ends jalv.
        screen.desk.ask_to_close(top)
        try:
            wait_for("jalv to end after its window was closed", lambda: not jalv.alive())
            code = jalv.process.returncode
            checks.expect(code == 0, f"5. jalv ended with status {code} when its window closed")
        except Failed as e:
            checks.expect(False, f"5. {e}")
    finally:
        if jalv is not None:
            jalv.stop()
        if jack is not None:
            jack.stop()
        screen.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--lv2-path", required=True)
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--pages", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    for tool in ("jalv.gtk3", "jackd", "jack_wait", "Xvfb"):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            return SKIP
    if os.environ.get(PRIVATE_SHM) is None and shutil.which("unshare") is not None:
        # As an unprivileged user's own namespace; when the system allows none, the run goes on
        # in the shared /dev/shm.
        inner = ("mount -t tmpfs tmpfs /dev/shm && exec \"$@\"")
        probe = subprocess.run(["unshare", "-rm", "--propagation", "private", "sh", "-c",
                                "mount -t tmpfs tmpfs /dev/shm"], capture_output=True)
        if probe.returncode == 0:
            env = dict(os.environ, **{PRIVATE_SHM: "1"})
            return subprocess.run(["unshare", "-rm", "--propagation", "private", "sh", "-c",
                                   inner, "sh", sys.executable] + sys.argv, env=env).returncode
        print("      no namespace of our own for /dev/shm: JACK's table is the user's")
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    checks = Checks()
    try:
        run(args, checks)
    except (Failed, gui.Failed, OSError) as e:
        print(f"  could not run: {e}")
        return 2
    if checks.failed:
        print(f"{len(checks.failed)} check(s) failed:")
        for text in checks.failed:
            print(f"  - {text}")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
