#!/usr/bin/env python3
"""The instrument in a real host, end to end: Ardour 7 headless on its Dummy backend.

  ardour_e2e.py --plugin OmbrexaI.so --render ombrexa-render --work FOLDER

1. Renders a fixed MIDI phrase through the plug-in in Ardour (Ardour's Lua export, once with
   the engine's 1024-frame blocks and once with 256-frame blocks) to 32-bit float WAV at
   48 kHz and checks the sound: finite, not silent, onsets where the MIDI puts them, the
   pitch of the single notes, silence after the last release.
2. Renders the same phrase with ombrexa-render in the same block layout and compares the
   files sample by sample.
3. Selects a program and edits parameters through Ardour's Lua interface, saves the session,
   checks the state chunk in the session file, reloads the session in a second Ardour
   process and checks that every parameter came back through the chunk exactly.

A step in which Ardour's process dies by a signal is run again, at most 5 times (see
ardour_run.py); each retry is printed and counted in the last line.

Exit status: 0 all checks passed; 1 a check failed; 2 a step could not run (Ardour failed,
timed out, or died by a signal in all 5 tries); 77 Ardour is not installed (the test is
skipped). The last line names the first reason. FOLDER is wiped first and kept afterwards for
inspection.
"""
import argparse
import glob
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ardour_run  # noqa: E402
import ardour_session  # noqa: E402
import phrase  # noqa: E402
import wavfile  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
LUA = os.path.join(HERE, "lua")
SKIP = 77
SCANNER = "/usr/lib/ardour7/ardour-vst-scanner"
SESSION = "e2e"
# Both hosts seed the instrument's random generator from this clock (the "init" sound uses
# no noise, but a fixed seed keeps any later change of program reproducible too).
FIXED_CLOCK = "1000"

# Where Ardour 7.3 puts its block boundaries in an export, seen with a plug-in that logged
# every render call: after the locate, one short cycle, then full blocks. The Lua export at
# the engine's 1024 frames: 272 (46 of 50 runs on a busy machine) or 256, then 1024 each. The
# Lua export after a change to 256 frames: mostly 16, then 256 each; with the machine busy,
# full blocks from the start. So the first cycle's length is found, not assumed: the ones
# seen are tried first, then every multiple of 16, and the one in which ombrexa-render's
# file equals Ardour's is reported. At most one can: the phase of the blocks decides when a
# release starts (the instrument takes a note-off at the start of its block) and how long a
# chord waits (it silences a block's head up to each note-on's offset, the offsets adding).
# ardour7-export, which exports at 1024 too, is not used: it hung at the start of its export
# in about 1 run in 80 on a busy machine (Ardour's butler and main thread waiting for each
# other); the Lua export never did (docs/reliability.md).
EXPORTS = [
    {"label": "Lua export, 1024-frame blocks", "block": 1024, "first": [272, 256]},
    {"label": "Lua export, 256-frame blocks", "block": 256, "first": [16, 256]},
]
# The Lua export writes one channel of a short first cycle as zeros (mostly the right one,
# sometimes the left; the README of the Ardour scripts saw it for every plug-in tried with
# blocks under 512). Those frames are allowed to be zeros instead of the instrument's output.

# "VE Rel" 0.2 of the "init" sound, through the envelope's time curve
# (0.2 ^ 1.95716 * 5 s): 10284 frames at 48 kHz.
INIT_RELEASE_SECONDS = 0.2143
ONSET_TOLERANCE_MS = 3.0
PITCH_TOLERANCE = 0.005

# Parameter edits made through Ardour (index, value): "VC1 Oct", "FF1 Cut", "MIX Mod" (1 is
# the mode half 1 - half 2), "Mo2 St3" (a step: the instrument may switch earlier steps on),
# "VE2 Rel", "MF1 Spd". They are made on top of a factory program.
EDIT_PROGRAM = 3
EDITS = [(1, 0.75), (36, 0.3), (96, 1.0), (60, 0.62), (56, 0.45), (23, 0.1)]
# What a chunk from a renamed program carries in its name field; Ardour offers no way to
# rename a VST program, so the saved chunk is given it directly.
RENAMED = b"Renamed in e2e"

