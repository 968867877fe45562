#!/usr/bin/env python3
"""The LV2 instrument in a real host, end to end: Ardour 7 headless on its Dummy backend, with
Ardour's own LV2 host.

  ardour_lv2_e2e.py --bundle OmbrexaI.lv2 --plugin OmbrexaI.so --render ombrexa-render
                    --work FOLDER

1. Renders the fixed MIDI phrase of ardour_e2e.py through the LV2 instrument in Ardour (the
   Lua export at the engine's 1024-frame blocks) and checks the sound.
2. Renders the same phrase through the VST 2.4 plug-in with ombrexa-render in the same block
   layout, as ardour_e2e.py does for Ardour's VST export, and compares the files sample by
   sample: the LV2 export must equal the VST one bit for bit.
3. Selects a program (an LV2 preset) and edits parameters through Ardour's Lua interface, saves
   the session, checks the state chunk Ardour saved, gives every control value saved beside it
   another value, reloads the session in a second Ardour process and saves it again: the chunk
   must come back with all 97 values exactly.

Exit status as ardour_e2e.py's: 0 passed, 1 a check failed, 2 a step could not run, 77 Ardour
is not installed. Steps in which Ardour dies by a signal are run again (ardour_run.py).
"""
import argparse
import base64
import glob
import os
import re
import shutil
import sys
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ardour_e2e  # noqa: E402
import ardour_run  # noqa: E402
import ardour_session  # noqa: E402
import phrase  # noqa: E402

LUA = ardour_e2e.LUA
SESSION = ardour_e2e.SESSION
PLUGIN_NAME = "Ombrexa I"
PLUGIN_URI = "urn:ombrexa:ombrexa-i"
CHUNK_KEY = PLUGIN_URI + "#chunk"
# The first export of ardour_e2e.py: the engine's own 1024-frame blocks.
EXPORT = ardour_e2e.EXPORTS[0]
# Cycles the engine runs after the edits before the session is saved: the plug-in takes a
# port's new value at its next cycle.
WAIT_CYCLES = 8

Failed = ardour_run.Failed


def prepare(args):
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    lv2 = os.path.join(work, "lv2")
    os.makedirs(lv2)
    shutil.copytree(args.bundle, os.path.join(lv2, os.path.basename(args.bundle.rstrip("/"))))
    # No VST plug-in for Ardour to find: the track's instrument can only be the LV2 one.
    os.makedirs(os.path.join(work, "vst"))
    return work, lv2


def state_chunk(session_dir):
    """The chunk in the LV2 state Ardour saved last for the session's instrument."""
    root = ET.parse(ardour_session.session_file(session_dir, SESSION)).getroot()
    processor = next((p for p in root.iter("Processor") if p.get("type") == "lv2"), None)
    if processor is None:
        raise Failed("the session holds no LV2 plug-in")
    state = processor.find("lv2")
    folder = state.get("state-dir") if state is not None else None
    if not folder:
        raise Failed("the session's LV2 plug-in names no state folder")
    found = glob.glob(os.path.join(session_dir, "plugins", "*", folder, "state.ttl"))
    found += glob.glob(os.path.join(session_dir, "plugins", folder, "state.ttl"))
    if len(found) != 1:
        raise Failed(f"state folder {folder}: {len(found)} state.ttl files found")
    with open(found[0]) as f:
        text = f.read()
    # Serd writes a long value as a triple-quoted literal with line breaks.
    match = re.search(re.escape("<" + CHUNK_KEY + ">") + r'\s+("""|")([A-Za-z0-9+/=\s]*)\1\^\^'
                      r"(?:xsd:base64Binary|<http://www.w3.org/2001/XMLSchema#base64Binary>)",
                      text)
    if not match:
        raise Failed(f"no chunk under {CHUNK_KEY} in {found[0]}")
    return base64.b64decode("".join(match.group(2).split()))


