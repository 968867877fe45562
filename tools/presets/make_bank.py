#!/usr/bin/env python3
"""The factory sounds of Ombrexa I, as a patch sheet, and the writer of core/factory_bank.cpp.

Every sound is a base patch of its category plus the few settings that make it what it is.
Settings are written in the units a sound designer thinks in (seconds, hertz, semitones, cents,
tempo divisions, shape names, wavetable numbers w000..w199) and turned into the parameter
values 0..1 that the instrument stores. Every value is rounded to a 32-bit float, because every
value reaches the instrument through a float.

Python 3 standard library only, deterministic.

    python3 tools/presets/make_bank.py [--root REPOSITORY] [--check] [--list]

--check builds the bank in memory and fails if the committed file differs; --list prints the
program numbers with their names and wavetables.
"""

import argparse
import math
import os
import struct
import sys

# ---------------------------------------------------------------------------------------------
# The parameters of one oscillator half, in index order (parameter 48 * half + k), with the
# "init" values. "MIX Mod" (index 96) follows the two halves.

HALF_KEYS = [
    ("fre", 0.0), ("oct", 0.5), ("fin", 0.5), ("lvl", 0.5),
    ("del", 0.0001), ("att", 0.0001), ("dec", 1.0), ("sus", 1.0), ("rel", 0.2),
    ("pat", 0.0),
    ("s1", 0.0095), ("s2", 0.007), ("s3", 0.007), ("s4", 0.007),
    ("s5", 0.007), ("s6", 0.007), ("s7", 0.007), ("s8", 0.007),
    ("spd", 0.0), ("snc", 0.0), ("png", 0.0), ("rtg", 1.0),
    ("mfwav", 0.0), ("mfspd", 0.0), ("mfscl", 0.0),
    ("mmrat", 0.0), ("mmwav", 0.0), ("mmscl", 0.0),
    ("mfsnc", 0.0), ("mfrtg", 0.0),
    ("meact", 0.0), ("medel", 0.0001), ("meatt", 0.0001), ("medec", 1.0), ("mesus", 1.0),
    ("merel", 0.2),
    ("cut", 1.0), ("vel", 0.0), ("fmlfo", 0.0), ("fmscl", 0.0), ("fmrtg", 0.0), ("fmsnc", 0.0),
    ("feact", 0.0), ("fedel", 0.0001), ("featt", 0.0001), ("fedec", 1.0), ("fesus", 1.0),
    ("ferel", 0.2),
]
assert len(HALF_KEYS) == 48
KEY_INDEX = {key: k for k, (key, _) in enumerate(HALF_KEYS)}
INIT_HALF = {key: value for key, value in HALF_KEYS}
STEP_KEYS = ["s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"]

GROUPS = [("BAS", 24), ("DRM", 8), ("FX", 38), ("LED", 8), ("PAD", 13), ("SEQ", 24), ("SYN", 13)]
NAME_LIMIT = 23  # characters; the 24-byte name cell keeps its terminating zero

SAMPLE_RATE = 44100.0  # the rate the step and time conversions below are worked out for


def f32(x):
    """The value as the float it becomes on its way into the instrument."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


# ---------------------------------------------------------------------------------------------
# Units. Each turns a designer's figure into the stored value that plays it.

TIME_EXPONENT = 1.95716  # stage length = value ** 1.95716 * scale seconds


def _stage(seconds, scale):
    return min(1.0, (seconds / scale) ** (1.0 / TIME_EXPONENT)) if seconds > 0 else 0.0


def attack(seconds):   # shortest 3.7 ms, longest 5 s
    return _stage(seconds, 5.0)


def decay(seconds):    # shortest 0.7 ms, longest 1 s
    return _stage(seconds, 1.0)


def release(seconds):  # shortest 0.6 ms, longest 5 s
    return _stage(seconds, 5.0)


def delay(seconds):    # longest 1 s
    return _stage(seconds, 1.0)


def semis(s):
    """Transposition by s semitones (-24..24): the octave value v with trunc(48 v - 24) = s."""
    if s == 0:
        return 0.5
    if abs(s) == 24:  # the ends of the range
        return 1.0 if s > 0 else 0.0
    return (s + 24.5) / 48.0 if s > 0 else (s + 23.5) / 48.0


def cents(c):
    """Fine tuning: the value moves linearly toward the next semitone, 100 cents at 0 or 1."""
    return 0.5 + c / 200.0


def fixed(hz):
    """Fixed-frequency mode: (octave, fine) values giving 10000 octave + 500 fine hertz."""
    if hz < 500.0:
        return 0.0, hz / 500.0
    return hz / 10000.0, 0.0


FILTER_TOP_HZ = 21874.0  # a cutoff value of 1 lies near 21.9 kHz, and the scale is linear


def hz(cutoff_hz):
    return min(1.0, cutoff_hz / FILTER_TOP_HZ)


def step_time(seconds):
    """Free-running morph: each step lasts 65536 / (250 speed) samples."""
    return 65536.0 / (250.0 * SAMPLE_RATE * seconds)


# Tempo divisions of the morph pattern (trunc(8 v)) and of the low-frequency oscillators
# (trunc(7 v)); each value sits inside its division, away from the edges.
PATTERN_DIVISIONS = {"16/1": 0.05, "8/1": 0.15, "4/1": 0.3, "2/1": 0.4, "1/1": 0.55,
                     "1/2": 0.65, "1/4": 0.8, "1/8": 0.9, "1/16": 1.0}
LFO_DIVISIONS = {"4/1": 0.05, "2/1": 0.2, "1/1": 0.35, "1/2": 0.5, "1/4": 0.65, "1/8": 0.8,
                 "1/16": 0.9, "1/32": 1.0}
LFO_SHAPES = {"none": 0.0, "sine": 0.2, "enis": 0.3, "tri": 0.45, "sawu": 0.6, "sawd": 0.75,
              "puls": 0.9, "nois": 1.0}


def mod_hz(rate_hz):
    """The pitch oscillator's free rate: 20 v cycles per second."""
    return rate_hz / 20.0


def depth(semitones):
    """Pitch modulation depth in semitone steps: 12 v at full swing."""
    return semitones / 12.0