CHUNK_SIZE = 816
PARAM_COUNT = 97


Failed = ardour_run.Failed


class Checks:
    """Collects the outcome of every check; prints one line for each."""

    def __init__(self):
        self.failures = []
        self.count = 0
        self.ardour = None  # the step runner, for its count of retries

    def expect(self, ok, text):
        self.count += 1
        print(("ok    " if ok else "FAIL  ") + text)
        if not ok:
            self.failures.append(text)
        return ok

    def report_failures(self):
        """Prints the first failed check (and how many more failed); true when any did."""
        if not self.failures:
            return False
        more = f" (and {len(self.failures) - 1} more)" if len(self.failures) > 1 else ""
        print(f"E2E FAIL: {self.failures[0]}{more}")
        return True


def as_float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def stored_slot(index):
    """Where a parameter's value sits in the chunk: the two halves interleaved, the eight
    steps of each half in a block of their own, "MIX Mod" last."""
    if index == 96:
        return 96
    half, item = divmod(index, 48)
    if 10 <= item <= 17:
        return 20 + 8 * half + (item - 10)
    return 2 * item + half


# ---------------------------------------------------------------------------------------
# Ardour

def scan(ardour, plugin_copy):
    """Indexes the plug-in (headless Ardour never scans by itself) and returns the name Ardour
    lists it under."""
    # The scanner runs little but the plug-in's own code: it dying is never Ardour's race.
    ardour.run("scan", [SCANNER, "-f", "-q", plugin_copy], retry=False,
               LD_LIBRARY_PATH="/usr/lib/ardour7")
    for path in glob.glob(os.path.join(ardour.cache, "ardour7", "vst", "*.v2i")):
        root = ET.parse(path).getroot()
        if root.get("binary") == plugin_copy and root.find("VST2Info") is not None:
            return root.find("VST2Info").get("name")
    raise Failed("the scanner wrote no cache entry for " + plugin_copy)


# ---------------------------------------------------------------------------------------
# The sound

def check_sound(checks, label, channels, rate):
    for c, x in enumerate(channels):
        bad = sum(1 for v in x if not math.isfinite(v))
        checks.expect(bad == 0, f"{label} ch{c}: every sample finite ({bad} not)")
    left = channels[0]
    level = wavfile.peak(left)
    print(f"      {label}: peak {level:.6f} ({20 * math.log10(max(level, 1e-30)):.2f} dBFS), "
          f"RMS {wavfile.rms(left):.6f}, {len(left)} frames")
    checks.expect(rate == phrase.SAMPLE_RATE, f"{label}: sample rate {rate}")
    checks.expect(len(left) == phrase.LENGTH_FRAMES, f"{label}: {len(left)} frames")
    checks.expect(level > 0.1, f"{label}: not silent (peak {level:.4f})")


def measure_onset(x, frame, rate):
    """The first sample, from 20 ms before the expected onset, that reaches a tenth of the
    note's envelope (the peak over 1 ms windows in the 50 ms after the expected onset)."""
    before = int(0.020 * rate)
    window = rate // 1000
    after = wavfile.envelope(x[frame:frame + int(0.050 * rate)], window)
    level = 0.1 * max(after, default=0.0)
    if level == 0.0:
        return None, None
    start = max(0, frame - before)
    for i in range(start, min(len(x), frame + int(0.050 * rate))):
        if abs(x[i]) >= level:
            return i, max(abs(v) for v in x[start:frame]) if frame > start else 0.0
    return None, None


def expected_onset(on, block, first):
    """Where the instrument starts a note-on at frame `on`: the start offsets of all note-ons
    in one block are consumed in voice order and add up, so the block sounds from its start
    plus the sum of their offsets (a chord of three at offset d starts 3 d into the block)."""
    head = first if first is not None and first < block else block
    start = 0 if on < head else head + (on - head) // block * block
    end = head if start == 0 else start + block
    offsets = [frame - start for frame in phrase.note_on_frames() if start <= frame < end]
    return start + sum(offsets)


