#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

Each seed is a short, meaningful session in the target's input format (see the comment at the
top of each *_fuzz.cpp): a real saved chunk, a chord with its note-offs, controller 123, a sweep
of every parameter. The fuzzer mutates from these; keep them few and small. The same folders
also hold the minimized corpus of the hour-long runs (files named by their SHA-1), which this
script leaves alone.
Usage: fuzz/make_seeds.py
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def write(target, name, data):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(bytes(data))


def u16(v):
    return list(struct.pack("<H", v))


def i32(v):
    return list(struct.pack("<i", v))


# Chunk target: a control byte, then the chunk bytes.
def chunk_seeds():
    saved = (ROOT / "tests" / "fixtures" / "saved-sound.chunk").read_bytes()
    write("chunk", "saved-sound", [0x00] + list(saved))
    damaged = bytearray(saved)
    damaged[0:4] = struct.pack("<i", -1)  # a program number outside the bank
    for slot in (0, 18, 20, 72, 96):      # NaN, infinity, huge, tiny, negative
        value = [float("nan"), float("inf"), 1e300, 5e-324, -2.0][(slot // 18) % 5]
        damaged[8 + 8 * slot:16 + 8 * slot] = struct.pack("<d", value)
    write("chunk", "damaged-values", [0x00] + list(damaged))
    write("chunk", "short-padded", [0x01, 7, 0, 0, 0])  # program 7, zeros to 816 bytes
    write("chunk", "one-byte-long", [0x00] + list(saved) + [0])


# Events target: operations, each an opcode byte and its operands.
def time_playing(tempo_milli):
    # op 0, playing, sample position 0, ppq 0, tempo as u32 / 1000, no extra flags
    return [0, 1, 4, 4, 100] + i32(tempo_milli) + i32(0)


def event_list(messages):
    out = [1, len(messages)]
    for delta, status, d1, d2 in messages:
        out += [0, delta, 0, status, d1, d2]  # MIDI, declared size, small offset
    return out + [0]  # numEvents as sent


def render(frames):
    return [3] + u16(frames)


def events_seeds():
    chord = [(0, 0x90, 60, 100), (10, 0x90, 64, 90), (20, 0x90, 67, 80)]
    releases = [(0, 0x80, 60, 0), (5, 0x80, 64, 0), (9, 0x90, 67, 0)]
    write("events", "chord-and-releases",
          time_playing(120000) + event_list(chord) + render(512) + render(1)
          + event_list(releases) + render(4096) + render(0))
    write("events", "controller-123",
          event_list(chord + [(40, 0x90, 72, 127)]) + render(256)
          + event_list([(3, 0xB0, 123, 0)]) + render(1024)
          + event_list([(0, 0x91, 50, 64), (1, 0xB5, 126, 0)]) + render(2048))
    # Other event types, a null entry, the old accumulating render and a rate change.
    odd = [1, 3, 220, 0, 0, 0xF0, 0x7E, 0x00, 255, 0, 0, 0, 0, 0, 0, 0, 0x90, 48, 70, 0]
    write("events", "odd-events-and-rates",
          odd + [5] + u16(300) + [0] + [6, 1 | 2 | 4 | 16, 5] + event_list(chord)
          + render(8192) + [0, 2, 4, 4, 100] + i32(90000) + i32(0) + render(777))


# Parameters target: operations, each an opcode byte and its operands.
def set_param(index, raw16):
    return [0, index, 100] + u16(raw16)  # a value of raw16 / 65535


def set_special(index, choice):
    return [1, index, choice]  # one of the special floats (NaN, infinities, denormals...)


def parameters_seeds():
    note_on = [10, 0, 60, 100, 0]
    sweep = note_on[:]
    for index in range(97):
        sweep += set_param(index, (index * 677) % 65536) + [3, index]
    write("parameters", "sweep", sweep + [8] + u16(2048) + [11, 0, 5])
    specials = note_on[:]
    for choice in range(28):
        index = (choice * 37) % 97
        specials += set_special(index, choice) + [9] + u16(64)
    write("parameters", "special-values", specials + [3, 96])
    write("parameters", "programs-drift-randomize",
          [4, 12] + note_on + [6, 1] + [8] + u16(4096) + [7, 3] + [8] + u16(128)
          + [5] + list(b"A name of 24 characters!") + [0] + [4, 135] + [7, 1] + [9] + u16(600)
          + [10, 200, 60, 0, 0] + [9] + u16(8192))


# Dispatcher target: opcode, index, value, float, then a text buffer (or none).
def call(opcode, index=0, value=0, text=None):
    out = [opcode, 0, index + 20, value, 8]  # the float is 0
    if text is None:
        return out + [0]
    return out + [40 + len(text)] + list(text)  # a buffer holding the text


def dispatcher_seeds():
    scan = (call(0) + call(58) + call(35) + call(51, text=b"receiveVstEvents")
            + call(51, text=b"sendVstMidiEvent") + call(45, text=b"") + call(47, text=b"")
            + call(48, text=b"") + call(49) + call(34, 0, text=b"") + call(34, 1, text=b"")
            + call(34, 2, text=b"") + call(33, 0, text=b"") + call(29, 5, text=b"")
            + call(78) + call(79) + call(26, 3) + call(52) + call(12, 0, 1) + [240] + u16(512)
            + [60] + call(12, 0, 0))
    write("dispatcher", "scanner", scan)
    write("dispatcher", "program-and-texts",
          call(2, 0, 17) + call(5, text=b"") + call(4, text=b"renamed") + call(7, 36, text=b"")
          + call(6, 1, text=b"") + call(8, 96, text=b"") + call(27, 3, text=b"0.25")
          + call(3) + call(10, 0, 0) + call(11, 0, 64) + [240] + u16(1024) + [64])


def lv2_cycle(frames, how):
    return [5] + u16(frames) + [how]


def lv2_seeds():
    note_on = lambda at, key: [0, at, 3, 0x90, key, 100]  # noqa: E731
    note_off = lambda at, key: [0, at, 3, 0x80, key, 0]  # noqa: E731
    write("lv2", "program-and-notes",
          [3, 0, 4, 77] + note_on(0, 57) + note_on(10, 64) + lv2_cycle(512, 5)
          + note_off(0, 57) + note_off(3, 64) + lv2_cycle(512, 5) + lv2_cycle(2048, 5))
    # Randomize everything, the drift on, a refresh, into a notify buffer of 600 bytes.
    write("lv2", "ui-commands-small-notify",
          [3, 0, 2, 3, 3, 0, 1, 1, 3, 0, 3, 0] + lv2_cycle(256, 4) * 4)
    # A Value message, a port change, a stray atom and a state of the wrong size.
    write("lv2", "odd-input",
          [2, 0, 0, 0] + [6, 36, 0] + [4, 0, 0, 8] + list(range(8)) + note_on(250, 60)
          + lv2_cycle(64, 0x85) + [7, 255] + u16(100) + [0] + lv2_cycle(64, 1))


chunk_seeds()
dispatcher_seeds()
events_seeds()
parameters_seeds()
lv2_seeds()