def filter_lfo_hz(rate_hz):
    """The filter oscillator's free rate: 16 (7.38905^v - 1) 0.158 cycles per second."""
    return math.log(rate_hz / (16.0 * 0.158) + 1.0) / math.log(7.38905)


# Oscillator shapes by name; a number is wavetable w (0..199), choice w + 8.
SHAPES = {"sine": 1, "enis": 2, "tri": 3, "saw": 4, "sawd": 5, "puls": 6, "nois": 7}
CHOICES = 208


def shape_value(token):
    choice = SHAPES[token] if isinstance(token, str) else token + 8
    assert 1 <= choice < CHOICES, token
    value = f32(min(1.0, (choice + 0.5) / (CHOICES - 1)))  # the last choice is 1.0 itself
    # The instrument picks trunc(207 v) in double; the middle of the choice's interval survives
    # the rounding to float, but check it all the same.
    assert math.trunc((CHOICES - 1) * value) == choice, token
    return value


# ---------------------------------------------------------------------------------------------
# Patches


def H(**settings):
    """Settings of one half (or of both); `w` lists the pattern's steps, at most eight."""
    return settings


def expand(settings):
    """Designer settings to stored keys."""
    out = {}
    for key, value in settings.items():
        if key == "w":
            assert 1 <= len(value) <= 8, value
            for i, step in enumerate(STEP_KEYS):
                out[step] = shape_value(value[i]) if i < len(value) else 0.0
        elif key == "fixed":
            out["fre"] = 1.0
            out["oct"], out["fin"] = fixed(value)
        elif key == "dly":  # "del" is a Python keyword
            out["del"] = value
        elif key == "transpose":
            out["oct"] = semis(value)
        elif key == "detune":
            out["fin"] = cents(value)
        elif key == "mfwav" or key == "mmwav":
            out[key] = LFO_SHAPES[value]
        elif key == "sync":  # the morph follows the host tempo, one step per division
            out["snc"] = 1.0
            out["spd"] = PATTERN_DIVISIONS[value]
        elif key == "mfdiv":
            out["mfsnc"] = 1.0
            out["mfspd"] = LFO_DIVISIONS[value]
        elif key == "fmdiv":
            out["fmsnc"] = 1.0
            out["fmlfo"] = LFO_DIVISIONS[value]
        else:
            assert key in KEY_INDEX, key
            out[key] = value
    return out


class Program:
    def __init__(self, prefix, title, halves, mix):
        self.prefix = prefix
        self.title = title
        self.halves = halves
        self.mix = mix

    @property
    def name(self):
        return self.prefix + " " + self.title

    def values(self):
        row = []
        for half in self.halves:
            for key, _ in HALF_KEYS:
                row.append(f32(half[key]))
        row.append(f32(self.mix))
        return row

    def wavetables(self):
        used = set()
        for half in self.halves:
            if half["lvl"] == 0.0:
                continue
            for step in STEP_KEYS:
                choice = math.trunc(207 * f32(half[step]))
                if half[step] < 0.005:
                    break
                if choice >= 8:
                    used.add(choice - 8)
        return used


def patch(prefix, title, base, both=None, o1=None, o2=None, mix=0.0):
    """A program: the category's base, then settings for both halves, then per half."""
    halves = []
    for own in (o1, o2):
        half = dict(INIT_HALF)
        for layer in (base, both, own):
            if layer:
                half.update(expand(layer))
        halves.append(half)
    return Program(prefix, title, halves, mix)


# Mix modes.
ADD, SUB, INV, RING = 0.0, 1.0, 2.0, 3.0

# ---------------------------------------------------------------------------------------------
# BAS: low and punchy. A plucked filter envelope over a sustained body; the second half often a
# sub or a fifth layer. Played around notes 36..52 (33..82 Hz).

BAS = H(lvl=0.8, att=0.0, dec=decay(0.35), sus=0.65, rel=release(0.12), rtg=1.0,
        cut=hz(1400), feact=1.0, featt=0.0, fedec=decay(0.22), fesus=0.3, ferel=release(0.1))


def bas(title, both=None, o1=None, o2=None, mix=ADD):
    return patch("BAS", title, BAS, both, o1, o2, mix)