def check_timing(checks, label, x, rate, block, first):
    errors = []
    for on, off, notes, after_silence in phrase.onsets():
        names = "+".join(str(n) for n in notes)
        if not after_silence:
            continue
        onset, lead_in = measure_onset(x, on, rate)
        if onset is None:
            checks.expect(False, f"{label}: note {names} at {on} never sounds")
            continue
        # Measured against where the instrument starts it in Ardour's block layout, which
        # depends on the length of Ardour's first cycle (it varies with the machine's load).
        expected = expected_onset(on, block, first)
        error_ms = (onset - expected) * 1000.0 / rate
        errors.append(error_ms)
        checks.expect(lead_in == 0.0, f"{label}: silence in the 20 ms before note {names}")
        checks.expect(abs(error_ms) <= ONSET_TOLERANCE_MS,
                      f"{label}: note {names} onset at {onset}, MIDI at {on}, started by the "
                      f"instrument at {expected}: {error_ms:+.2f} ms")
        if len(notes) == 1:
            # Steady part: after the attack, ending a block before the note-off (applied at
            # the start of the block that carries it) and before any later note-on.
            end = min([off] + [o for o, _, _, _ in phrase.onsets() if o > on])
            steady = x[on + int(0.020 * rate):end - block - int(0.010 * rate)]
            heard = wavfile.zero_crossing_frequency(steady, rate)
            want = phrase.sounding_frequency(notes[0])
            checks.expect(abs(heard / want - 1.0) <= PITCH_TOLERANCE,
                          f"{label}: note {names} at {heard:.2f} Hz, expected {want:.2f} Hz")
    for on, _, notes, after_silence in phrase.onsets():
        if not after_silence:
            # Joins a sounding note: the instrument holds every voice silent from the start of
            # the block up to a note-on's offset, which shows as a run of zeros before it.
            zeros = 0
            while zeros < on and x[on - 1 - zeros] == 0.0:
                zeros += 1
            print(f"      {label}: note {notes[0]} joins at {on}, after {zeros} zero samples")
    last_off = phrase.last_note_off_frame()
    silent_from = last_off + int((INIT_RELEASE_SECONDS + 0.002) * rate)
    tail = x[silent_from:]
    checks.expect(len(tail) > 0 and all(v == 0.0 for v in tail),
                  f"{label}: exact silence from {silent_from / rate:.3f} s (last note-off "
                  f"{last_off / rate:.3f} s + release {INIT_RELEASE_SECONDS} s)")
    last_sound = max((i for i, v in enumerate(x) if v != 0.0), default=0)
    checks.expect(last_sound > last_off + int(0.1 * rate),
                  f"{label}: the last release rings until {last_sound / rate:.4f} s")
    return errors


def differing(a, b, start=0):
    return [i for i in range(start, min(len(a), len(b))) if a[i] != b[i]]


