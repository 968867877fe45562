#!/usr/bin/env python3
"""The editor inside a real host's window: Ardour 7's own GUI on a private Xvfb server.

  ardour_gui_e2e.py --plugin OmbrexaI.so --pages ombrexa-pages --work FOLDER [--screenshot PNG]

Ardour opens a session whose MIDI track holds the instrument (made by the headless test's
scripts). The test drives it as a person would, through XTest on the real windows, plus the
two things a window manager would do (give a window the keyboard, press a window's close
button); it reads what Ardour saved (Ctrl+S) and the screen's pixels:
1. opens the instrument's editor from the mixer strip and finds the editor's own X window in
   Ardour's plug-in window: 976 x 685, its pixels those of ombrexa-pages' rendering of page 1;
2. turns the cutoff knob and presses the fixed-frequency switch: the session is marked
   modified, the saved session holds the new values as Ardour's controls and in the chunk,
   and the editor's pixels equal ombrexa-pages' rendering of that saved chunk;
3. chooses a factory program in Ardour's preset menu: the editor shows exactly the rendering
   of that program, and Ardour saves its number;
4. presses RANDOMIZE ALL: the session is marked modified, and the editor shows exactly the
   rendering of the randomized patch Ardour saves;
5. closes and reopens the editor 20 times (see cycle_editor), each time drawn exactly as
   before: the X resources of all clients do not change and Ardour's resident memory does
   not grow beyond RSS_ALLOWANCE_KIB; then quits Ardour with the editor open;
6. starts Ardour again on the saved session: the editor comes back by itself, showing the
   randomized patch exactly, and its values are saved again unchanged.
Every comparison of pixels is exact: Ardour's window shows the editor's own pixels, drawn by
the same code, fonts and images as ombrexa-pages' offscreen rendering, on a 24-bit screen.

Exit status: 0 all checks passed; 1 a check failed; 2 a step could not run; 77 Ardour or
Xvfb is not installed. When Ardour dies by a signal (Ardour 7.3 crashes now and then), the
whole run is started again, at most MAX_CRASH_RETRIES times, and each retry is printed; a failed
check of ours is never retried. FOLDER is wiped first and kept for inspection.
"""
import argparse
import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ardour_e2e  # noqa: E402
import ardour_run  # noqa: E402
import ardour_session  # noqa: E402
import x11_desk  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SKIP = 77
SESSION = "gui"
TRACK = "Synth"
# Room beside Ardour's main window (1348 x 713) for its plug-in window, which it places around
# the pointer, and for the pointer to rest off every window.
SCREEN = (1920, 1200)
EDITOR_SIZE = (976, 685)
# The editor at 100 % in Ardour and in ombrexa-pages alike, whatever size the user running the
# test chose for themselves (remembered in their own configuration) or exported.
AT_100 = {"OMBREXA_UI_SCALE": "1"}
# Every wait polls for what it needs; this long is a failure.
WAIT = 30.0
MAX_CRASH_RETRIES = 3
# GTK's double-click time is 250 ms: a press that follows the last click sooner may count as the
# third of a triple click, which Ardour's mixer strip ignores.
CLICK_SPACING = 0.5
# The instrument's entry in the first mixer strip, with the mixer shown in the main window at
# its default size (1348 x 713 at +0+0 on this screen, one track): the first processor.
STRIP_PROCESSOR = (324, 187)
# Ardour's preset selector in its plug-in window's toolbar (from the window's corner), near its
# right end, which stays in place when the selector's label grows (the window is as wide as
# the editor).
PRESET_SELECTOR = (745, 17)
# The factory program chosen there: the third entry of Ardour's preset menu.
PROGRAM = (3, "BAS Bell Sub")
MENU_STEPS = 3
# The cutoff knob is dragged this far down: the editor's knobs turn linearly in Ardour (it
# leaves the knob mode alone), 200 pixels over the whole range, so "init"'s 1.0 becomes 0.8,
# within 1e-4: the knob adds up the motions it gets in float, and how many it gets varies
# (0.7999999 to 0.8000000 seen).
KNOB_DRAG = 40
KNOB_VALUE = 0.8
CUTOFF, FIXED_FREQUENCY = 36, 0
CYCLES = 20
WARM_UP_CYCLES = 2
# Ardour's resident memory may grow this much from the end of the warm-up to the end of the
# cycles. Every open of the editor allocates its frame's image (976 x 685 x 4 bytes, 2.6 MiB)
# and the pages' controls: a leak of the image alone would add 47 MiB over the 18 cycles
# measured, one of a sixth of it 8 MiB. Ardour's own part is not zero: it builds a new plug-in
# window (GtkSocket and all) at every open of the editor and its heap grows by about 140 KiB a
# cycle, linearly over 60 cycles (2.5 MiB over 18), while showing its generic window over and
# over grows it by 17 KiB a cycle; our editor opened and closed 200 times in a process of our
# own keeps the same resident size from the 20th time on.
RSS_ALLOWANCE_KIB = 8192