BASSES = [
    bas("Acid Squelch", H(cut=hz(700), fedec=decay(0.16), fesus=0.08),
        o1=H(w=[21], lvl=1.0), o2=H(w=[13], transpose=-12, lvl=0.5)),
    bas("Analog Drive", H(cut=hz(1800)),
        o1=H(w=[28], detune=-6), o2=H(w=[5], detune=6)),
    bas("Bell Sub", H(cut=hz(5000), feact=0.0),
        o1=H(w=["sine"], transpose=-12, lvl=0.9),
        o2=H(w=[50], transpose=12, lvl=0.6, dec=decay(0.25), sus=0.0)),
    bas("Bit Crusher", H(cut=hz(3000)),
        o1=H(w=[15]), o2=H(w=[177], transpose=-12, lvl=0.6)),
    bas("Deep Sub", H(cut=hz(450), fesus=0.6, dec=decay(0.6), sus=0.8),
        o1=H(w=[187], lvl=1.0), o2=H(w=["sine"], transpose=-12, lvl=0.7)),
    bas("Dirty Fold", H(cut=hz(2200)),
        o1=H(w=[31, 104, 88, 120, 91], spd=step_time(0.35), png=1.0),
        o2=H(w=["sine"], transpose=-12, lvl=0.7, feact=0.0)),
    bas("Drawbar Foot", H(feact=0.0, cut=hz(3500), sus=0.9, dec=decay(0.2)),
        o1=H(w=[98]), o2=H(w=[99], transpose=-12, lvl=0.5)),
    bas("FM Slap", H(dec=decay(0.2), sus=0.25, cut=hz(2500), fedec=decay(0.1)),
        o1=H(w=[10]), o2=H(w=[119], transpose=12, lvl=0.4)),
    bas("Formant Growl", H(cut=hz(1600)),
        o1=H(w=[51, 55, 0], spd=step_time(0.18), png=1.0, lvl=1.0),
        o2=H(w=[146], transpose=-12, lvl=0.5)),
    bas("Hollow Pluck", H(dec=decay(0.5), sus=0.0, rel=release(0.2), fedec=decay(0.3)),
        o1=H(w=[151], lvl=1.0), o2=H(w=[165], transpose=12, lvl=0.5)),
    bas("Kick Bass", H(mfwav="puls", mfspd=mod_hz(0.02), mfrtg=1.0, mfscl=depth(9),
                       meact=1.0, meatt=0.0, medec=decay(0.06), mesus=0.0, merel=0.0),
        o1=H(w=["sine"], lvl=1.0, feact=0.0), o2=H(w=[13], lvl=0.5)),
    bas("Mono Saw", None, o1=H(w=[144], detune=-7), o2=H(w=[48], detune=7)),
    bas("Muted Pick", H(dec=decay(0.15), sus=0.0, rel=release(0.06), cut=hz(2000)),
        o1=H(w=[162], lvl=1.0), o2=H(w=[23], lvl=0.7)),
    bas("Octave Punch", None, o1=H(w=[161]), o2=H(w=[105], transpose=12, lvl=0.6)),
    bas("PD Rubber", H(cut=hz(1800)),
        o1=H(w=[137, 147, 148], spd=step_time(0.2), png=1.0), o2=H(w=[191], transpose=-12)),
    bas("Pulse Width", H(cut=hz(1300)),
        o1=H(w=[8, 44, 71, 12], spd=step_time(0.25), png=1.0),
        o2=H(w=[178], transpose=-12, lvl=0.6)),
    bas("Reese Detune", H(cut=hz(900), fesus=0.7, dec=decay(0.8), sus=0.9, rel=release(0.2)),
        o1=H(w=[22], detune=-12, lvl=1.0), o2=H(w=[21], detune=12, lvl=1.0), mix=SUB),
    bas("Rubber Drop", H(mfwav="puls", mfspd=mod_hz(0.02), mfrtg=1.0, mfscl=depth(4),
                         meact=1.0, meatt=0.0, medec=decay(0.12), mesus=0.0, cut=hz(1100)),
        o1=H(w=[79], lvl=1.0), o2=H(w=[93], transpose=-12, lvl=0.6)),
    bas("Sync Sweep", H(cut=hz(2400)),
        o1=H(w=[180, 29, 158, 124, 102], spd=step_time(0.07), lvl=0.9),
        o2=H(w=["tri"], transpose=-12, lvl=0.6, feact=0.0)),
    bas("Tape Round", H(cut=hz(1000), fesus=0.5),
        o1=H(w=[125], lvl=1.0), o2=H(w=[163], detune=9)),
    bas("Thumb Funk", H(dec=decay(0.25), sus=0.4, feact=0.0, vel=hz(4000)),
        o1=H(w=[108]), o2=H(w=[30], transpose=12, lvl=0.5)),
    bas("Tri Sub", H(cut=hz(3000), feact=0.0),
        o1=H(w=["tri"], lvl=0.7), o2=H(w=[25], transpose=-12, lvl=0.8)),
    bas("Vowel Bass", H(cut=hz(1800)),
        o1=H(w=[87, 146, 51, 55], spd=step_time(0.3), png=1.0, lvl=1.0),
        o2=H(w=["sine"], transpose=-12, lvl=0.6)),
    bas("Wobble Sync", H(cut=hz(900), feact=0.0, sus=0.9, fmdiv="1/4", fmscl=0.9, fmrtg=1.0),
        o1=H(w=[22, 34], spd=step_time(0.5), lvl=1.0), o2=H(w=[34], transpose=-12, lvl=0.6)),
]

# ---------------------------------------------------------------------------------------------
# DRM: fixed-frequency voices with short envelopes that fall to nothing while the key is held.
# Noise is the noise shape read slowly (a few hertz), so that its table never repeats audibly
# inside a hit. A pitch drop is a held pulse (retriggered, nearly still) through a fast
# modulation envelope.

DRM = H(lvl=0.9, att=0.0, sus=0.0, rel=release(0.05), rtg=1.0, feact=0.0)
DROP = H(mfwav="puls", mfspd=mod_hz(0.02), mfrtg=1.0, meact=1.0, meatt=0.0, mesus=0.0,
         merel=0.0)


def drm(title, both=None, o1=None, o2=None, mix=ADD):
    return patch("DRM", title, DRM, both, o1, o2, mix)


DRUMS = [
    drm("Clap Noise", H(w=["nois"], fixed=7.0, dec=decay(0.12), cut=hz(1800)),
        o1=H(lvl=1.0), o2=H(dly=delay(0.014), dec=decay(0.2), lvl=0.9)),
    drm("Cowbell", H(w=[13], dec=decay(0.3), cut=hz(3500), lvl=1.0),
        o1=H(fixed=587.0), o2=H(fixed=845.0)),
    drm("Hat Closed", H(dec=decay(0.04)),
        o1=H(w=["nois"], fixed=6.0, lvl=1.0), o2=H(w=[117], fixed=3100.0, lvl=0.4)),
    drm("Hat Open", H(dec=decay(0.5), rel=release(0.25)),
        o1=H(w=["nois"], fixed=5.0, lvl=1.0), o2=H(w=[166], fixed=2900.0, lvl=0.25)),
    drm("Kick Deep", DROP,
        o1=H(w=["sine"], fixed=46.0, dec=decay(0.5), lvl=1.0, mfscl=depth(12),
             medec=decay(0.07)),
        o2=H(w=[117], fixed=55.0, dec=decay(0.025), lvl=0.5)),
    drm("Kick Punch", DROP,
        o1=H(w=["tri"], fixed=58.0, dec=decay(0.3), lvl=1.0, mfscl=depth(12),
             medec=decay(0.04)),
        o2=H(w=[23], fixed=116.0, dec=decay(0.05), lvl=0.6)),
    drm("Snare Tight", None,
        o1=H(w=["tri"], fixed=185.0, dec=decay(0.09), lvl=0.9, **DROP, mfscl=depth(3),
             medec=decay(0.03)),
        o2=H(w=["nois"], fixed=7.0, dec=decay(0.2), cut=hz(6000), lvl=1.0)),
    drm("Tom Metal", DROP,
        o1=H(w=["sine"], fixed=110.0, dec=decay(0.45), lvl=1.0, mfscl=depth(6),
             medec=decay(0.15)),
        o2=H(w=[50], fixed=232.0, dec=decay(0.2), lvl=0.5, cut=hz(2500))),
]