def render_ours(args, work, block, first, name):
    """ombrexa-render in blocks of `block` whose first one, counted from the first frame of
    the output, is `first` frames long: returns the sample rate and the channels."""
    lead = block - first
    midi = os.path.join(work, f"{name}.mid")
    out = os.path.join(work, f"{name}.wav")
    phrase.write_frame_smf(midi, lead)
    frames = lead + phrase.LENGTH_FRAMES
    command = [args.render, "--midi", midi, "--output", out, "--rate", str(phrase.SAMPLE_RATE),
               "--block", str(block), "--length", repr(frames / phrase.SAMPLE_RATE),
               # Selecting "init" after the sample rate is set times its envelopes at 48 kHz,
               # as Ardour's restore of the session's chunk does.
               "--program", "0", "--seed", FIXED_CLOCK, args.plugin]
    try:
        result = subprocess.run(command, capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        raise Failed("ombrexa-render did not finish within 60 s") from None
    if result.returncode != 0:
        raise Failed(f"ombrexa-render exited with {result.returncode}: {result.stderr.strip()}")
    rate, channels = wavfile.read_float_wav(out)
    return rate, [c[lead:] for c in channels]


def compare(checks, args, work, export, ardour):
    """Finds the layout of Ardour's blocks (see EXPORTS) and compares sample by sample."""
    block = export["block"]
    candidates = export["first"] + [f for f in range(16, block + 1, 16)
                                    if f not in export["first"]]
    label = f"Ardour, {export['label']}"
    closest = None
    for first in candidates:
        rate, ours = render_ours(args, work, block, first, f"ours_{block}")
        # A short first cycle of one channel may come as zeros (see above); the rest of the
        # file must match exactly, and those frames must be either ours or zeros.
        head = first if first < block else 0
        wrong = [differing(a, b, head) for a, b in zip(ardour, ours)]
        if any(wrong) or [len(c) for c in ardour] != [len(c) for c in ours]:
            count = sum(len(w) for w in wrong)
            if closest is None or count < closest[1]:
                closest = (first, count, wrong, ours)
            continue
        print(f"      {label}: first cycle {first} frames, then {block}")
        checks.expect(rate == phrase.SAMPLE_RATE, f"ombrexa-render: sample rate {rate}")
        for c, (a, b) in enumerate(zip(ardour, ours)):
            exact = a[:head] == b[:head]
            zeroed = not exact and all(v == 0.0 for v in a[:head])
            checks.expect(exact or zeroed,
                          f"{label} ch{c}: all {len(a)} samples equal ombrexa-render's"
                          + ("" if exact else f" but the first {head}, which Ardour wrote "
                             f"as zeros (ours there: peak {wavfile.peak(b[:head]):.3g})"))
        return first
    first, count, wrong, ours = closest
    where = [w[0] for w in wrong if w]
    largest = max((abs(a[i] - b[i]) for w, a, b in zip(wrong, ardour, ours) for i in w),
                  default=0.0)
    checks.expect(False, f"{label}: no block layout reproduces it; closest, a first cycle of "
                         f"{first} frames: {count} samples differ (largest {largest:.3g}, "
                         f"first at {min(where, default=None)}), frames "
                         f"{[len(c) for c in ardour]} against {[len(c) for c in ours]}")
    return None


# ---------------------------------------------------------------------------------------
# Parameters through the chunk

def read_values(path):
    values = {}
    with open(path) as f:
        for line in f:
            index, value = line.split()
            values[int(index)] = float.fromhex(value)
    return values


def decode_chunk(chunk):
    number = struct.unpack_from("<i", chunk, 0)[0]
    values = struct.unpack_from("<97d", chunk, 8)
    name = chunk[784:808]
    return number, values, name


def check_chunk(checks, label, chunk, attribute, number, name, values):
    checks.expect(len(chunk) == CHUNK_SIZE, f"{label}: chunk of {len(chunk)} bytes")
    if len(chunk) != CHUNK_SIZE:
        return
    saved_number, stored, saved_name = decode_chunk(chunk)
    checks.expect(saved_number == number and attribute == number,
                  f"{label}: program number {saved_number} in the chunk, {attribute} in "
                  f"Ardour's program attribute, expected {number}")
    field = name.encode("latin-1")[:24].ljust(24, b"\0")
    checks.expect(saved_name == field and chunk[808] == 0,
                  f"{label}: name field {saved_name.rstrip(bytes(1))!r}, expected {name!r}")
    checks.expect(chunk[4:8] == bytes(4) and chunk[809:816] == bytes(7),
                  f"{label}: padding bytes are zero")
    wrong = [i for i in range(PARAM_COUNT) if stored[stored_slot(i)] != values[i]]
    checks.expect(not wrong, f"{label}: all {PARAM_COUNT} stored values equal the plug-in's "
                             f"parameters exactly (differing: {wrong[:8]})")


def disguise_controllables(session_dir, kind="lxvst"):
    """Gives every control value Ardour saved beside the plug-in's state a different value, so
    that what comes back after the reload can only have come through the state. `kind`: the
    processor type in the session file ("lxvst", "lv2"); an LV2 plug-in's port values are
    saved in Port elements too."""
    path = ardour_session.session_file(session_dir, SESSION)
    tree = ET.parse(path)
    changed = 0
    for processor in tree.getroot().iter("Processor"):
        if processor.get("type") != kind:
            continue
        saved = [c for c in processor.findall("Controllable") if c.get("parameter") is not None]
        saved += [p for p in processor.iter("Port") if p.get("value") is not None]
        for element in saved:
            value = float(element.get("value"))
            element.set("value", repr(0.25 if value != 0.25 else 0.5))
            changed += 1
    tree.write(path, encoding="UTF-8", xml_declaration=True)
    return changed


def check_state(checks, ardour, session_dir, work):
    before_path = os.path.join(work, "values_program.txt")
    edited_path = os.path.join(work, "values_edited.txt")
    reload_path = os.path.join(work, "values_reloaded.txt")
    edits = ",".join(f"{i}={v!r}" for i, v in EDITS)
    ardour.lua("edit and save", os.path.join(LUA, "params.lua"),
               [session_dir, before_path, edited_path], E2E_SESSION_DIR=session_dir,
               E2E_SESSION_NAME=SESSION, E2E_PROGRAM=str(EDIT_PROGRAM), E2E_EDITS=edits,
               E2E_BEFORE_OUT=before_path, E2E_VALUES_OUT=edited_path)
    # Ardour labels a VST program "<number> - <the plug-in's name for it>".
    chosen = re.search(r"^E2E program: .* = (\d+) - (.*)$", ardour.output_of_last_run(),
                       re.MULTILINE)
    if not chosen or int(chosen.group(1)) != EDIT_PROGRAM:
        raise Failed("the edit step did not report selecting program %d" % EDIT_PROGRAM)
    factory_name = chosen.group(2)
    print(f"      program {EDIT_PROGRAM}: {factory_name!r}")

    before, edited = read_values(before_path), read_values(edited_path)
    checks.expect(len(edited) == PARAM_COUNT, f"Ardour shows {len(edited)} parameters")
    for index, value in EDITS:
        checks.expect(edited[index] == as_float32(value) and before[index] != edited[index],
                      f"edit of parameter {index}: {before[index]!r} -> {edited[index]!r}, "
                      f"set {value!r}")

    attribute, chunk = ardour_session.read_chunk(session_dir, SESSION)
    check_chunk(checks, "saved session", chunk, attribute, EDIT_PROGRAM, factory_name, edited)

    # A renamed program's chunk: the same record with another name in its name field.
    renamed = bytearray(chunk)
    renamed[784:808] = RENAMED.ljust(24, b"\0")
    ardour_session.write_chunk(session_dir, SESSION, bytes(renamed))
    changed = disguise_controllables(session_dir)
    print(f"      chunk name set to {RENAMED!r}; {changed} saved control values disguised")

    ardour.lua("reload in a second process", os.path.join(LUA, "params.lua"),
               [session_dir, reload_path], E2E_SESSION_DIR=session_dir,
               E2E_SESSION_NAME=SESSION, E2E_VALUES_OUT=reload_path)
    reloaded = read_values(reload_path)
    wrong = [i for i in range(PARAM_COUNT) if reloaded.get(i) != edited[i]]
    checks.expect(not wrong, f"after the reload all {PARAM_COUNT} parameters equal the saved "
                             f"ones exactly as floats (differing: {wrong[:8]})")
    attribute, chunk = ardour_session.read_chunk(session_dir, SESSION)
    # The restore selects the saved program number: its factory name replaces the one in the
    # chunk, and the values are the chunk's.
    check_chunk(checks, "session saved again after the reload", chunk, attribute,
                EDIT_PROGRAM, factory_name, edited)


# ---------------------------------------------------------------------------------------

def prepare(args):
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "vst"))
    plugin_copy = os.path.join(work, "vst", os.path.basename(args.plugin))
    shutil.copyfile(args.plugin, plugin_copy)
    # Ardour takes a cache entry only when it is newer, in whole seconds, than the plug-in
    # file; a plug-in copied in the second of the scan would be ignored.
    past = time.time() - 2
    os.utime(plugin_copy, (past, past))
    return work, plugin_copy