class Failed(Exception):
    """A step that could not run at all."""


class Crashed(Exception):
    """Ardour died by a signal: the run may be repeated."""


def control_rect(name):
    """The editor's rectangle of a control, by its name, from the layout table the editor is
    built from: (left, top, right, bottom)."""
    with open(os.path.join(SOURCE, "editor", "layout.h")) as f:
        text = f.read()
    match = re.search(r'"%s", "[^"]*", LabelAt::\w+,\s*(?:Kind::\w+,\s*)?'
                      r'\{(\d+), (\d+), (\d+), (\d+)\}' % re.escape(name), text)
    if match is None:
        raise Failed(f"no control named {name!r} in editor/layout.h")
    return tuple(int(v) for v in match.groups())


def centre(rect):
    return (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2


def differences(a, b, width):
    """How many pixels differ, and where the first few are."""
    if len(a) != len(b):
        return -1, []
    if a == b:
        return 0, []
    wrong = [i // 3 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]]
    return len(wrong), [(i % width, i // width) for i in wrong[:5]]


def controllables(session_dir):
    """Ardour's own record of the instrument's parameters in the saved session:
    {parameter index: value}."""
    root = ET.parse(ardour_session.session_file(session_dir, SESSION)).getroot()
    for processor in root.iter("Processor"):
        if processor.get("type") == "lxvst":
            return {int(c.get("parameter")): float(c.get("value"))
                    for c in processor.findall("Controllable") if c.get("parameter")}
    raise Failed("the saved session holds no VST plug-in")


def chunk_state(session_dir):
    """(Ardour's program attribute, program number, name, the 97 values by parameter index)
    of the chunk in the saved session."""
    attribute, chunk = ardour_session.read_chunk(session_dir, SESSION)
    if len(chunk) != ardour_e2e.CHUNK_SIZE:
        raise Failed(f"the saved chunk has {len(chunk)} bytes")
    number, stored, name = ardour_e2e.decode_chunk(chunk)
    values = [stored[ardour_e2e.stored_slot(i)] for i in range(ardour_e2e.PARAM_COUNT)]
    return attribute, number, name.split(b"\0")[0].decode("latin-1"), values, chunk


def show_mixer_first(session_dir):
    """The session's own window state (which Ardour reads before its global one): the main
    window shows the mixer, whose strip the test double-clicks. The rest of the file is
    Ardour's, when it wrote one."""
    path = os.path.join(session_dir, "instant.xml")
    root = ET.parse(path).getroot() if os.path.exists(path) else ET.Element("instant")
    main = root.find("Main")
    if main is None:
        main = ET.SubElement(root, "Main", {"x": "0", "y": "0", "w": "1348", "h": "713"})
    main.set("current-tab", "mixer")
    ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)


def seed_config(config_dir):
    """Ardour's settings for a run with nobody at the screen: no first-run wizard (the ".a7"
    mark), no locked-memory warning, the Dummy backend chosen and started by itself. And the
    track's MIDI input stays as it is when the test's click in the mixer strip selects the
    track: by default Ardour connects the selected track to its virtual keyboard, which marks
    the session modified (seen once in 20 runs, when the first double-click came before the
    strip took double-clicks and only selected the track)."""
    folder = os.path.join(config_dir, "ardour7")
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, ".a7"), "w").close()
    with open(os.path.join(folder, "instant.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<instant><no-memory-warning/></instant>\n')
    state = {"backend": "None (Dummy)", "driver": "Normal Speed", "device": "Silence",
             "input-device": "", "output-device": "", "sample-rate": "48000",
             "buffer-size": "1024", "n-periods": "0", "input-latency": "0",
             "output-latency": "0", "input-channels": "0", "output-channels": "0",
             "lm-input": "", "lm-output": "", "active": "1", "use-buffered-io": "0",
             "midi-option": "No MIDI I/O", "lru": "1"}
    root = ET.Element("Ardour")
    config = ET.SubElement(root, "Config")
    for name, value in (("try-autostart-engine", "1"), ("hide-dummy-backend", "0"),
                        ("discover-plugins-on-start", "0"),
                        ("midi-input-follows-selection", "0")):
        ET.SubElement(config, "Option", {"name": name, "value": value})
    states = ET.SubElement(ET.SubElement(ET.SubElement(root, "Extra"), "AudioMIDISetup"),
                           "EngineStates")
    ET.SubElement(ET.SubElement(states, "State", state), "MIDIDevices")
    ET.ElementTree(root).write(os.path.join(folder, "config"), encoding="UTF-8",
                               xml_declaration=True)


class Screen:
    """A private Xvfb server on a free display number, and the test's connection to it."""

    def __init__(self, work):
        read, write = os.pipe()
        self.log = open(os.path.join(work, "xvfb.log"), "w")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % SCREEN,
             "-nolisten", "tcp", "-noreset"], pass_fds=(write,), stdout=self.log, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL)
        os.close(write)
        number = b""
        deadline = time.monotonic() + WAIT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            part = os.read(read, 16)
            if not part:
                break
            number += part
        os.close(read)
        if not number.strip():
            self.stop()
            raise Failed("Xvfb did not start (log: %s)" % self.log.name)
        self.name = ":" + number.decode().strip()
        self.desk = x11_desk.Desk(self.name)
        self.last_click = 0.0

    def stop(self):
        if getattr(self, "desk", None):
            self.desk.close()
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        self.log.close()

    def rest(self):
        """Moves the pointer off every window, so that no tooltip of Ardour's covers the
        editor while its pixels are read and no motion reaches the editor."""
        places = []
        for window, _ in self.desk.toplevels():
            place = self.desk.attributes(window)
            if place is not None:
                places.append(place)
        for x, y in ((SCREEN[0] - 5, SCREEN[1] - 5), (5, SCREEN[1] - 5), (SCREEN[0] - 5, 5)):
            if not any(px <= x < px + w and py <= y < py + h for px, py, w, h, _ in places):
                self.desk.move(x, y)
                return
        raise Failed(f"no place off Ardour's windows for the pointer: {places}")

    def click(self, x, y, count=1, alt=False, rest=True):
        d = self.desk
        time.sleep(max(0.0, self.last_click + CLICK_SPACING - time.monotonic()))
        d.move(x, y)
        if alt:
            d.key("Alt_L", True)
        for _ in range(count):
            d.button(1, True)
            time.sleep(0.02)
            d.button(1, False)
            time.sleep(0.08)
        if alt:
            d.key("Alt_L", False)
        self.last_click = time.monotonic()
        if rest:
            self.rest()

    def drag(self, x, y, dx, dy, steps=5):
        d = self.desk
        d.move(x, y)
        d.button(1, True)
        for s in range(1, steps + 1):
            time.sleep(0.03)
            d.move(x + dx * s // steps, y + dy * s // steps)
        d.button(1, False)
        self.last_click = time.monotonic()
        self.rest()

    def keys(self, window, *names):
        """Presses and releases each key ("ctrl+s": with Control held) with the keyboard focus
        on the window."""
        d = self.desk
        if window is not None:
            d.focus(window)
        for name in names:
            parts = name.split("+")
            held = ["Control_L" if p == "ctrl" else p for p in parts[:-1]]
            for key in held:
                d.key(key, True)
            d.key(parts[-1], True)
            d.key(parts[-1], False)
            for key in reversed(held):
                d.key(key, False)


class ArdourGui:
    """Ardour's GUI on the screen, with HOME and the XDG folders in the work folder."""

    def __init__(self, ardour, screen, session_dir, label):
        self.screen = screen
        self.desk = screen.desk
        self.session_dir = session_dir
        self.log_path = os.path.join(ardour.work, f"ardour-gui-{label}.log")
        self.log = open(self.log_path, "w")
        seed_config(ardour.config)
        show_mixer_first(session_dir)
        env = dict(ardour.env, DISPLAY=screen.name)
        # -n: no splash screen; -a: no announcements; the session folder: no session dialog.
        self.process = subprocess.Popen(["ardour", "-n", "-a", session_dir], env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, start_new_session=True)
        self.started = time.monotonic()
        self.main = None

    def alive(self):
        code = self.process.poll()
        if code is None:
            return True
        if code < 0:
            raise Crashed(f"Ardour died by signal {-code}\n{self.tail()}")
        return False

    def within(self, what, test, timeout=WAIT):
        """Polls test() until it answers something true and returns it; None after timeout
        seconds (saying what it waited for, and keeping the screen as a PNG). Ardour gone
        ends the run."""
        deadline = time.monotonic() + timeout
        while True:
            result = test()
            if result:
                return result
            if not self.alive():
                raise Failed(f"Ardour exited with {self.process.returncode} while the test "
                             f"waited for {what}\n{self.tail()}")
            if time.monotonic() > deadline:
                shot = os.path.join(os.path.dirname(self.log_path), "screen-at-failure.png")
                x11_desk.write_png(shot, *SCREEN, self.desk.grab(0, 0, *SCREEN))
                print(f"      waited {timeout:.0f} s for {what}; gave up (the screen then: "
                      f"{shot})")
                return None
            time.sleep(0.02)

    def wait(self, what, test, timeout=WAIT):
        """As within(), for what the rest of the run cannot do without."""
        result = self.within(what, test, timeout)
        if result is None:
            raise Failed(f"waited {timeout:.0f} s for {what}\n{self.tail()}")
        return result

    def tail(self, count=25):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path, errors="replace") as f:
            lines = f.read().splitlines()[-count:]
        return f"      end of {self.log_path}:\n" + "\n".join("      | " + l for l in lines)

    def title(self):
        if self.main is None:
            return None
        return self.desk.name(self.main)

    def window_named(self, prefix):
        for window, name in self.desk.toplevels():
            if name.startswith(prefix):
                return window
        return None

    def wait_main(self):
        pattern = re.compile(r"^\*?%s - Ardour$" % re.escape(SESSION))
        self.main = self.wait("Ardour's main window", lambda: next(
            (w for w, n in self.desk.toplevels() if pattern.match(n)), None))
        print(f"      Ardour's main window after {time.monotonic() - self.started:.1f} s")

    def dirty(self):
        return (self.title() or "").startswith("*")

    def save(self):
        """Ctrl+S in the main window; returns when the session file was written again and the
        title says the session is clean."""
        path = ardour_session.session_file(self.session_dir, SESSION)
        before = os.stat(path).st_mtime_ns
        self.screen.keys(self.main, "ctrl+s")
        self.wait("the session saved (a newer session file, no '*' in the title)",
                  lambda: os.stat(path).st_mtime_ns != before and not self.dirty())

    def quit(self, checks):
        """Ctrl+Q in the main window; Ardour must exit by itself with status 0, asking
        nothing."""
        self.screen.keys(self.main, "ctrl+q")
        asked = []

        def gone():
            if self.window_named("Unsaved Session") is not None and not asked:
                asked.append(True)
                self.screen.keys(self.window_named("Unsaved Session"), "Return")
            return self.process.poll() is not None

        self.wait("Ardour to exit after Ctrl+Q", gone)
        code = self.process.returncode
        if code < 0:
            raise Crashed(f"Ardour died by signal {-code} while quitting\n{self.tail()}")
        checks.expect(not asked, "Ardour quit without asking to save (the session was clean)")
        checks.expect(code == 0, f"Ardour exited with status {code}")
        self.log.close()
        with open(self.log_path, errors="replace") as f:
            text = f.read()
        errors = [l for l in text.splitlines()
                  if re.search(r"X Window System error|BadWindow|BadDrawable|BadMatch|"
                               r"BadPixmap|BadGC|BadAccess|BadAlloc|BadValue|Gdk-(CRITICAL|ERROR)",
                               l)]
        checks.expect(not errors, f"no X error in Ardour's log ({errors[:2]})")

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        if not self.log.closed:
            self.log.close()

    def rss_kib(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise Failed("no VmRSS for Ardour")


class PluginWindow:
    """Ardour's window for the instrument and the editor's own X window inside it."""

    def __init__(self, gui):
        self.gui = gui
        self.desk = gui.desk
        self.top = None
        self.editor = None
        self.place = None

    def find_editor(self):
        """Ardour's window holds a GtkSocket, in it the window Ardour handed to effEditOpen,
        in that the editor's own window: (window, x, y, parent's size) when it is shown."""
        top = self.gui.window_named(f"{TRACK}: ")
        if top is None:
            return None
        parent = None
        for depth, window, x, y, w, h, viewable in self.desk.tree(top):
            if depth == 2:
                parent = (w, h)
            elif depth == 3 and viewable and parent is not None:
                self.top = top
                return (window, x, y, w, h) + parent
        return None

    def open_from_mixer(self, what):
        """Double-clicks the instrument in the mixer strip until Ardour shows the editor (a
        double-click that Ardour took as part of an earlier click does nothing)."""
        screen = self.gui.screen
        for attempt in range(1, 4):
            # The pointer stays until the window is there: Ardour places it around the pointer.
            screen.click(*STRIP_PROCESSOR, count=2, rest=False)
            try:
                found = self.gui.wait(what, self.find_editor, timeout=3 if attempt < 3 else WAIT)
                break
            except Failed:
                if attempt == 3:
                    raise
                print(f"      double-click {attempt} on the mixer strip opened nothing; again")
        screen.rest()
        self.editor, x, y, w, h, pw, ph = found
        self.place = (x, y, w, h)
        return w, h, pw, ph

    def wait_for_restored(self, what):
        found = self.gui.wait(what, self.find_editor)
        self.editor, x, y, w, h, pw, ph = found
        self.place = (x, y, w, h)
        return w, h, pw, ph

    def grab(self):
        x, y, w, h = self.place
        return self.desk.grab(x, y, w, h)

    def shows(self, what, expected, work, timeout=WAIT):
        """Whether the editor's pixels become exactly the expected ones within the timeout; if
        not, the last grab is kept as a PNG and the difference printed."""
        last = []

        def same():
            last[:] = [self.grab()]
            return last[0] == expected

        if self.gui.within(what, same, timeout):
            return True
        width, height = self.place[2], self.place[3]
        count, where = differences(last[0], expected, width)
        name = os.path.join(work, "editor-" + re.sub(r"\W+", "-", what)[:40] + ".png")
        x11_desk.write_png(name, width, height, last[0])
        print(f"      {count} pixels differ, first at {where}; grabbed: {name}")
        return False

    def wait_change(self, what, before):
        return self.gui.wait(what, lambda: self.grab() != before)

    def close(self):
        """What a window manager's close button does."""
        top = self.top
        self.desk.ask_to_close(top)
        self.gui.wait("Ardour to hide its plug-in window",
                      lambda: not (self.desk.attributes(top) or (0, 0, 0, 0, False))[4])


def rendering(pages, folder, *args):
    """ombrexa-pages' page 1 for the "init" program, a factory program or a saved chunk."""
    os.makedirs(folder, exist_ok=True)
    result = subprocess.run([pages, folder] + list(args), capture_output=True, text=True,
                            timeout=60, env=dict(os.environ, **AT_100))
    if result.returncode != 0:
        raise Failed(f"ombrexa-pages {' '.join(args)} exited with {result.returncode}: "
                     f"{result.stderr.strip()}")
    first = result.stdout.split()[0]
    if len(args) == 1:  # a factory program: the second set of files
        first = result.stdout.split()[3]
    width, height, pixels = x11_desk.read_png(first)
    if (width, height) != EDITOR_SIZE:
        raise Failed(f"{first} is {width} x {height}")
    return pixels


def chunk_rendering(pages, work, label, chunk):
    """ombrexa-pages' page 1 of a chunk Ardour saved, kept in the work folder as well."""
    path = os.path.join(work, f"chunk-{label}.bin")
    with open(path, "wb") as f:
        f.write(chunk)
    return rendering(pages, os.path.join(work, f"pages-{label}"), "--chunk", path)


def x_snapshot(desk, editor_window):
    """(number of clients, the resources of the editor's own X client by kind, those of all
    other clients added up by kind). The editor opens a connection of its own at every open."""
    editor_client = desk.client_of(editor_window)
    own, others = None, {}
    clients = desk.client_resources()
    for base, held in clients.items():
        if base == editor_client:
            own = held
            continue
        for kind, count in held.items():
            others[kind] = others.get(kind, 0) + count
    return len(clients), own, others


def settled_snapshot(gui, editor_window):
    """The X resources once two readings 0.2 s apart agree (cairo frees the pixmap of a
    drawing a moment after it)."""
    previous = [None]

    def steady():
        now = x_snapshot(gui.desk, editor_window)
        same = now == previous[0]
        previous[0] = now
        if not same:
            time.sleep(0.2)
        return now if same else None

    return gui.wait("the X resources to settle", steady)


def describe(held):
    return ", ".join(f"{count} {kind}" for kind, count in sorted(held.items()) if count)


def save_and_read(gui, what):
    gui.save()
    state = chunk_state(gui.session_dir)
    print(f"      saved ({what}): program {state[1]} {state[2]!r}")
    return state


@contextlib.contextmanager
def launched(checks, ardour, screen, session_dir, label):
    """Ardour's GUI on the session, its main window there; stopped at the end if it is still
    running, and the end of its output printed when a check failed meanwhile."""
    gui = ArdourGui(ardour, screen, session_dir, label)
    failed_before = len(checks.failures)
    try:
        gui.wait_main()
        yield gui, PluginWindow(gui)
    finally:
        gui.stop()
        if len(checks.failures) > failed_before:
            print(gui.tail())


def first_launch(checks, args, ardour, screen, session_dir, work):
    """Everything up to quitting with the editor open; returns the pixels the editor showed
    last (the randomized patch) and the values saved with it."""
    initial = controllables(session_dir)
    with launched(checks, ardour, screen, session_dir, "first") as (gui, window):
        # 1. The editor inside Ardour's window, drawn as our own rendering draws page 1.
        size = window.open_from_mixer("the editor's window in Ardour's plug-in window")
        print(f"      editor window {size[0]} x {size[1]} at +{window.place[0]}+"
              f"{window.place[1]} in Ardour's {size[2]} x {size[3]} window")
        checks.expect(size[:2] == EDITOR_SIZE, f"the editor's window is {size[0]} x {size[1]}")
        if size[:2] != EDITOR_SIZE:
            raise Failed("the editor's window has the wrong size; nothing more can be compared")
        init_page = rendering(args.pages, os.path.join(work, "pages-init"))
        checks.expect(window.shows("the editor to show ombrexa-pages' page 1 of \"init\"",
                                   init_page, work),
                      "the editor's 976 x 685 pixels equal ombrexa-pages' page 1, all of them")
        checks.expect(not gui.dirty(), "the session is clean after opening the editor")

        # 2. A knob and a switch, turned and pressed in the editor.
        ex, ey = window.place[:2]
        knob = centre(control_rect("filter cutoff"))
        switch = centre(control_rect("fixed-frequency switch"))
        before = window.grab()
        screen.drag(ex + knob[0], ey + knob[1], 0, KNOB_DRAG)
        screen.click(ex + switch[0], ey + switch[1])
        window.wait_change("the editor to draw the turned knob", before)
        checks.expect(gui.within("Ardour to mark the session modified after the knob and the "
                                 "switch", gui.dirty, timeout=10),
                      "Ardour marked the session modified after the knob and the switch")
        attribute, number, name, values, chunk = save_and_read(gui, "knob and switch")
        seen = controllables(session_dir)
        checks.expect(abs(seen[CUTOFF] - KNOB_VALUE) < 1e-4 and
                      initial[CUTOFF] != seen[CUTOFF],
                      f"Ardour's cutoff control: {initial[CUTOFF]} -> {seen[CUTOFF]} "
                      f"(dragged {KNOB_DRAG} px down: {KNOB_VALUE})")
        checks.expect(initial[FIXED_FREQUENCY] == 0.0 and seen[FIXED_FREQUENCY] == 1.0,
                      f"Ardour's fixed-frequency control: {initial[FIXED_FREQUENCY]} -> "
                      f"{seen[FIXED_FREQUENCY]}")
        checks.expect(ardour_e2e.as_float32(seen[CUTOFF]) == values[CUTOFF] and
                      values[FIXED_FREQUENCY] == 1.0,
                      f"the saved chunk agrees: cutoff {values[CUTOFF]!r}, fixed frequency "
                      f"{values[FIXED_FREQUENCY]!r}")
        edited = chunk_rendering(args.pages, work, "edited", chunk)
        checks.expect(edited != init_page and
                      window.shows("the editor to show the saved state as ombrexa-pages "
                                   "renders it", edited, work),
                      "the editor draws the new values: its pixels equal ombrexa-pages' "
                      "rendering of the saved state")

        # 3. A factory program, chosen in Ardour's preset selector.
        corner = screen.desk.attributes(window.top)
        screen.click(corner[0] + PRESET_SELECTOR[0], corner[1] + PRESET_SELECTOR[1])
        menu = gui.wait("Ardour's preset menu", lambda: next(
            (w for w, n in screen.desk.toplevels()
             if w not in (gui.main, window.top) and
             (screen.desk.attributes(w) or (0, 0, 0, 0))[3] > 300), None))
        screen.keys(None, *(["Down"] * MENU_STEPS + ["Return"]))
        gui.wait("the preset menu to close",
                 lambda: not (screen.desk.attributes(menu) or (0, 0, 0, 0, False))[4])
        program_page = rendering(args.pages, os.path.join(work, "pages-program"), PROGRAM[1])
        checks.expect(window.shows(f"the editor to show ombrexa-pages' page 1 of "
                                   f"{PROGRAM[1]!r}", program_page, work),
                      f"after choosing {PROGRAM[1]!r} in Ardour's preset menu the editor's "
                      f"pixels equal ombrexa-pages' rendering of it")
        # The screenshot for the documentation: Ardour's windows, the editor in one of them,
        # once no tooltip or menu of Ardour's is left on the screen.
        gui.wait("Ardour's tooltips to go", lambda: len(screen.desk.toplevels()) == 2)
        right = max(1348, corner[0] + corner[2])
        bottom = max(713, corner[1] + corner[3])
        shot = screen.desk.grab(0, 0, right, bottom)
        x11_desk.write_png(os.path.join(work, "ardour-editor.png"), right, bottom, shot)
        attribute, number, name, values, chunk = save_and_read(gui, "program")
        checks.expect(attribute == PROGRAM[0] and number == PROGRAM[0] and name == PROGRAM[1],
                      f"Ardour saved program {attribute}, the chunk program {number} "
                      f"{name!r}; chose {PROGRAM[0]} {PROGRAM[1]!r}")

        # 4. RANDOMIZE ALL: a change the instrument makes by itself, which Ardour must hear of.
        before = window.grab()
        logo = centre(control_rect("randomize all"))
        screen.click(ex + logo[0], ey + logo[1])
        window.wait_change("the editor to draw the randomized patch", before)
        checks.expect(gui.within("Ardour to mark the session modified after RANDOMIZE ALL",
                                 gui.dirty, timeout=10),
                      "Ardour marked the session modified after RANDOMIZE ALL")
        attribute, number, name, randomized, chunk = save_and_read(gui, "randomized")
        checks.expect(randomized != values, "RANDOMIZE ALL changed the saved values "
                      f"({sum(a != b for a, b in zip(randomized, values))} of 97)")
        random_page = chunk_rendering(args.pages, work, "randomized", chunk)
        checks.expect(window.shows("the editor to show the randomized patch as saved",
                                   random_page, work),
                      "the editor's pixels equal ombrexa-pages' rendering of the randomized "
                      "patch that Ardour saved")

        # 5. Closed and opened again, 20 times.
        cycle_editor(checks, gui, window, random_page, work)

        # Quit with the editor open: Ardour closes the editor and the instrument itself.
        gui.quit(checks)
        return random_page, randomized


def cycle_editor(checks, gui, window, expected, work):
    """Ardour hides its plug-in window when it is closed and shows the same one again, so the
    editor stays open; it closes the editor (effEditClose) when the generic window of the
    plug-in replaces the custom one (Alt+double-click in the strip), and opens a new one
    (effEditOpen) at the next double-click. Each cycle does both."""
    desk = gui.desk
    started = time.monotonic()
    closed_clients = []
    misdrawn = []
    for cycle in range(1, CYCLES + 1):
        editor_client = desk.client_of(window.editor)
        if editor_client is None:
            raise Failed(f"cycle {cycle}: no X client holds the editor's window")
        window.close()
        gui.screen.click(*STRIP_PROCESSOR, count=2, alt=True, rest=False)
        generic = gui.wait(f"cycle {cycle}: Ardour's generic window for the instrument",
                           lambda: gui.window_named(f"{TRACK}: "))
        # The editor's own connection closes with it.
        gui.wait(f"cycle {cycle}: the editor's X client to go",
                 lambda: editor_client not in desk.client_resources())
        closed_clients.append(editor_client)
        gui.screen.rest()
        desk.ask_to_close(generic)
        gui.wait(f"cycle {cycle}: Ardour to hide the generic window",
                 lambda: not (desk.attributes(generic) or (0, 0, 0, 0, False))[4])
        size = window.open_from_mixer(f"cycle {cycle}: the editor to open again")
        if size[:2] != EDITOR_SIZE:
            checks.expect(False, f"cycle {cycle}: the editor's window is {size[0]} x {size[1]}")
            return
        if not window.shows(f"cycle {cycle}: the editor to draw the patch again", expected,
                            work):
            misdrawn.append(cycle)
        if cycle == WARM_UP_CYCLES:
            rss_before = gui.rss_kib()
            x_before = settled_snapshot(gui, window.editor)
    rss_after = gui.rss_kib()
    x_after = settled_snapshot(gui, window.editor)
    print(f"      {CYCLES} closes and opens in {time.monotonic() - started:.1f} s; "
          f"the editor's X client was closed {len(closed_clients)} times")
    checks.expect(not misdrawn, f"after each of the {CYCLES} opens the editor's pixels equal "
                                f"the rendering of the patch (not after: {misdrawn})")
    grown = rss_after - rss_before
    checks.expect(grown <= RSS_ALLOWANCE_KIB,
                  f"Ardour's resident memory after cycle {WARM_UP_CYCLES}: {rss_before} KiB, "
                  f"after cycle {CYCLES}: {rss_after} KiB ({grown:+d} KiB, allowed "
                  f"{RSS_ALLOWANCE_KIB})")
    # The editor's resources are all in its own client: after the same open they must be the
    # same, and no connection of an earlier open may be left behind.
    checks.expect(x_after[1] is not None and x_after[1] == x_before[1],
                  f"the editor's X client after cycle {WARM_UP_CYCLES}: "
                  f"{describe(x_before[1] or {})}; after cycle {CYCLES}: "
                  f"{describe(x_after[1] or {})}")
    checks.expect(x_after[0] == x_before[0],
                  f"X clients after cycle {WARM_UP_CYCLES}: {x_before[0]}, after cycle "
                  f"{CYCLES}: {x_after[0]}")
    # Ardour's own clients (its GTK connection, its plug-in event loop's) are reported; GTK's
    # caches of rendered pictures were seen to change by one between such points.
    changed = {k: (x_before[2].get(k, 0), x_after[2].get(k, 0))
               for k in set(x_before[2]) | set(x_after[2])
               if x_before[2].get(k, 0) != x_after[2].get(k, 0)}
    print(f"      Ardour's other X clients after cycle {CYCLES}: {describe(x_after[2])}"
          + (f"; changed since cycle {WARM_UP_CYCLES}: {changed}" if changed else
             "; unchanged"))


def second_launch(checks, ardour, screen, session_dir, work, expected, randomized):
    """Ardour opens the saved session, and with it the editor that was open at the save."""
    with launched(checks, ardour, screen, session_dir, "second") as (gui, window):
        size = window.wait_for_restored("Ardour to open the editor that the session had open")
        checks.expect(size[:2] == EDITOR_SIZE,
                      f"reopened: the editor's window is {size[0]} x {size[1]}")
        checks.expect(window.shows("the reopened editor to show the randomized patch",
                                   expected, work),
                      "reopened: the editor's pixels equal those of the randomized patch "
                      "before the save")
        state = save_and_read(gui, "after reopening")
        checks.expect(state[3] == randomized,
                      "reopened and saved again: all 97 values equal the randomized ones")
        gui.quit(checks)


def run(args):
    checks = ardour_e2e.Checks()
    # The headless test's set-up: the plug-in copied and scanned, a session made by Lua.
    work, plugin_copy = ardour_e2e.prepare(args)
    ardour = ardour_run.Ardour(work, plugin_copy, **AT_100)
    name = ardour_e2e.scan(ardour, plugin_copy)
    session_dir = os.path.join(work, SESSION)
    ardour.lua("create session", os.path.join(ardour_e2e.LUA, "new_session.lua"), [session_dir],
               E2E_SESSION_DIR=session_dir,
               E2E_SESSION_NAME=SESSION, E2E_PLUGIN=name, E2E_RATE="48000")
    screen = Screen(work)
    try:
        expected, randomized = first_launch(checks, args, ardour, screen, session_dir, work)
        second_launch(checks, ardour, screen, session_dir, work, expected, randomized)
    finally:
        screen.stop()
    if args.screenshot:
        shutil.copyfile(os.path.join(work, "ardour-editor.png"), args.screenshot)
    return checks


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin", required=True, help="the built OmbrexaI.so")
    parser.add_argument("--pages", required=True, help="the built ombrexa-pages")
    parser.add_argument("--work", required=True, help="folder for the session and the logs")
    parser.add_argument("--screenshot", help="where to copy the screenshot of Ardour's windows")
    args = parser.parse_args()

    for program in ("ardour", "ardour7-lua", "Xvfb"):
        if shutil.which(program) is None:
            print(f"SKIP: {program} is not installed (Debian packages 'ardour', 'xvfb')")
            return SKIP
    started = time.monotonic()
    crashes = 0
    while True:
        try:
            checks = run(args)
            break
        except Crashed as crash:
            crashes += 1
            print(f"E2E RETRY: {crash}")
            if crashes > MAX_CRASH_RETRIES:
                print(f"E2E FAIL: Ardour crashed in {crashes} runs in a row")
                return 2
            print(f"      Ardour crashed (run {crashes}); starting the run again")
        except (Failed, ardour_e2e.Failed) as problem:
            print(f"E2E FAIL: {problem}")
            return 2
    print(f"      {time.monotonic() - started:.1f} s, {crashes} Ardour crash(es) retried")
    if checks.report_failures():
        return 1
    print(f"E2E OK: {checks.count} checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