# ---------------------------------------------------------------------------------------------
# FX: textures, motion and noise. Long notes: the sound develops while the key is held.

FX = H(lvl=0.8, att=attack(0.05), dec=decay(1.0), sus=1.0, rel=release(1.0), rtg=1.0)


def fx(title, both=None, o1=None, o2=None, mix=ADD):
    return patch("FX", title, FX, both, o1, o2, mix)


EFFECTS = [
    fx("Alarm Pulse", H(mfwav="puls", mfdiv="1/8", mfscl=depth(5), cut=hz(3000)),
       o1=H(w=[13]), o2=H(w=[11], detune=20, lvl=0.5)),
    fx("Alien Choir", H(mfwav="sine", mfspd=mod_hz(6.0), mfscl=depth(1.2), rel=release(2.0)),
       o1=H(w=[122, 74, 126, 53], spd=step_time(0.7), png=1.0),
       o2=H(w=[197, 68], spd=step_time(1.1), png=1.0, transpose=12, lvl=0.5)),
    fx("Bit Storm", H(mfwav="nois", mfspd=mod_hz(8.0), mfscl=depth(3)),
       o1=H(w=[24, 40, 42, 82, 166], spd=step_time(0.03)),
       o2=H(w=[49, 97], spd=step_time(0.05), transpose=7, lvl=0.5)),
    fx("Broken Radio", H(cut=hz(2600), fmlfo=filter_lfo_hz(0.4), fmscl=0.7),
       o1=H(w=["nois"], fixed=3.0, lvl=0.35),
       o2=H(w=[74, 37], spd=step_time(0.2), mfwav="nois", mfspd=mod_hz(5.0), mfscl=depth(2),
            lvl=0.9)),
    fx("Bubble Drops", H(mfwav="sawd", mfspd=mod_hz(5.0), mfscl=depth(6), cut=hz(4000)),
       o1=H(w=[187], transpose=12), o2=H(w=[79], transpose=19, lvl=0.4, mfspd=mod_hz(3.0))),
    fx("Cave Drips", H(mfwav="nois", mfspd=mod_hz(3.0), mfscl=depth(6), transpose=12,
                       fmlfo=filter_lfo_hz(0.3), fmscl=0.5, cut=hz(2500)),
       o1=H(w=["sine"]), o2=H(w=[169], lvl=0.5, mfspd=mod_hz(2.0))),
    fx("Chaos Engine", H(mfwav="sine", mfspd=mod_hz(4.0), mfscl=depth(5), mmrat=0.7,
                         mmwav="tri", mmscl=1.0),
       o1=H(w=[62, 94, 183], spd=step_time(0.4), png=1.0),
       o2=H(w=[132, 39, 103], spd=step_time(0.55), lvl=0.5)),
    fx("Cosmic Ring", H(lvl=1.0, rel=release(2.0)),
       o1=H(w=["sine"]), o2=H(w=[19], transpose=7, mfwav="sine", mfspd=mod_hz(0.2),
                             mfscl=depth(0.3)), mix=RING),
    fx("Crystal Shards", H(transpose=12, mfwav="nois", mfspd=mod_hz(12.0), mfscl=depth(2)),
       o1=H(w=[54, 58, 107], spd=step_time(0.08)), o2=H(w=[193], transpose=24, lvl=0.4)),
    fx("Data Stream", H(mfwav="puls", mfdiv="1/16", mfscl=depth(4)),
       o1=H(w=[64, 101, 45, 131], sync="1/16"), o2=H(w=[75], transpose=-12, lvl=0.5)),
    fx("Deep Space", H(transpose=-12, att=attack(1.0), rel=release(3.0),
                       cut=hz(1500), fmlfo=filter_lfo_hz(0.1), fmscl=0.8),
       o1=H(w=[92, 170, 56], spd=step_time(2.0), png=1.0),
       o2=H(w=[84], detune=8, lvl=0.6)),
    fx("Digital Rain", H(transpose=12, mfwav="nois", mfspd=mod_hz(16.0), mfscl=depth(1.5)),
       o1=H(w=[153, 15, 177, 97], spd=step_time(0.05)), o2=H(w=[77], lvl=0.4)),
    fx("Dive Bomb", H(mfwav="sawd", mfspd=mod_hz(0.25), mfrtg=1.0, mfscl=depth(12),
                      cut=hz(5000)),
       o1=H(w=[22], transpose=12), o2=H(w=[26], transpose=12, detune=15, lvl=0.5)),
    fx("Engine Hum", H(fixed=55.0, cut=hz(1200), fmlfo=filter_lfo_hz(2.5), fmscl=0.4),
       o1=H(w=[67, 185, 123], spd=step_time(0.5), png=1.0, lvl=1.0),
       o2=H(w=[72], fixed=55.6, lvl=0.8), mix=SUB),
    fx("Gated Noise", H(cut=hz(3000), fmdiv="1/16", fmscl=1.0, fmrtg=1.0),
       o1=H(w=["nois"], fixed=6.0, lvl=1.0), o2=H(w=[166], lvl=0.3)),
    fx("Ghost Whisper", H(cut=hz(2500), fmlfo=filter_lfo_hz(0.3), fmscl=0.8,
                          att=attack(0.5), rel=release(2.0)),
       o1=H(w=[74, 86], spd=step_time(0.9), png=1.0),
       o2=H(w=["nois"], fixed=4.0, lvl=0.3)),
    fx("Glitch Bend", H(mfwav="puls", mfspd=mod_hz(9.0), mfscl=depth(7), mmrat=0.3,
                        mmwav="nois", mmscl=0.8),
       o1=H(w=[166, 49], spd=step_time(0.06)), o2=H(w=[38], lvl=0.5)),
    fx("Grain Cloud", H(mfwav="nois", mfspd=mod_hz(20.0), mfscl=depth(0.6), att=attack(0.3)),
       o1=H(w=[16, 52, 128, 58, 107], spd=step_time(0.02), png=1.0),
       o2=H(w=[156, 184], spd=step_time(0.03), transpose=12, lvl=0.5)),
    fx("Helicopter", H(cut=hz(700), fmlfo=filter_lfo_hz(12.0), fmscl=1.0),
       o1=H(w=["nois"], fixed=18.0, lvl=1.0), o2=H(w=[81], fixed=36.0, lvl=0.6)),
    fx("Howling Wind", H(w=["nois"], att=attack(0.8), rel=release(2.5), lvl=1.0),
       o1=H(fixed=5.0, cut=hz(800), fmlfo=filter_lfo_hz(0.2), fmscl=0.9),
       o2=H(fixed=4.0, cut=hz(1600), fmlfo=filter_lfo_hz(0.13), fmscl=0.9)),
    fx("Laser Zap", H(mfwav="sawd", mfspd=mod_hz(12.0), mfrtg=1.0, mfscl=depth(12), meact=1.0,
                      meatt=0.0, medec=decay(0.3), mesus=0.1, transpose=12, dec=decay(0.4),
                      sus=0.2, rel=release(0.3)),
       o1=H(w=[13]), o2=H(w=[8], transpose=24, lvl=0.4)),
    fx("Metal Scrape", H(lvl=1.0, cut=hz(6000), fmlfo=filter_lfo_hz(0.8), fmscl=0.6),
       o1=H(w=[46]), o2=H(w=[107], detune=30, mfwav="tri", mfspd=mod_hz(0.7),
                         mfscl=depth(0.5)), mix=RING),
    fx("Modem Talk", H(mfwav="puls", mfdiv="1/16", mfscl=depth(3)),
       o1=H(w=[4, 138, 37], spd=step_time(0.04)), o2=H(w=[168], transpose=12, lvl=0.4)),
    fx("Morph Drone", H(transpose=-12, att=attack(0.6), rel=release(2.0), cut=hz(4000)),
       o1=H(w=[9, 43, 83, 85, 90, 140, 156, 184], spd=step_time(1.2), png=1.0),
       o2=H(w=[46, 107, 54, 58], spd=step_time(1.7), png=1.0, detune=6, lvl=0.6)),
    fx("Noise Riser", H(att=attack(3.0), feact=1.0, featt=attack(3.5), fesus=1.0,
                        cut=hz(12000), rel=release(0.8)),
       o1=H(w=["nois"], fixed=6.0, lvl=0.8),
       o2=H(w=[22], mfwav="sawu", mfspd=mod_hz(0.15), mfrtg=1.0, mfscl=depth(12), lvl=0.5)),
    fx("Organ Ghost", H(mfwav="sine", mfspd=mod_hz(0.3), mfscl=depth(0.6),
                        fmlfo=filter_lfo_hz(0.5), fmscl=0.6, cut=hz(3000)),
       o1=H(w=[139, 141, 188], spd=step_time(0.4), png=1.0),
       o2=H(w=[143], transpose=12, lvl=0.5)),
    fx("Phaser Sweep", H(w=[21], lvl=1.0, cut=hz(7000)),
       o1=H(), o2=H(mfwav="tri", mfspd=mod_hz(0.1), mfscl=depth(0.25)), mix=SUB),
    fx("Radio Tuning", H(cut=hz(3500)),
       o1=H(w=[56, 109, 170], spd=step_time(0.15), mfwav="nois", mfspd=mod_hz(2.0),
            mfscl=depth(8)),
       o2=H(w=["nois"], fixed=2.5, lvl=0.3)),
    fx("Robot Voice", H(mfwav="puls", mfdiv="1/16", mfscl=depth(1)),
       o1=H(w=[0, 51, 87, 146, 55], spd=step_time(0.12)), o2=H(w=[126], transpose=-12,
                                                              lvl=0.5)),
    fx("Scanner Beam", H(mfwav="tri", mfspd=mod_hz(3.0), mfscl=depth(3),
                         fmlfo=filter_lfo_hz(1.5), fmscl=0.7, cut=hz(3000)),
       o1=H(w=[33, 61, 186], spd=step_time(0.25)), o2=H(w=[190], lvl=0.4)),
    fx("Siren Wail", H(mfwav="tri", mfspd=mod_hz(0.5), mfscl=depth(7), mfrtg=1.0,
                       transpose=12),
       o1=H(w=[60]), o2=H(w=["sine"], transpose=24, lvl=0.3)),
    fx("Solar Wind", H(att=attack(1.0), rel=release(3.0)),
       o1=H(w=["nois"], fixed=3.5, cut=hz(2000), fmlfo=filter_lfo_hz(0.15), fmscl=0.9),
       o2=H(w=[54, 58], spd=step_time(1.5), png=1.0, transpose=12, lvl=0.5)),
    fx("Sonar Ping", H(transpose=12, dec=decay(0.9), sus=0.0, rel=release(2.5)),
       o1=H(w=["sine"], lvl=1.0), o2=H(w=[121], transpose=12, lvl=0.3)),
    fx("Space Drone", H(att=attack(1.2), rel=release(3.0), cut=hz(1800)),
       o1=H(w=[20, 145, 196], spd=step_time(1.0), png=1.0, transpose=-24, lvl=1.0),
       o2=H(w=[35, 63], spd=step_time(1.4), transpose=-12, lvl=0.6)),
    fx("Static Field", H(cut=hz(5000), fmlfo=filter_lfo_hz(0.7), fmscl=0.5),
       o1=H(w=["nois"], fixed=1.0, lvl=0.7),
       o2=H(w=[166, 24], spd=step_time(0.01), lvl=0.3)),
    fx("Tape Warble", H(mfwav="sine", mfspd=mod_hz(0.8), mfscl=depth(0.4), mmrat=0.3,
                        mmwav="sine", mmscl=0.5, cut=hz(3000)),
       o1=H(w=[79, 60], spd=step_time(0.8), png=1.0), o2=H(w=[66], detune=-10, lvl=0.5)),
    fx("Underwater", H(cut=hz(500), fmlfo=filter_lfo_hz(0.4), fmscl=0.8),
       o1=H(w=[7, 70, 179, 115, 149], spd=step_time(0.5), png=1.0, lvl=1.0),
       o2=H(w=[155], transpose=-12, lvl=0.7)),
    fx("Warp Drive", H(mfwav="sawu", mfspd=mod_hz(0.5), mfscl=depth(9), cut=hz(5000)),
       o1=H(w=[102, 124], spd=step_time(0.1)), o2=H(w=[134], transpose=-12, lvl=0.5)),
]

