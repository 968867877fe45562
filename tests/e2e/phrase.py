"""The fixed phrase of the end-to-end test, and Standard MIDI Files of it.

Times are ticks at 1920 per beat, 120 bpm: one tick is 12.5 frames at 48 kHz, and every event
sits on an even tick, so it falls on a whole frame in Ardour (whose beat resolution is 1920
per beat) and in our own host alike.
"""
import struct

TICKS_PER_BEAT = 1920
BPM = 120.0
SAMPLE_RATE = 48000
FRAMES_PER_TICK = SAMPLE_RATE * 60.0 / BPM / TICKS_PER_BEAT  # 12.5

# (note-on tick, note-off tick, MIDI notes, velocity). Two single notes with silence after
# each, a three-note chord, then a low note that a high one joins while it sounds. Every
# note-on but the joining one follows silence, so its onset can be measured on its own. The
# chord's frame, 108800 = 256 + 106 * 1024, starts one of ardour7-export's blocks: the
# instrument delays a chord whose note-ons come later in a block (their offsets add up).
NOTES = [
    (0, 1920, (60,), 100),
    (3840, 5760, (64,), 90),
    (8704, 12480, (55, 60, 67), 80),
    (13824, 17280, (48,), 100),
    (15360, 17280, (76,), 70),
]

LENGTH_SECONDS = 5.0
LENGTH_FRAMES = int(LENGTH_SECONDS * SAMPLE_RATE)


def frame_of_tick(tick):
    return round(tick * FRAMES_PER_TICK)


def events():
    """(tick, status, note, velocity) in time order, note-offs first at equal times."""
    out = []
    for on, off, notes, velocity in NOTES:
        for note in notes:
            out.append((on, 0x90, note, velocity))
            out.append((off, 0x80, note, 64))
    out.sort(key=lambda e: (e[0], e[1] != 0x80, e[2]))
    return out


def onsets():
    """(note-on frame, note-off frame, notes, whether the note-on follows silence)."""
    groups = []
    for on, off, notes, _ in NOTES:
        sounding = any(o < on < f for o, f, _, _ in NOTES)
        groups.append((frame_of_tick(on), frame_of_tick(off), notes, not sounding))
    return groups


def note_on_frames():
    """The frame of every single note-on, a chord's notes each on their own."""
    return [frame_of_tick(on) for on, _, notes, _ in NOTES for _ in notes]


def last_note_off_frame():
    return max(frame_of_tick(off) for _, off, _, _ in NOTES)


def _variable_length(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(groups))


def _smf(division, timed):
    """Format 0 file: tempo, 4/4, then (time, status, note, velocity) on channel 1."""
    track = bytearray()
    track += b"\x00\xff\x51\x03" + round(60_000_000 / BPM).to_bytes(3, "big")
    track += b"\x00\xff\x58\x04\x04\x02\x18\x08"
    now = 0
    for time, status, note, velocity in timed:
        track += _variable_length(time - now) + bytes((status, note, velocity))
        now = time
    track += b"\x00\xff\x2f\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, division)
    return header + b"MTrk" + struct.pack(">I", len(track)) + bytes(track)


def write_smf(path):
    """The phrase as Ardour gets it."""
    with open(path, "wb") as f:
        f.write(_smf(TICKS_PER_BEAT, events()))


def write_frame_smf(path, lead_frames):
    """The phrase for our own host: one tick per frame (24000 per beat at 120 bpm and
    48 kHz), every event `lead_frames` later than in the phrase. Rendered in blocks of B
    from frame 0, with its first `lead_frames` frames dropped, it has met every event at the
    same place in a block as a host whose first block was B - `lead_frames` frames long."""
    per_beat = round(SAMPLE_RATE * 60.0 / BPM)
    timed = [(frame_of_tick(t) + lead_frames, s, n, v) for t, s, n, v in events()]
    with open(path, "wb") as f:
        f.write(_smf(per_beat, timed))


def sounding_frequency(note):
    """The instrument's tuning with its octave control centred: note 81 sounds at 440 Hz."""
    return 440.0 * 2.0 ** ((note - 81) / 12.0)