def make_session(ardour, work, plugin_name, **extra):
    """A saved session with the MIDI track "Synth" playing the phrase through the named
    instrument into the master bus, and the export preset installed: (session folder, preset).
    `extra`: more settings for new_session.lua (the plug-in format)."""
    session_dir = os.path.join(work, SESSION)  # Ardour wants the folder named as the session
    ardour.lua("create session", os.path.join(LUA, "new_session.lua"), [session_dir],
               E2E_SESSION_DIR=session_dir, E2E_SESSION_NAME=SESSION, E2E_PLUGIN=plugin_name,
               E2E_RATE=str(phrase.SAMPLE_RATE), **extra)
    if not ardour_session.track_feeds_master(session_dir, SESSION, "Synth"):
        raise Failed("the saved session does not connect the track to the master bus")
    midi = os.path.join(work, "phrase.mid")
    phrase.write_smf(midi)
    ardour_session.add_midi_region(session_dir, SESSION, "Synth", midi, phrase.LENGTH_SECONDS)
    return session_dir, ardour_session.install_export_preset(ardour.config)


def export_session(ardour, session_dir, preset, work, export, out):
    """Exports the session in the block size of `export` (see EXPORTS) to `out`: the sample
    rate and the two channels."""
    label = export["label"]
    ardour.lua(f"export ({label})", os.path.join(LUA, "export.lua"), [out, session_dir],
               E2E_SESSION_DIR=session_dir, E2E_SESSION_NAME=SESSION, E2E_PRESET=preset,
               E2E_OUT_DIR=work, E2E_OUT_NAME=os.path.splitext(os.path.basename(out))[0],
               E2E_BLOCK=str(export["block"]), E2E_FRAMES=str(phrase.LENGTH_FRAMES))
    if not os.path.exists(out):
        raise Failed(f"export ({label}) wrote no file {out}")
    rate, channels = wavfile.read_float_wav(out)
    if len(channels) != 2:
        raise Failed(f"export ({label}) has {len(channels)} channels, expected 2")
    return rate, channels