# ---------------------------------------------------------------------------------------------
# LED: playable leads an octave up, a touch of filter envelope and a vibrato that fades in
# after the attack (the modulation envelope's delay and attack).

LED = H(transpose=12, lvl=0.8, att=0.0, dec=decay(0.5), sus=0.8, rel=release(0.25), rtg=1.0,
        mfwav="sine", mfspd=mod_hz(5.5), mfscl=depth(0.35), meact=1.0, medel=delay(0.25),
        meatt=attack(0.4), mesus=1.0, merel=release(0.3),
        cut=hz(5000), feact=1.0, featt=0.0, fedec=decay(0.4), fesus=0.6, ferel=release(0.3))


def led(title, both=None, o1=None, o2=None, mix=ADD):
    return patch("LED", title, LED, both, o1, o2, mix)


LEADS = [
    led("Brass Lead", H(featt=attack(0.06), fesus=0.8, cut=hz(4000)),
        o1=H(w=[21], detune=-5), o2=H(w=[22], detune=5)),
    led("Chip Lead", H(feact=0.0, cut=1.0, mfscl=depth(0.5)),
        o1=H(w=[11]), o2=H(w=[106], transpose=24, lvl=0.4)),
    led("Fifth Lead", H(cut=hz(3500)),
        o1=H(w=[144]), o2=H(w=[144], transpose=19, lvl=0.6)),
    led("Flute Lead", H(att=attack(0.06), feact=0.0, cut=hz(6000), mfscl=depth(0.25)),
        o1=H(w=[60], lvl=1.0), o2=H(w=["nois"], fixed=9.0, lvl=0.12, cut=hz(3000))),
    led("Formant Lead", None,
        o1=H(w=[53, 89, 152, 194], spd=step_time(0.3), png=1.0, lvl=1.0),
        o2=H(w=[96], transpose=12, lvl=0.4)),
    led("Square Lead", H(cut=hz(3000)),
        o1=H(w=[34], detune=-4), o2=H(w=[161], transpose=-12, detune=4, lvl=0.6)),
    led("Sync Lead", H(cut=hz(6000)),
        o1=H(w=[29, 33, 59, 61], spd=step_time(0.15), lvl=1.0), o2=H(w=[52], lvl=0.5)),
    led("Wild FM Lead", H(vel=hz(6000), feact=0.0),
        o1=H(w=[14, 65, 167, 76], spd=step_time(0.2), png=1.0), o2=H(w=[2], lvl=0.5)),
]