def check_state(checks, ardour, session_dir, work):
    before_path = os.path.join(work, "values_program.txt")
    edited_path = os.path.join(work, "values_edited.txt")
    reload_path = os.path.join(work, "values_reloaded.txt")
    edits = ",".join(f"{i}={v!r}" for i, v in ardour_e2e.EDITS)
    program = ardour_e2e.EDIT_PROGRAM
    ardour.lua("edit and save", os.path.join(LUA, "params.lua"),
               [session_dir, before_path, edited_path], E2E_SESSION_DIR=session_dir,
               E2E_SESSION_NAME=SESSION, E2E_PROGRAM=str(program), E2E_EDITS=edits,
               E2E_BEFORE_OUT=before_path, E2E_VALUES_OUT=edited_path, E2E_PLUGIN_TYPE="LV2",
               E2E_PRESET_SUFFIX=f"#preset-{program:03d}", E2E_WAIT_CYCLES=str(WAIT_CYCLES))
    chosen = re.search(r"^E2E program: (.*) = (.*)$", ardour.output_of_last_run(), re.MULTILINE)
    if not chosen:
        raise Failed(f"the edit step did not report selecting program {program}")
    print(f"      program {program}: preset {chosen.group(1)} {chosen.group(2)!r}")

    # Ardour counts every port of an LV2 plug-in as a parameter; the first 97 controls are
    # the instrument's parameters in index order.
    before = ardour_e2e.read_values(before_path)
    checks.expect(len(before) >= ardour_e2e.PARAM_COUNT,
                  f"Ardour shows {len(before)} parameters, the 97 controls among them")
    saved = state_chunk(session_dir)
    checks.expect(len(saved) == ardour_e2e.CHUNK_SIZE, f"saved state: chunk of {len(saved)} bytes")
    if len(saved) != ardour_e2e.CHUNK_SIZE:
        return
    number, stored, name = ardour_e2e.decode_chunk(saved)
    checks.expect(number == program, f"saved state: program number {number}, expected {program}")
    checks.expect(name.rstrip(b"\0").decode("latin-1") == chosen.group(2),
                  f"saved state: name field {name.rstrip(bytes(1))!r}, the preset's label "
                  f"{chosen.group(2)!r}")
    for index, value in ardour_e2e.EDITS:
        got = stored[ardour_e2e.stored_slot(index)]
        checks.expect(got == ardour_e2e.as_float32(value) and before[index] != got,
                      f"saved state: parameter {index} {before[index]!r} -> {got!r}, set "
                      f"{value!r}")

    changed = ardour_e2e.disguise_controllables(session_dir, "lv2")
    print(f"      {changed} saved control values disguised")
    ardour.lua("reload in a second process", os.path.join(LUA, "params.lua"),
               [session_dir, reload_path], E2E_SESSION_DIR=session_dir,
               E2E_SESSION_NAME=SESSION, E2E_VALUES_OUT=reload_path, E2E_PLUGIN_TYPE="LV2",
               E2E_WAIT_CYCLES=str(WAIT_CYCLES))
    again = state_chunk(session_dir)
    _, restored, _ = ardour_e2e.decode_chunk(again) if len(again) == len(saved) else (0, [], b"")
    wrong = [i for i in range(ardour_e2e.PARAM_COUNT)
             if len(restored) != len(stored)
             or restored[ardour_e2e.stored_slot(i)] != stored[ardour_e2e.stored_slot(i)]]
    checks.expect(not wrong, f"after the reload all {ardour_e2e.PARAM_COUNT} values in the "
                             f"state saved again equal the saved ones (differing: {wrong[:8]})")
    checks.expect(again == saved, "the state saved after the reload is the saved chunk, byte for "
                                  "byte")


def run(args, checks):
    work, lv2 = prepare(args)
    ardour = ardour_run.Ardour(work, os.path.join(work, "vst", "none.so"),
                               OMBREXA_FIXED_CLOCK=ardour_e2e.FIXED_CLOCK,
                               LV2_PATH=lv2 + ":/usr/lib/lv2")
    checks.ardour = ardour
    session_dir, preset = ardour_e2e.make_session(ardour, work, PLUGIN_NAME,
                                                  E2E_PLUGIN_TYPE="LV2")
    out = os.path.join(work, f"ardour_lv2_{EXPORT['block']}.wav")
    rate, channels = ardour_e2e.export_session(ardour, session_dir, preset, work, EXPORT, out)
    ardour_e2e.check_sound(checks, f"Ardour LV2, {EXPORT['label']}", channels, rate)
    ardour_e2e.compare(checks, args, work, EXPORT, channels)

    check_state(checks, ardour, session_dir, work)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bundle", required=True, help="the built OmbrexaI.lv2 folder")
    parser.add_argument("--plugin", required=True, help="the built VST 2.4 OmbrexaI.so")
    parser.add_argument("--render", required=True, help="the built ombrexa-render")
    parser.add_argument("--work", required=True, help="folder for sessions and renders")
    args = parser.parse_args()
    return ardour_e2e.run_checks(run, args, (args.bundle, args.plugin, args.render))

if __name__ == "__main__":
    sys.exit(main())