def run(args, checks):
    work, plugin_copy = prepare(args)
    ardour = ardour_run.Ardour(work, plugin_copy, OMBREXA_FIXED_CLOCK=FIXED_CLOCK)
    checks.ardour = ardour
    name = scan(ardour, plugin_copy)
    print(f"      Ardour lists the plug-in as {name!r}")
    session_dir, preset = make_session(ardour, work, name)

    timing_checked = False
    for export in EXPORTS:
        label = export["label"]
        out = os.path.join(work, f"ardour_{export['block']}.wav")
        rate, channels = export_session(ardour, session_dir, preset, work, export, out)
        check_sound(checks, f"Ardour, {label}", channels, rate)
        first = compare(checks, args, work, export, channels)
        if not timing_checked:
            errors = check_timing(checks, f"Ardour, {label}", channels[0], rate,
                                  export["block"], first)
            print(f"      onset errors (ms): {', '.join(f'{e:+.3f}' for e in errors)}")
            timing_checked = True

    check_state(checks, ardour, session_dir, work)


def run_checks(run_them, args, needed):
    """Runs `run_them(args, checks)` and reports: the exit status (see the module's text).
    `needed`: the programs and files the run needs; without Ardour it is skipped."""
    if shutil.which("ardour7-lua") is None:
        print("SKIP: ardour7-lua is not installed (Debian package 'ardour')")
        return SKIP
    for path in needed:
        if shutil.which(path) is None and not os.path.exists(path):
            print(f"E2E FAIL: {path} not found")
            return 2
    checks = Checks()
    try:
        run_them(args, checks)
    except Failed as problem:
        print(f"E2E FAIL: {problem}")
        return 2
    finally:
        if checks.ardour is not None:
            print(f"      {checks.ardour.retry_summary()}")
    if checks.report_failures():
        return 1
    retries = len(checks.ardour.retries)
    print(f"E2E OK: {checks.count} checks passed; steps run again after Ardour died by a "
          f"signal: {retries}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--plugin", required=True, help="the built OmbrexaI.so")
    parser.add_argument("--render", required=True, help="the built ombrexa-render")
    parser.add_argument("--work", required=True, help="folder for sessions and renders")
    args = parser.parse_args()
    return run_checks(run, args, (SCANNER, args.plugin, args.render))


if __name__ == "__main__":
    sys.exit(main())