# ---------------------------------------------------------------------------------------------
# PAD: slow attack and long release, slow ping-pong morphs of different lengths in the two
# halves (so that they never line up), detuned halves, a slow filter drift.

PAD = H(lvl=0.5, att=attack(1.2), dec=decay(1.0), sus=0.85, rel=release(2.5), rtg=1.0,
        png=1.0, cut=hz(3500), fmlfo=filter_lfo_hz(0.15), fmscl=0.35)


def pad(title, w1, w2, both=None, t1=2.0, t2=3.1, o1=None, o2=None, mix=ADD):
    first = H(w=w1, spd=step_time(t1), detune=-6)
    second = H(w=w2, spd=step_time(t2), detune=6)
    first.update(o1 or {})
    second.update(o2 or {})
    return patch("PAD", title, PAD, both, first, second, mix)


PADS = [
    pad("Analog Strings", [21, 144, 48], [22, 140], H(cut=hz(3000))),
    pad("Choir Aahs", [122, 100, 53, 68], [197, 96, 194], H(cut=hz(4000))),
    pad("Cloud Nine", [19, 54, 58], [187, 79], H(att=attack(2.0)), o2=H(transpose=12)),
    pad("Dark Matter", [6, 73, 150, 130], [116, 118], H(cut=hz(1500), fmscl=0.6),
        o1=H(transpose=-12, lvl=0.7)),
    pad("Drawbar Haze", [17, 47, 57, 95], [111, 113, 129], H(att=attack(0.6), cut=hz(5000))),
    pad("Dream Glass", [54, 107, 46], [156, 184, 193], H(cut=hz(6000)),
        o2=H(transpose=12, lvl=0.35)),
    pad("Evolving Sync", [16, 52, 128, 84, 92], [133, 182], H(cut=hz(2500)), t1=1.5),
    pad("FM Glow", [108, 18, 136, 199, 30], [160, 132], H(cut=hz(4500)), t1=2.5, t2=3.7),
    pad("Hollow Winds", [151, 165, 25, 60], [193, 9], None,
        o2=H(transpose=12, lvl=0.35)),
    pad("Phase Shimmer", [110, 127, 157, 173, 3], [69, 27, 135], H(cut=hz(5000)), t1=1.2),
    pad("Soft Pulse Pad", [32, 154, 71, 178], [168, 164], H(cut=hz(2500))),
    pad("Vowel Drift", [0, 4, 37, 138, 89], [87, 146, 51], H(cut=hz(3000)), t1=1.6),
    pad("Warm Fold", [36, 195, 93, 192], [78, 80, 91], H(cut=hz(2000))),
]

# ---------------------------------------------------------------------------------------------
# SEQ: timbre sequences locked to the host tempo. The pattern restarts with each note and steps
# through its tables one division at a time, morphing from each into the next.

SEQ = H(lvl=0.7, att=0.0, dec=decay(0.5), sus=0.9, rel=release(0.3), rtg=1.0, sync="1/8",
        cut=hz(5000))


def seq(title, both=None, o1=None, o2=None, mix=ADD):
    return patch("SEQ", title, SEQ, both, o1, o2, mix)


SEQUENCES = [
    seq("Acid Steps", H(sync="1/16", cut=hz(1500), fmdiv="1/4", fmscl=0.8, fmrtg=1.0),
        o1=H(w=[21, 13, 22, 8], lvl=0.9), o2=H(w=[13], transpose=-12, lvl=0.5)),
    seq("Bell Sequence", H(cut=hz(8000)),
        o1=H(w=[50, 19, 169, 54]), o2=H(w=[183, 50], transpose=12, lvl=0.4)),
    seq("Bit Shuffle", H(sync="1/16", png=1.0),
        o1=H(w=[24, 40, 42, 82]), o2=H(w=[153, 15], sync="1/8", transpose=-12, lvl=0.5)),
    seq("Chord Gate", H(fmdiv="1/8", fmscl=1.0, fmrtg=1.0, cut=hz(1800)),
        o1=H(w=[48, 140], detune=-8), o2=H(w=[144, 43], detune=8)),
    seq("Clockwork", H(sync="1/16"),
        o1=H(w=[117, 112, 162, 23]), o2=H(w=[117, 162], sync="1/8", transpose=12, lvl=0.4)),
    seq("Digital Gate", H(fmdiv="1/16", fmscl=0.9, cut=hz(3000)),
        o1=H(w=[64, 101, 45, 75]), o2=H(w=[131], transpose=-12, lvl=0.5)),
    seq("Drawbar Shift", H(sync="1/4"),
        o1=H(w=[198, 172, 174, 181]), o2=H(w=[57, 17], sync="1/2", lvl=0.5)),
    seq("FM Ladder", H(cut=hz(4000)),
        o1=H(w=[108, 18, 119, 94]), o2=H(w=[30, 10], sync="1/4", transpose=-12, lvl=0.5)),
    seq("Fifth Jumper", H(mfwav="puls", mfdiv="1/8", mfscl=0.698, cut=hz(3000)),
        o1=H(w=[79, 25]), o2=H(w=[187], lvl=0.5, mfscl=0.0)),
    seq("Fold Motion", H(png=1.0, cut=hz(3500)),
        o1=H(w=[36, 78, 31, 91, 88]), o2=H(w=[195, 192], sync="1/4", transpose=-12, lvl=0.5)),
    seq("Formant Chatter", H(sync="1/16"),
        o1=H(w=[0, 51, 87, 146, 4, 37]), o2=H(w=[100, 68], sync="1/4", lvl=0.4)),
    seq("Half Time Morph", H(sync="1/2", cut=hz(3000), fmdiv="1/1", fmscl=0.5),
        o1=H(w=[90, 9, 83, 85]), o2=H(w=[105, 34], sync="1/1", transpose=12, lvl=0.4)),
    seq("Hard Sync Run", H(sync="1/16"),
        o1=H(w=[180, 29, 158, 124, 102]), o2=H(w=[186, 33, 61], transpose=-12, lvl=0.5)),
    seq("Lifted Pulse", H(cut=hz(2500)),
        o1=H(w=[20, 145, 196, 149]), o2=H(w=[175, 115], sync="1/4", transpose=-12, lvl=0.5)),
    seq("Noise Ticks", H(sync="1/16", cut=hz(6000)),
        o1=H(w=["nois", 13, "nois", 13, "nois", 164, 13, 164]),
        o2=H(w=["sine"], transpose=-12, lvl=0.5)),
    seq("Organ Pulse", H(fmdiv="1/8", fmscl=0.6, cut=hz(3500)),
        o1=H(w=[139, 111, 188, 141]), o2=H(w=[113, 95], sync="1/4", lvl=0.5)),
    seq("PD Stepper", H(sync="1/16"),
        o1=H(w=[114, 137, 148, 147, 191]), o2=H(w=[69, 3], transpose=-12, lvl=0.5)),
    seq("Pulse Trains", H(sync="1/16"),
        o1=H(w=[164, 106, 154, 8, 44, 178, 71, 11]), o2=H(w=[12], transpose=-12, lvl=0.5)),
    seq("Saw Cascade", H(cut=hz(3500), fmdiv="1/2", fmscl=0.6, fmrtg=1.0),
        o1=H(w=[48, 144, 21, 22], detune=-5), o2=H(w=[22, 21], detune=5, lvl=0.6)),
    seq("Shaped Bounce", H(png=1.0),
        o1=H(w=[159, 171, 176, 189, 142]), o2=H(w=[1, 163], sync="1/4", lvl=0.5)),
    seq("Sync Pattern", H(sync="1/16", mfwav="sine", mfdiv="1/1", mfscl=depth(0.3)),
        o1=H(w=[33, 61, 186, 59]), o2=H(w=[109, 182], sync="1/8", lvl=0.5)),
    seq("Trance Gate", H(fmdiv="1/16", fmscl=1.0, fmrtg=1.0, cut=hz(2500)),
        o1=H(w=[22, 21], sync="1/1", detune=-10), o2=H(w=[21, 22], sync="1/1", detune=10)),
    seq("Vowel Sequence", None,
        o1=H(w=[53, 89, 152, 96, 194]), o2=H(w=[122], transpose=-12, lvl=0.4)),
    seq("Wobble Seq", H(transpose=-12, fmdiv="1/8", fmscl=0.9, fmrtg=1.0, cut=hz(1200)),
        o1=H(w=[34, 161, 105]), o2=H(w=[13], transpose=-24, lvl=0.5)),
]

# ---------------------------------------------------------------------------------------------
# SYN: the general-purpose keyboard sounds.

SYN = H(lvl=0.6, att=0.0, dec=decay(0.6), sus=0.6, rel=release(0.4), rtg=1.0, cut=hz(5000),
        feact=1.0, featt=0.0, fedec=decay(0.5), fesus=0.5, ferel=release(0.4))


def syn(title, both=None, o1=None, o2=None, mix=ADD):
    return patch("SYN", title, SYN, both, o1, o2, mix)


SYNTHS = [
    syn("Bright Brass", H(att=attack(0.04), featt=attack(0.09), fesus=0.7, sus=0.85,
                          cut=hz(4000)),
        o1=H(w=[21], detune=-7), o2=H(w=[43], detune=7)),
    syn("Clavinet", H(dec=decay(0.4), sus=0.2, rel=release(0.08), vel=hz(7000)),
        o1=H(w=[135], lvl=0.7), o2=H(w=[41], transpose=12, lvl=0.4)),
    syn("E Piano", H(dec=decay(1.0), sus=0.25, rel=release(0.5), feact=0.0),
        o1=H(w=[108]), o2=H(w=[199], transpose=12, dec=decay(0.5), sus=0.0, lvl=0.35)),
    syn("Glass Bells", H(transpose=12, dec=decay(1.0), sus=0.0, rel=release(1.5),
                         feact=0.0, cut=hz(10000)),
        o1=H(w=[19, 50, 54], spd=step_time(0.3)), o2=H(w=[167], transpose=24, lvl=0.3)),
    syn("Harpsichord", H(dec=decay(0.7), sus=0.0, rel=release(0.15), fedec=decay(0.2),
                         fesus=0.2, cut=hz(9000)),
        o1=H(w=[144]), o2=H(w=[162], transpose=12, lvl=0.5)),
    syn("Hoover", H(mfwav="sine", mfspd=mod_hz(4.0), mfscl=depth(0.3), sus=0.9, cut=hz(3000),
                    feact=0.0),
        o1=H(w=[22], detune=-15, lvl=0.8), o2=H(w=[21], transpose=-12, detune=15, lvl=0.8),
        mix=SUB),
    syn("Marimba", H(dec=decay(0.35), sus=0.0, rel=release(0.3), feact=0.0, cut=hz(4000)),
        o1=H(w=[187], lvl=0.8), o2=H(w=[25], transpose=24, dec=decay(0.08), lvl=0.4)),
    syn("Organ Classic", H(sus=1.0, rel=release(0.08), feact=0.0, cut=hz(8000),
                           mfwav="sine", mfspd=mod_hz(6.5), mfscl=depth(0.15)),
        o1=H(w=[111]), o2=H(w=[98], lvl=0.5)),
    syn("Pluck Harp", H(dec=decay(0.9), sus=0.0, rel=release(0.6), fedec=decay(0.3),
                        fesus=0.1),
        o1=H(w=[162]), o2=H(w=[60], transpose=12, lvl=0.4)),
    syn("Poly Saw", H(cut=hz(3500), sus=0.8),
        o1=H(w=[22], detune=-8), o2=H(w=[22], detune=8)),
    syn("Ring Bell", H(lvl=1.0, dec=decay(1.0), sus=0.0, rel=release(1.2), feact=0.0,
                       cut=1.0),
        o1=H(w=["sine"]), o2=H(w=["sine"], transpose=17), mix=RING),
    syn("Soft Keys", H(dec=decay(0.8), sus=0.35, cut=hz(2500), fesus=0.3),
        o1=H(w=[79, 187], spd=step_time(0.6)), o2=H(w=[25], transpose=12, lvl=0.35)),
    syn("Wurly", H(dec=decay(0.9), sus=0.3, vel=hz(5000), feact=0.0),
        o1=H(w=[30], lvl=0.7), o2=H(w=[41], lvl=0.4)),
]

CATEGORIES = {"BAS": BASSES, "DRM": DRUMS, "FX": EFFECTS, "LED": LEADS, "PAD": PADS,
              "SEQ": SEQUENCES, "SYN": SYNTHS}


def init_program():
    return Program("", "init", [dict(INIT_HALF), dict(INIT_HALF)], 0.0)


def build_bank():
    bank = [init_program()]
    for prefix, count in GROUPS:
        programs = CATEGORIES[prefix]
        assert len(programs) == count, (prefix, len(programs))
        # Titles in plain byte order (the order strcmp gives).
        bank.extend(sorted(programs, key=lambda p: p.title.encode("ascii")))
    return bank


def check_bank(bank):
    names = [p.name if p.prefix else p.title for p in bank]
    assert len(set(names)) == len(names), "two programs share a name"
    rows = [tuple(p.values()) for p in bank]
    assert len(set(rows)) == len(rows), "two programs are the same"
    for program, row in zip(bank, rows):
        assert len(program.name if program.prefix else program.title) <= NAME_LIMIT, program.name
        for i, value in enumerate(row[:96]):
            assert 0.0 <= value <= 1.0, (program.name, i, value)
    # Octave values must land on the semitone they were written for.
    for s in range(-24, 25):
        assert math.trunc(48 * f32(semis(s)) - 24) == s, s


def format_value(value):
    text = repr(value)
    return text if ("." in text or "e" in text) else text + ".0"


def render_source(bank):
    lines = [
        "// Generated by tools/presets/make_bank.py; edit the sound definitions there, "
        "not this file.",
        '#include "core/factory_bank.h"',
        "",
        "namespace ombrexa {",
        "",
        "// clang-format off",
        "const std::array<FactoryProgram, kProgramCount> kFactoryBank = {{",
    ]
    for number, program in enumerate(bank):
        row = program.values()
        name = program.name if program.prefix else program.title
        lines.append("    // %d" % number)
        lines.append('    {"%s", {{' % name)
        for half in range(2):
            chunk = row[48 * half:48 * half + 48]
            lines.append("        " + ", ".join(format_value(v) for v in chunk) + ",")
        lines.append("        " + format_value(row[96]) + "}}},")
    lines.append("}};")
    lines.append("// clang-format on")
    lines.append("")
    lines.append("}  // namespace ombrexa")
    lines.append("")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, ".."))
    from project_version import project_version
    parser.add_argument("--version", action="version", version="%(prog)s " + project_version())
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")),
                        help="the repository to write into (default: this script's)")
    parser.add_argument("--check", action="store_true",
                        help="write nothing; fail if the committed core/factory_bank.cpp differs")
    parser.add_argument("--list", action="store_true",
                        help="print the program numbers with their names and wavetables")
    args = parser.parse_args()

    bank = build_bank()
    check_bank(bank)
    used = set()
    for program in bank:
        used |= program.wavetables()
    if args.list:
        for number, program in enumerate(bank):
            tables = " ".join("w%03d" % w for w in sorted(program.wavetables()))
            print("%3d  %-23s  %s" % (number, program.name if program.prefix else "init",
                                      tables))
        print("wavetables used: %d of 200; unused: %s" % (
            len(used), " ".join("w%03d" % w for w in range(200) if w not in used)))
        return 0

    path = os.path.join(args.root, "core", "factory_bank.cpp")
    text = render_source(bank)
    if args.check:
        with open(path, encoding="ascii") as f:
            if f.read() != text:
                print("make_bank: %s differs from the sound definitions" % path, file=sys.stderr)
                return 1
        print("make_bank: %s is up to date" % path)
        return 0
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
    print("make_bank: wrote %s (%d programs, %d of 200 wavetables used)" % (
        path, len(bank), len(used)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
