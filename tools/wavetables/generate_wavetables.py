#!/usr/bin/env python3
"""Generates the instrument's 200 single-cycle wavetables.

Writes resources/wavetables/201.raw .. 400.raw (8192 signed 16-bit little-endian samples of one
cycle each), docs/wavetables.md (name, family and figures of every table) and
docs/wavetables.png (a numbered contact sheet of all 200 cycles).

Python 3 standard library only, and deterministic: the same script writes the same bytes. The
files it writes are committed; the build only embeds them.

    python3 tools/wavetables/generate_wavetables.py [--root REPOSITORY] [--check]

--check regenerates in memory and fails if the committed files differ.
"""

import argparse
import math
import os
import struct
import sys
import zlib

N = 8192  # samples per cycle
FULL = 32767
TABLE_COUNT = 200
FIRST_ID = 201
TWO_PI = 2.0 * math.pi

# The rules every committed set meets; tests/platform/wavetables_test.cpp checks the same.
LOWERED_COUNT = 200 - 152  # tables turned down from full scale (the loudest ones)
SMALLEST_PEAK = 25129
OFFSET_COUNT = 25
OFFSET_LIMIT = 1000
NONZERO_START_COUNT = 4
END_LIMIT = 2000
MAX_CROSSINGS = 53
SIMILAR = 0.9  # Pearson correlation at which two neighbours count as similar

SINE = [math.sin(TWO_PI * k / N) for k in range(N)]
COSINE = [math.cos(TWO_PI * k / N) for k in range(N)]
BUMP = [1.0 - c for c in COSINE]  # mean exactly 1, zero at the start, ~t^2 near the end


class Lcg:
    """A small fixed generator, so the spectra never depend on Python's own random module."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def uniform(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 4294967296.0


# --------------------------------------------------------------------------------------------
# Building blocks


class Additive:
    """A sum of harmonics: {n: (amplitude, phase)}; value sum a * sin(2 pi n t + phase)."""

    def __init__(self, partials):
        self.partials = {n: p for n, p in partials.items() if p[0] != 0.0}

    def value(self, t):
        return sum(a * math.sin(TWO_PI * n * t + ph) for n, (a, ph) in self.partials.items())

    def render(self, shift=0.0):
        out = [0.0] * N
        for n, (a, ph) in self.partials.items():
            phase = ph + TWO_PI * n * shift
            c = a * math.cos(phase)
            s = a * math.sin(phase)
            step = n % N
            out = [o + c * SINE[(k * step) % N] + s * COSINE[(k * step) % N]
                   for o, k in zip(out, range(N))]
        return out


class Function:
    """Any function of the phase t in [0, 1), read periodically."""

    def __init__(self, fn):
        self.fn = fn

    def value(self, t):
        return self.fn(t % 1.0)

    def render(self, shift=0.0):
        return [self.fn((k / N + shift) % 1.0) for k in range(N)]


def sigma(n, top):
    """Lanczos sigma: tames the ringing of a truncated series (a designed, not a raw, edge)."""
    if n == 0:
        return 1.0
    x = math.pi * n / (top + 1)
    return math.sin(x) / x


def crossing(source, rising=True):
    """The phase of the gentlest rising (or falling) zero crossing of a cycle.

    Starting the cycle there makes it begin at 0 and run into the next cycle smoothly, so the
    last samples fall toward zero along a straight line (the last about half the one before).
    """
    grid = 4096
    values = [source.value(k / grid) for k in range(grid)]
    best = None
    for k in range(grid):
        a, b = values[k], values[(k + 1) % grid]
        if (rising and a < 0.0 <= b) or (not rising and a > 0.0 >= b):
            slope = abs(b - a) * grid
            if slope < 1.0:  # a graze, not a crossing: its ends would be curved
                continue
            if best is None or slope < best[0]:
                best = (slope, k)
    if best is None:
        raise ValueError("no usable zero crossing")
    lo, hi = best[1] / grid, (best[1] + 1) / grid
    f_lo = source.value(lo)
    for _ in range(60):
        mid = 0.5 * (lo + hi)
        f_mid = source.value(mid)
        if (f_mid < 0.0) == (f_lo < 0.0) and f_mid != 0.0:
            lo, f_lo = mid, f_mid
        else:
            hi = mid
    return hi if abs(source.value(hi)) <= abs(source.value(lo)) else lo


def window_end(t):
    return 1.0 - t


def fold(x):
    """Triangle wavefolder: reflects everything beyond +-1 back into range."""
    x = (x + 1.0) % 4.0
    return (x if x < 2.0 else 4.0 - x) - 1.0


# --------------------------------------------------------------------------------------------
# The designs, family by family


class Design:
    def __init__(self, family, name, source, rotate=None, keep_offset=False, post=None,
                 run=None):
        self.family = family
        self.name = name
        self.source = source
        self.rotate = rotate  # None, "rising" or "falling": start on a zero crossing
        self.keep_offset = keep_offset
        self.post = post  # applied to the cycle normalised to peak 1 (quantisers)
        self.run = run  # designs sharing a run tag stay neighbours in the bank


def additive(family, name, amps, phases=None, **kw):
    phases = phases or {}
    return Design(family, name, Additive({n: (a, phases.get(n, 0.0)) for n, a in amps.items()}),
                  **kw)


def function(family, name, fn, **kw):
    return Design(family, name, Function(fn), **kw)


def spectra():
    fam = "additive"
    d = []
    d.append(additive(fam, "Pure", {1: 1.0}))
    d.append(additive(fam, "Round", {1: 1.0, 2: 0.18, 3: 0.05}))
    d.append(additive(fam, "Hollow", {1: 1.0, 3: 0.35, 5: 0.08}))
    d.append(additive(fam, "Flute", {1: 1.0, 2: 0.3, 3: 0.12, 4: 0.05, 5: 0.02}))
    d.append(additive(fam, "Soft tri", {n: (1.0 / (n * n)) * (-1) ** ((n - 1) // 2)
                                         for n in range(1, 16, 2)}))
    for top, run in ((6, None), (12, None), (24, "saw"), (40, "saw")):
        d.append(additive(fam, f"Saw {top}", {n: sigma(n, top) / n for n in range(1, top + 1)},
                          rotate="falling", run=run))
    for top in (7, 15, 31):
        d.append(additive(fam, f"Square {top}",
                          {n: sigma(n, top) / n for n in range(1, top + 1, 2)},
                          rotate="rising"))
    d.append(additive(fam, "Even stack", {1: 1.0, **{n: 0.6 / n for n in range(2, 17, 2)}}))
    d.append(additive(fam, "Odd flat", {n: 0.35 for n in range(1, 12, 2)} | {1: 1.0},
                      rotate="rising"))
    d.append(additive(fam, "Every third", {n: 1.0 / math.sqrt(n) for n in range(1, 23, 3)},
                      rotate="rising"))
    d.append(additive(fam, "Tilt up", {n: math.exp(-((n - 8) / 4.0) ** 2) + (0.5 if n == 1 else 0)
                                       for n in range(1, 17)}, rotate="rising"))
    d.append(additive(fam, "Octaves", {1: 1.0, 2: 0.7, 4: 0.5, 8: 0.35, 16: 0.25}))
    d.append(additive(fam, "Fifths", {1: 1.0, 3: 0.6, 6: 0.4, 9: 0.3, 12: 0.2}))
    d.append(additive(fam, "Primes", {n: 1.0 / math.sqrt(n) for n in (1, 2, 3, 5, 7, 11, 13)},
                      rotate="rising"))
    d.append(additive(fam, "Cluster 10", {1: 0.5, 9: 0.5, 10: 1.0, 11: 0.7, 12: 0.4},
                      rotate="rising"))
    d.append(additive(fam, "Cluster 20", {1: 0.6, 19: 0.4, 20: 1.0, 21: 0.6}, rotate="rising"))
    rng = Lcg(2024)
    d.append(additive(fam, "Scatter", {n: rng.uniform() / n for n in range(1, 25)},
                      {n: TWO_PI * rng.uniform() for n in range(1, 25)}, rotate="rising"))
    d.append(additive(fam, "Phased saw", {n: sigma(n, 20) / n for n in range(1, 21)},
                      {n: math.pi * n * n / 20.0 for n in range(1, 21)}, rotate="rising"))
    d.append(additive(fam, "Bright 1/sqrt", {n: sigma(n, 30) / math.sqrt(n) for n in range(1, 31)},
                      rotate="falling"))
    d.append(additive(fam, "Bell", {1: 1.0, 3: 0.6, 5: 0.25, 9: 0.45, 14: 0.2, 21: 0.12},
                      rotate="rising"))
    d.append(additive(fam, "Glass", {1: 0.6, 5: 0.3, 12: 1.0, 13: 0.5, 24: 0.3},
                      rotate="rising"))
    # The densest cycle of the bank: one high partial on a soft bed, 27 periods in the cycle.
    d.append(function(fam, "Shimmer 27",
                      lambda t: math.sin(TWO_PI * 27 * t) * math.sin(math.pi * t)
                      + 0.05 * math.sin(TWO_PI * t)))
    d.append(additive(fam, "Nasal", {n: (1.0 / n) * (1.0 + 2.5 * math.exp(-((n - 5) / 1.5) ** 2))
                                     for n in range(1, 19)}, rotate="rising"))
    return d


VOWELS = {  # formant frequencies F1, F2, F3 in Hz and their relative gains
    "A": ((730, 1090, 2440), (1.0, 0.5, 0.25)),
    "E": ((530, 1840, 2480), (1.0, 0.45, 0.3)),
    "I": ((270, 2290, 3010), (1.0, 0.3, 0.2)),
    "O": ((570, 840, 2410), (1.0, 0.6, 0.12)),
    "U": ((300, 870, 2240), (1.0, 0.3, 0.08)),
}


def vowel(name, f0, top_hz):
    """Harmonic amplitudes of a vowel sung at f0 Hz: resonances over a falling voice spectrum."""
    formants, gains = VOWELS[name]
    amps = {}
    for n in range(1, int(top_hz / f0) + 1):
        f = n * f0
        level = 0.0
        for fc, g in zip(formants, gains):
            bw = 60.0 + 0.06 * fc
            level += g / (1.0 + ((f - fc) / bw) ** 2)
        amps[n] = level / math.sqrt(n)
    return amps


def formants():
    fam = "formant"
    d = []
    voices = (("bass", 110.0, 2800.0), ("tenor", 160.0, 3200.0), ("alto", 240.0, 3600.0))
    for vname, f0, top in voices:
        for v in "AEIOU":
            if vname == "alto" and v in "EU":
                continue
            amps = vowel(v, f0, top)
            d.append(additive(fam, f"{v} {vname}", amps, rotate="rising"))
    # Glottal-phase voices: harmonics aligned like the pulses of a real voice, peakier.
    for v in "AOE":
        amps = vowel(v, 130.0, 3000.0)
        d.append(additive(fam, f"{v} pulse", amps, {n: -math.pi / 2 for n in amps},
                          rotate="rising"))
    ah, oh = vowel("A", 150.0, 3000.0), vowel("O", 150.0, 3000.0)
    d.append(additive(fam, "Choir", {n: ah[n] + oh[n] for n in ah}, rotate="rising"))
    d.append(additive(fam, "Whisper A", vowel("A", 120.0, 3000.0),
                      {n: TWO_PI * Lcg(n * 7 + 1).uniform() for n in range(1, 26)},
                      rotate="rising"))
    d.append(additive(fam, "Throat", {n: a * (1.0 + 0.8 * (n % 2)) for n, a in
                                      vowel("O", 100.0, 2000.0).items()}, rotate="rising"))
    return d


def sync_family():
    fam = "sync"
    d = []
    for r in (1.5, 2.3, 3.4, 4.6, 5.7, 7.2, 9.3):
        d.append(function(fam, f"Sync sine {r:g}",
                          lambda t, r=r: math.sin(TWO_PI * r * t) * window_end(t)))
    for r in (1.6, 2.5, 3.5, 4.5, 6.5):
        d.append(function(fam, f"Sync saw {r:g}",
                          lambda t, r=r: (2.0 * ((r * t + 0.5) % 1.0) - 1.0) * window_end(t)))
    for r in (2.2, 3.7, 5.2):
        d.append(function(fam, f"Sync square {r:g}",
                          lambda t, r=r: (1.0 if (r * t) % 1.0 < 0.5 else -1.0)
                          * math.sin(math.pi * t)))
    # Soft sync: the slave fades in and out inside the cycle instead of being cut.
    for r in (3.3, 6.1, 11.2):
        d.append(function(fam, f"Soft sync {r:g}",
                          lambda t, r=r: math.sin(TWO_PI * r * t) * math.sin(math.pi * t) ** 2
                          + 0.3 * math.sin(TWO_PI * t)))
    d.append(function(fam, "Sync tri 4.4",
                      lambda t: (1.0 - 4.0 * abs(((4.4 * t + 0.25) % 1.0) - 0.5)) * window_end(t)))
    return d


def pd_phase(t, knee):
    """Phase bent at the knee: the first half cycle is squeezed into 0 .. knee."""
    return 0.5 * t / knee if t < knee else 0.5 + 0.5 * (t - knee) / (1.0 - knee)


def phase_distortion():
    fam = "phase distortion"
    d = []
    for knee, run in ((0.4, None), (0.28, "pd"), (0.22, "pd"), (0.12, None), (0.05, None)):
        d.append(function(fam, f"PD saw {knee:g}",
                          lambda t, k=knee: math.sin(TWO_PI * pd_phase(t, k)), run=run))
    # Cosine readout of a bent phase, the classic phase-distortion timbre, started on a zero.
    for knee in (0.3, 0.15, 0.07):
        d.append(function(fam, f"PD cos {knee:g}",
                          lambda t, k=knee: -math.cos(TWO_PI * pd_phase(t, k)),
                          rotate="rising"))
    # Flat tops: the phase dwells at both peaks for `dwell` of the cycle, a square-like sine.
    for dwell in (0.2, 0.4):
        def flat(t, w=dwell):
            q = 0.25 * (1.0 - w)  # a quarter of the sine takes q of the cycle
            top, bottom = q + 0.5 * w, 3.0 * q + 0.5 * w
            if t < q:
                p = 0.25 * t / q
            elif t < top:
                p = 0.25
            elif t < bottom:
                p = 0.25 + 0.25 * (t - top) / q
            elif t < bottom + 0.5 * w:
                p = 0.75
            else:
                p = 0.75 + 0.25 * (t - bottom - 0.5 * w) / q
            return math.sin(TWO_PI * p)
        d.append(function(fam, f"PD flat {dwell:g}", flat))
    # Resonant phase distortion: a fast raised cosine under a falling window, then fast sines
    # under a triangular one.
    for res in (3.0, 5.0, 8.0, 13.0):
        d.append(function(fam, f"PD reso {res:g}",
                          lambda t, r=res: (1.0 - math.cos(TWO_PI * r * t)) * window_end(t)))
    for res in (4.0, 7.0):
        d.append(function(fam, f"PD reso tri {res:g}",
                          lambda t, r=res: math.sin(TWO_PI * r * t)
                          * (1.0 - abs(2.0 * t - 1.0))))
    d.append(function(fam, "PD double",
                      lambda t: math.sin(TWO_PI * pd_phase((2.0 * t) % 1.0, 0.15))
                      * (1.0 if t < 0.5 else 0.6)))
    d.append(function(fam, "PD half",
                      lambda t: math.sin(TWO_PI * pd_phase(t, 0.1)) * math.sin(math.pi * t)))
    d.append(function(fam, "PD pulse",
                      lambda t: math.sin(TWO_PI * pd_phase(pd_phase(t, 0.3), 0.3))))
    return d


def fm(c, m, index):
    return lambda t: math.sin(TWO_PI * c * t + index * math.sin(TWO_PI * m * t))


def feedback_fm(beta):
    """The operator fed back into its own phase: the y with y = sin(2 pi t + beta y).

    Below beta 1 there is exactly one such y (the difference is increasing in y), found by
    bisection; from 1 on the cycle would jump, which a single cycle cannot end on smoothly.
    """
    def fn(t):
        lo, hi = -1.0, 1.0
        for _ in range(60):
            mid = 0.5 * (lo + hi)
            if mid - math.sin(TWO_PI * t + beta * mid) < 0.0:
                lo = mid
            else:
                hi = mid
        return 0.5 * (lo + hi)
    return fn


def fm_family():
    fam = "fm"
    d = []
    for c, m, index in ((1, 1, 0.8), (1, 1, 1.8), (1, 1, 3.2), (1, 1, 5.0), (1, 2, 1.2),
                        (1, 2, 3.0), (2, 1, 1.5), (2, 1, 4.0), (1, 3, 1.0), (1, 3, 2.6),
                        (3, 2, 2.0), (1, 4, 1.5), (1, 5, 2.0), (2, 5, 3.0), (1, 7, 1.4),
                        (3, 7, 2.2), (1, 11, 1.0), (5, 1, 2.5)):
        d.append(function(fam, f"FM {c}:{m} i{index:g}", fm(c, m, index)))
    for beta in (0.5, 0.8, 0.97):
        d.append(function(fam, f"Feedback {beta:g}", feedback_fm(beta)))
    d.append(function(fam, "FM stack",
                      lambda t: math.sin(TWO_PI * t + 1.5 * math.sin(TWO_PI * 2 * t
                                                                    + math.sin(TWO_PI * 5 * t)))))
    d.append(function(fam, "FM bell",
                      lambda t: math.sin(TWO_PI * t + 2.0 * math.sin(TWO_PI * 7 * t)
                                         * math.exp(-3.0 * t))))
    return d


def pulse(width, top=48, keep_dc=False):
    # sum of harmonics of a +-1 pulse that is high for `width` of the cycle, rising edge at 0
    amps, phases = {}, {}
    for n in range(1, top + 1):
        a = 2.0 * math.sin(math.pi * n * width) / (math.pi * n) * 2.0 * sigma(n, top)
        amps[n] = abs(a)
        phases[n] = (math.pi / 2 - math.pi * n * width) + (0.0 if a >= 0 else math.pi)
    source = Additive({n: (amps[n], phases[n]) for n in amps})
    if not keep_dc:
        return source
    dc = 2.0 * width - 1.0
    return Function(lambda t: source.value(t) + dc)


def pulse_family():
    fam = "pulse"
    d = []
    for w, run in ((0.04, None), (0.08, None), (0.13, None), (0.19, None), (0.26, None),
                   (0.33, None), (0.4, "pw"), (0.45, "pw"), (0.5, "pw")):
        d.append(Design(fam, f"Pulse {round(w * 100)}%", pulse(w), rotate="rising", run=run))
    d.append(Design(fam, "Pulse 30% soft", pulse(0.3, top=12), rotate="rising"))
    d.append(Design(fam, "Pulse 10% soft", pulse(0.1, top=16), rotate="rising"))
    two = Function(lambda t: pulse(0.25).value(t) + 0.6 * pulse(0.1).value((t + 0.5) % 1.0))
    d.append(Design(fam, "Double pulse", two, rotate="rising"))
    return d


DRAWBAR_HARMONICS = (1, 3, 2, 4, 6, 8, 10, 12, 16)  # 16', 5 1/3', 8', 4', 2 2/3', 2', ...


def drawbars(setting):
    amps = {}
    for digit, n in zip(setting, DRAWBAR_HARMONICS):
        level = int(digit)
        if level:
            amps[n] = amps.get(n, 0.0) + 10.0 ** (-3.0 * (8 - level) / 20.0)
    return amps


def organ_family():
    fam = "organ"
    d = []
    for setting, run in (("888000000", "organ"), ("868000000", "organ"), ("008800000", None),
                         ("808000008", None), ("888888888", None), ("800000888", None),
                         ("008080800", None), ("886000040", None), ("004400000", None),
                         ("838000000", None), ("008888000", None), ("807060504", None),
                         ("888800000", None), ("006600060", None), ("080808080", None),
                         ("688600000", None)):
        d.append(additive(fam, f"Organ {setting}", drawbars(setting), run=run))
    return d


def shaped_family():
    fam = "shaped"
    d = []
    for g in (1.5, 3.0, 8.0):
        d.append(function(fam, f"Drive {g:g}",
                          lambda t, g=g: math.tanh(g * math.sin(TWO_PI * t))))
    d.append(function(fam, "Clip", lambda t: max(-0.6, min(0.6, math.sin(TWO_PI * t)))))
    d.append(function(fam, "Cubic", lambda t: 1.5 * math.sin(TWO_PI * t)
                      - 0.5 * math.sin(TWO_PI * t) ** 3))
    for g in (1.6, 2.4, 3.5, 5.0, 7.0):
        d.append(function(fam, f"Fold {g:g}", lambda t, g=g: fold(g * math.sin(TWO_PI * t))))
    for g in (2.0, 4.5):
        d.append(function(fam, f"Sine fold {g:g}",
                          lambda t, g=g: math.sin(g * math.sin(TWO_PI * t))))
    d.append(function(fam, "Fold saw", lambda t: fold(6.0 * (t if t < 0.5 else t - 1.0))
                      * (1.0 - t)))
    d.append(function(fam, "Asym drive",
                      lambda t: math.tanh(2.5 * math.sin(TWO_PI * t) + 0.8)
                      - math.tanh(0.8)))
    d.append(function(fam, "Tube", lambda t: math.sin(TWO_PI * t)
                      + 0.35 * math.sin(TWO_PI * t) * abs(math.sin(TWO_PI * t))))
    d.append(function(fam, "Cheby 2+3",
                      lambda t: math.sin(TWO_PI * t) + 0.5 * math.sin(TWO_PI * 3 * t)
                      + 0.4 * (1.0 - math.cos(TWO_PI * 2 * t))))
    d.append(function(fam, "Rectified", lambda t: abs(math.sin(TWO_PI * t))
                      * (1 if (t % 0.5) < 0.25 else -1)))
    d.append(function(fam, "Fold tri", lambda t: fold(3.2 * (1.0 - 4.0 * abs(((t + 0.75) % 1.0)
                                                                         - 0.5)))))
    d.append(function(fam, "Fold FM",
                      lambda t: fold(2.2 * math.sin(TWO_PI * t + 1.2 * math.sin(TWO_PI * 3 * t)))))
    d.append(function(fam, "Squash", lambda t: math.sin(TWO_PI * t)
                      / (abs(math.sin(TWO_PI * t)) + 0.08)))
    d.append(function(fam, "Spike", lambda t: math.copysign(abs(math.sin(TWO_PI * t)) ** 4,
                                                            math.sin(TWO_PI * t))
                      + 0.15 * math.sin(TWO_PI * t)))
    return d


def quantise(levels):
    return lambda x: round(x * levels) / levels


def stepped(fn, steps):
    """Sample-rate reduction: the cycle held in `steps` flat steps centred on their points."""
    return lambda t: fn((round(t * steps) % steps) / steps)


def digital_family():
    fam = "digital"
    d = []
    sine = lambda t: math.sin(TWO_PI * t)
    for bits, levels in ((2, 1), (3, 3), (4, 7)):
        d.append(function(fam, f"{bits}-bit sine", sine, post=quantise(levels)))
    for steps in (6, 12, 24):
        d.append(function(fam, f"Steps {steps}", stepped(sine, steps)))
    saw = Additive({n: (sigma(n, 12) / n, 0.0) for n in range(1, 13)})
    d.append(function(fam, "Steps saw", stepped(saw.value, 16)))
    d.append(function(fam, "3-bit FM", fm(1, 3, 2.0), post=quantise(3)))
    d.append(function(fam, "Crushed fold", lambda t: fold(3.0 * math.sin(TWO_PI * t)),
                      post=quantise(2)))
    # Windowed Walsh-like bit patterns: each bit of the code a sign for its slot of the cycle.
    for code, slots in ((0b1011001, 7), (0b110100111010, 12), (0b10110, 5),
                        (0b1110010011011000, 16)):
        def bits_fn(t, code=code, slots=slots):
            slot = min(int(t * slots), slots - 1)
            sign = 1.0 if (code >> (slots - 1 - slot)) & 1 else -1.0
            return sign * math.sin(math.pi * t) ** 0.5
        d.append(function(fam, f"Bits {code:0{slots}b}", bits_fn))
    d.append(function(fam, "Stair tri", stepped(lambda t: 1.0 - 4.0 * abs(((t + 0.75) % 1.0)
                                                                         - 0.5), 10)))
    d.append(function(fam, "Glitch", lambda t: (math.sin(TWO_PI * 5 * t) if (int(t * 8) % 3)
                                                else math.sin(TWO_PI * 2 * t))
                      * math.sin(math.pi * t), post=quantise(6)))
    return d


def percussive_family():
    """Cycles that start at their loudest and die away inside the cycle, like a struck sound."""
    fam = "percussive"
    d = []
    d.append(function(fam, "Pluck", lambda t: math.cos(TWO_PI * 6 * t) * math.exp(-4.0 * t)
                      * (1.0 - t)))
    d.append(function(fam, "Click", lambda t: math.cos(TWO_PI * 17 * t) * math.exp(-6.0 * t)
                      * (1.0 - t)))
    d.append(function(fam, "Ramp decay", lambda t: (1.0 - t) * (1.0 - 2.5 * t),
                      keep_offset=True))
    d.append(function(fam, "Stair decay",
                      lambda t: (1.0 - t) ** 1.5 * math.cos(3.0 * math.pi * t),
                      post=quantise(5)))
    return d


def offset_family():
    """Cycles with a deliberate offset from zero: uneven halves that push a filter differently."""
    fam = "offset"
    d = []
    for c in (0.25, 0.5, 0.9):
        d.append(function(fam, f"Lifted sine {c:g}",
                          lambda t, c=c: math.sin(TWO_PI * t) + c * (1.0 - math.cos(TWO_PI * t)),
                          keep_offset=True))
    d.append(function(fam, "Half wave", lambda t: math.sin(TWO_PI * t) if t < 0.5
                      else 0.15 * math.sin(TWO_PI * t), keep_offset=True))
    d.append(function(fam, "Half wave FM", lambda t: max(-0.2, fm(1, 2, 1.5)(t)),
                      keep_offset=True))
    for w in (0.06, 0.15, 0.3):
        d.append(Design(fam, f"Pulse {round(w * 100)}% DC", pulse(w, keep_dc=True),
                        rotate="rising", keep_offset=True))
    d.append(function(fam, "Lifted saw", lambda t: (math.sin(TWO_PI * t)
                                                    + 0.5 * math.sin(TWO_PI * 2 * t)
                                                    + 0.33 * math.sin(TWO_PI * 3 * t))
                      + 0.6 * (1.0 - math.cos(TWO_PI * t)), keep_offset=True))
    d.append(function(fam, "Sunk organ", lambda t: Additive({n: (a, 0.0) for n, a in
                                                             drawbars("868000400").items()})
                      .value(t) - 0.7 * (1.0 - math.cos(TWO_PI * t)), keep_offset=True))
    d.append(function(fam, "Bumps", lambda t: abs(math.sin(TWO_PI * 3 * t)) * math.sin(math.pi * t)
                      - 0.1 * math.sin(TWO_PI * t), keep_offset=True))
    d.append(function(fam, "Lifted FM",
                      lambda t: fm(1, 3, 1.8)(t) + 0.4 * (1 - math.cos(TWO_PI * t)),
                      keep_offset=True))
    d.append(function(fam, "Sunk fold", lambda t: fold(3.0 * math.sin(TWO_PI * t))
                      - 0.5 * (1 - math.cos(TWO_PI * t)), keep_offset=True))
    d.append(function(fam, "Lifted sync", lambda t: math.sin(TWO_PI * 3.6 * t) * (1 - t)
                      + 0.5 * (1 - math.cos(TWO_PI * t)), keep_offset=True))
    d.append(function(fam, "Lifted vowel", lambda t: Additive(
        {n: (a, 0.0) for n, a in vowel("O", 150.0, 2500.0).items()}).value(t)
        + 0.8 * (1 - math.cos(TWO_PI * t)), keep_offset=True))
    d.append(function(fam, "Positive PD",
                      lambda t: 0.5 * (1.0 - math.cos(TWO_PI * pd_phase(t, 0.12)))
                      - 0.25 * math.sin(TWO_PI * t), keep_offset=True))
    d.append(function(fam, "Sunk steps", stepped(lambda t: math.sin(TWO_PI * t)
                                                 - 0.6 * (1 - math.cos(TWO_PI * t)), 10),
                      keep_offset=True))
    d.append(function(fam, "Lifted bits", lambda t: (0.3 if int(t * 6) % 2 else 1.0)
                      * math.sin(math.pi * t) - 0.35 * math.sin(TWO_PI * t),
                      keep_offset=True))
    d.append(function(fam, "Lifted drive", lambda t: math.tanh(4.0 * math.sin(TWO_PI * t))
                      + 0.45 * (1 - math.cos(TWO_PI * t)), keep_offset=True))
    d.append(function(fam, "Sunk bell", lambda t: Additive({1: (1.0, 0.0), 5: (0.4, 0.0),
                                                            9: (0.3, 0.0)}).value(t)
                      - 0.55 * (1 - math.cos(TWO_PI * t)), keep_offset=True))
    saw = Additive({n: (sigma(n, 16) * (-1) ** n / n, 0.0) for n in range(1, 17)})
    d.append(function(fam, "Sunk saw", lambda t: saw.value(t) - 0.5 * (1 - math.cos(TWO_PI * t)),
                      keep_offset=True))
    square = Additive({n: (sigma(n, 15) / n, 0.0) for n in range(1, 16, 2)})
    d.append(function(fam, "Lifted square",
                      lambda t: square.value(t) + 0.5 * (1 - math.cos(TWO_PI * t)),
                      keep_offset=True))
    d.append(function(fam, "Sunk FM", lambda t: fm(1, 2, 2.0)(t) - 0.5 * (1 - math.cos(TWO_PI * t)),
                      keep_offset=True))
    d.append(function(fam, "Lifted PD saw", lambda t: math.sin(TWO_PI * pd_phase(t, 0.15))
                      + 0.4 * (1 - math.cos(TWO_PI * t)), keep_offset=True))
    return d


def all_designs():
    return (spectra() + formants() + sync_family() + phase_distortion() + fm_family()
            + pulse_family() + organ_family() + shaped_family() + digital_family()
            + percussive_family() + offset_family())


# --------------------------------------------------------------------------------------------
# From design to samples


def shape(design):
    """The cycle as floats with peak 1, before levelling."""
    shift = 0.0
    if design.rotate:
        shift = crossing(design.source, rising=(design.rotate == "rising"))
    x = design.source.render(shift)
    if not design.keep_offset:
        # Remove the mean with a raised cosine, which is zero at the start and flat at the end,
        # so the cycle still begins on 0 and runs smoothly into the next.
        mean = sum(x) / N
        x = [v - mean * b for v, b in zip(x, BUMP)]
    peak = max(abs(v) for v in x)
    x = [v / peak for v in x]
    if design.post:
        x = [design.post(v) for v in x]
        peak = max(abs(v) for v in x)
        x = [v / peak for v in x]
    return x


def ac_rms(x):
    mean = sum(x) / len(x)
    return math.sqrt(sum((v - mean) ** 2 for v in x) / len(x))


def level_peaks(cycles):
    """Full scale for most tables; the densest (highest level at full scale) turned down.

    A dense cycle at full scale sounds much louder than a thin one, and jumps out of a morph.
    The LOWERED_COUNT loudest are scaled by (threshold / rms) ** alpha, with alpha chosen so
    that the loudest of all lands on SMALLEST_PEAK.
    """
    levels = sorted(((ac_rms(x), i) for i, x in enumerate(cycles)), reverse=True)
    threshold = levels[LOWERED_COUNT][0]
    loudest = levels[0][0]
    alpha = math.log(SMALLEST_PEAK / FULL) / math.log(threshold / loudest)
    peaks = [FULL] * len(cycles)
    for rank, (rms, i) in enumerate(levels[:LOWERED_COUNT]):
        if rank == 0:
            peaks[i] = SMALLEST_PEAK
        else:
            lowered = math.floor(FULL * (threshold / rms) ** alpha)
            peaks[i] = max(SMALLEST_PEAK, min(FULL - 1, lowered))
    return peaks


def to_samples(x, peak):
    return [max(-FULL, min(FULL, round(v * peak))) for v in x]


# --------------------------------------------------------------------------------------------
# Measures (the same definitions as the characterisation test)


def zero_crossings(s):
    """Sign changes along the cycle from its first to its last sample; zeros are skipped."""
    count, sign = 0, 0
    for v in s:
        if v == 0:
            continue
        current = 1 if v > 0 else -1
        if sign and current != sign:
            count += 1
        sign = current
    return count


def ends_about_half(s):
    """The last sample is within 10 % of half the one before (at least +-2, for rounding)."""
    prev, last = s[-2], s[-1]
    return prev != 0 and abs(2 * last - prev) <= max(4, abs(prev) // 5)


def correlation(a, b):
    ma, mb = sum(a) / N, sum(b) / N
    cov = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    va = sum((x - ma) ** 2 for x in a)
    vb = sum((y - mb) ** 2 for y in b)
    return cov / math.sqrt(va * vb)


def stats(s):
    return {
        "peak": max(abs(v) for v in s),
        "mean": sum(s) / N,
        "crossings": zero_crossings(s),
        "first": s[0],
        "last": s[-1],
        "half": ends_about_half(s),
    }


# --------------------------------------------------------------------------------------------
# Order: families interleaved so neighbours differ, except a few deliberate short runs


def arrange(designs, tables):
    rng = Lcg(0x5EED)
    blocks, by_run = [], {}
    for i, design in enumerate(designs):
        if design.run:
            if design.run not in by_run:
                by_run[design.run] = []
                blocks.append(by_run[design.run])
            by_run[design.run].append(i)
        else:
            blocks.append([i])
    for k in range(len(blocks) - 1, 0, -1):
        j = int(rng.uniform() * (k + 1))
        blocks[k], blocks[j] = blocks[j], blocks[k]
    order = []
    while blocks:
        pick = 0
        if order:
            last = order[-1]
            for k, block in enumerate(blocks):
                first = block[0]
                if (designs[first].family != designs[last].family
                        and abs(correlation(tables[first], tables[last])) < 0.6):
                    pick = k
                    break
        order.extend(blocks.pop(pick))
    return order


# --------------------------------------------------------------------------------------------
# Outputs


def raw_bytes(samples):
    return struct.pack("<%dh" % N, *samples)


FAMILY_COLOURS = {
    "additive": (120, 200, 255),
    "formant": (255, 170, 90),
    "sync": (255, 110, 110),
    "phase distortion": (200, 140, 255),
    "fm": (120, 240, 150),
    "pulse": (250, 230, 100),
    "organ": (255, 140, 200),
    "shaped": (90, 220, 220),
    "digital": (210, 210, 210),
    "percussive": (255, 200, 160),
    "offset": (170, 190, 120),
}

GLYPHS = {  # 3 x 5 pixel digits
    "0": ("111", "101", "101", "101", "111"), "1": ("010", "110", "010", "010", "111"),
    "2": ("111", "001", "111", "100", "111"), "3": ("111", "001", "111", "001", "111"),
    "4": ("101", "101", "111", "001", "001"), "5": ("111", "100", "111", "001", "111"),
    "6": ("111", "100", "111", "101", "111"), "7": ("111", "001", "010", "010", "010"),
    "8": ("111", "101", "111", "101", "111"), "9": ("111", "101", "111", "001", "111"),
}


def contact_sheet(tables, designs, order):
    columns, rows = 20, 10
    cell_w, cell_h = 72, 56
    width, height = columns * cell_w, rows * cell_h
    pixels = bytearray(b"\x14\x16\x1a" * (width * height))

    def put(x, y, colour):
        if 0 <= x < width and 0 <= y < height:
            pixels[3 * (y * width + x):3 * (y * width + x) + 3] = bytes(colour)

    for slot, index in enumerate(order):
        s = tables[index]
        ox, oy = (slot % columns) * cell_w, (slot // columns) * cell_h
        colour = FAMILY_COLOURS[designs[index].family]
        plot_top, plot_h = oy + 9, cell_h - 12
        mid = plot_top + plot_h // 2
        for x in range(2, cell_w - 2):
            put(ox + x, mid, (50, 54, 62))
        for y in range(cell_h):
            put(ox + cell_w - 1, oy + y, (40, 42, 48))
        for x in range(cell_w - 1):
            put(ox + x, oy + cell_h - 1, (40, 42, 48))
        span = cell_w - 6
        for x in range(span):
            chunk = s[x * N // span:(x + 1) * N // span] or [s[min(N - 1, x * N // span)]]
            lo, hi = min(chunk), max(chunk)
            y_hi = mid - round(hi / FULL * (plot_h // 2 - 1))
            y_lo = mid - round(lo / FULL * (plot_h // 2 - 1))
            for y in range(y_hi, y_lo + 1):
                put(ox + 3 + x, y, colour)
        for k, ch in enumerate("%03d" % slot):
            for gy, row in enumerate(GLYPHS[ch]):
                for gx, bit in enumerate(row):
                    if bit == "1":
                        put(ox + 2 + 4 * k + gx, oy + 2 + gy, (235, 235, 235))

    raw = b"".join(b"\x00" + bytes(pixels[3 * y * width:3 * (y + 1) * width])
                   for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def markdown(designs, tables, order, half_count):
    lines = [
        "# Wavetables",
        "",
        "The 200 single-cycle wavetables of Ombrexa I, generated by",
        "`python3 tools/wavetables/generate_wavetables.py` (Python 3 standard library only,",
        "deterministic) into `resources/wavetables/201.raw` .. `400.raw`: 8192 signed 16-bit",
        "little-endian samples of one cycle each. The build embeds those committed files; it never",
        "runs the generator. `--check` regenerates them in memory and reports any difference.",
        "",
        "Column `w` is the number in the editor's menu (\"w000\" .. \"w199\"), `DIG` the number",
        "the parameter text shows, `id` the resource id. The contact sheet shows every cycle with",
        "its `w` number, coloured by family:",
        "",
        "![All 200 wavetables](wavetables.png)",
        "",
        "## Families",
        "",
        "| family | colour | what it is |",
        "|---|---|---|",
    ]
    about = {
        "additive": "sums of harmonics from a pure sine to dense, bright spectra; saws and squares "
                    "with a few to forty harmonics morph smoothly into each other",
        "formant": "vowels A E I O U sung by a bass, a tenor and an alto (formant resonances over "
                   "a voice-like spectrum), pulse-phased voices, choir and whisper",
        "sync": "hard-sync sweeps frozen into one cycle: a slave sine, saw, square or triangle at "
                "a non-integer ratio, faded out toward the cycle's end; soft sync fades in and out",
        "phase distortion": "a sine or cosine read through a bent phase: saw-like knees, "
                            "flat tops, resonant windows",
        "fm": "two-operator FM at integer ratios and rising index, feedback FM, stacked FM",
        "pulse": "band-limited pulses from 4 % to 50 % width, with the mean removed",
        "organ": "drawbar registrations (16', 5 1/3', 8', 4', 2 2/3', 2', 1 3/5', 1 1/3', 1')",
        "shaped": "a sine through soft and hard clipping, wavefolders and asymmetric shapers",
        "digital": "bit-reduced and sample-rate-reduced cycles, bit patterns, glitches",
        "percussive": "cycles that start at their loudest and die away inside the cycle",
        "offset": "cycles with a deliberate offset from zero (uneven halves, pulses keeping their "
                  "mean)",
    }
    for fam, colour in FAMILY_COLOURS.items():
        lines.append(f"| {fam} | #{colour[0]:02x}{colour[1]:02x}{colour[2]:02x} | {about[fam]} |")
    counts = {
        "full": sum(1 for s in tables if max(abs(v) for v in s) == FULL),
        "zero": sum(1 for s in tables if s[0] == 0),
        "offset": sum(1 for s in tables if abs(sum(s) / N) > OFFSET_LIMIT),
    }
    crossings = [zero_crossings(s) for s in tables]
    lines += [
        "",
        "## How they are made",
        "",
        "Each design is a function of the phase over one cycle. Most start on a zero crossing",
        "(rotated there when their natural start is not one), so that a cycle begins on 0 and runs",
        "into the next one along a straight line: its last sample is then about half the one",
        "before. Unless the design keeps an offset on purpose, its mean is removed with a raised",
        "cosine, which is zero at the start and flat at the end, so that removing it moves",
        "neither.",
        "Every table is normalised to full scale; then the 48 densest ones (highest RMS at full",
        "scale, which sound loudest and would jump out of a morph) are turned down by a power of",
        f"their level, the densest of all to a peak of {SMALLEST_PEAK}. Neighbours come from",
        "different families, except four deliberate short runs (saws, pulse widths, drawbar",
        "settings, phase-distortion knees).",
        "",
        "## The rules they meet",
        "",
        "`tests/platform/wavetables_test.cpp` checks the embedded tables against these:",
        "",
        f"- none is silent; {counts['zero']} begin with a sample of exactly 0 (the four "
        "percussive",
        "  cycles start at their loudest);",
        f"- {counts['full']} reach +32767 or -32767, none goes to -32768, and the smallest peak "
        f"is {SMALLEST_PEAK};",
        f"- every table ends within +-{END_LIMIT} of zero; {half_count} end with a last sample "
        "about half",
        "  the one before it, which means: the sample before the last is not 0 and",
        "  |2 * last - before| <= max(4, |before| / 5) (integer division), within 10 % of half,",
        "  or within 2 for rounding; \"most\" is more than 100 of the 200;",
        f"- {counts['offset']} have a mean beyond +-{OFFSET_LIMIT}: the offset family and the "
        "percussive",
        "  \"Ramp decay\";",
        "- a zero crossing is a change of sign from one non-zero sample to the next non-zero",
        "  sample, counted along the cycle from its first sample to its last: zeros are skipped",
        "  and the wrap from the last sample back to the first is not counted, so a sine that",
        f"  starts on 0 has one; the counts run from {min(crossings)} to {max(crossings)};",
        "- two neighbours are similar when the absolute correlation of their samples is at least",
        f"  {SIMILAR}; at most 20 of the 199 neighbour pairs are, in at least two runs of at most",
        "  four tables.",
        "",
        "## The tables",
        "",
        "| w | DIG | id | name | family | peak | mean | crossings |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for slot, index in enumerate(order):
        s = tables[index]
        st = stats(s)
        lines.append(f"| {slot:03d} | {slot + 1} | {FIRST_ID + slot} | {designs[index].name} | "
                     f"{designs[index].family} | {st['peak']} | {round(st['mean'])} | "
                     f"{st['crossings']} |")
    return "\n".join(lines) + "\n"


def build():
    designs = all_designs()
    if len(designs) != TABLE_COUNT:
        raise SystemExit(f"{len(designs)} designs, need {TABLE_COUNT}")
    cycles = [shape(d) for d in designs]
    peaks = level_peaks(cycles)
    tables = [to_samples(x, p) for x, p in zip(cycles, peaks)]
    order = arrange(designs, tables)
    return designs, tables, order


def problems(designs, tables, order):
    found = []
    ordered = [tables[i] for i in order]
    st = [stats(s) for s in ordered]
    names = [designs[i].name for i in order]

    def expect(what, actual, wanted):
        if actual != wanted:
            found.append(f"{what}: {actual}, want {wanted}")

    expect("silent", sum(1 for x in st if x["peak"] == 0), 0)
    expect("begin with 0", sum(1 for x in st if x["first"] == 0), TABLE_COUNT - NONZERO_START_COUNT)
    expect("full peak", sum(1 for x in st if x["peak"] == FULL), TABLE_COUNT - LOWERED_COUNT)
    expect("smallest peak", min(x["peak"] for x in st), SMALLEST_PEAK)
    expect("offset", sum(1 for x in st if abs(x["mean"]) > OFFSET_LIMIT), OFFSET_COUNT)
    expect("min crossings", min(x["crossings"] for x in st), 1)
    expect("max crossings", max(x["crossings"] for x in st), MAX_CROSSINGS)
    for name, x in zip(names, st):
        if abs(x["last"]) > END_LIMIT:
            found.append(f"{name}: ends at {x['last']}")
        if x["crossings"] < 1 or x["crossings"] > MAX_CROSSINGS:
            found.append(f"{name}: {x['crossings']} crossings")
    half = sum(1 for x in st if x["half"])
    if half <= TABLE_COUNT // 2:
        found.append(f"only {half} end about half")
    similar = [abs(correlation(ordered[k], ordered[k + 1])) >= SIMILAR
               for k in range(TABLE_COUNT - 1)]
    run, runs, longest = 0, 0, 0
    for s in similar + [False]:
        if s:
            run += 1
        elif run:
            runs += 1
            longest = max(longest, run + 1)
            run = 0
    if runs < 2 or longest > 4 or sum(similar) > 20:
        found.append(f"similar neighbours: {sum(similar)} pairs in {runs} runs, longest {longest}")
    return found, half


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, ".."))
    from project_version import project_version
    parser.add_argument("--version", action="version", version="%(prog)s " + project_version())
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")),
                        help="the repository to write into (default: this script's)")
    parser.add_argument("--check", action="store_true",
                        help="write nothing; fail if the committed files differ")
    parser.add_argument("--report", action="store_true", help="print every table's figures")
    args = parser.parse_args()

    designs, tables, order = build()
    found, half = problems(designs, tables, order)
    if args.report:
        for slot, index in enumerate(order):
            st = stats(tables[index])
            print(f"{slot:03d} {designs[index].family:16s} {designs[index].name:22s} "
                  f"peak {st['peak']:5d} mean {st['mean']:8.1f} zc {st['crossings']:2d} "
                  f"first {st['first']:6d} last {st['last']:6d} prev {tables[index][-2]:6d} "
                  f"half {int(st['half'])}")
    for p in found:
        print("rule broken:", p, file=sys.stderr)
    if found:
        return 1

    outputs = {}
    for slot, index in enumerate(order):
        outputs[os.path.join("resources", "wavetables", f"{FIRST_ID + slot}.raw")] = \
            raw_bytes(tables[index])
    outputs[os.path.join("docs", "wavetables.md")] = \
        markdown(designs, tables, order, half).encode()
    outputs[os.path.join("docs", "wavetables.png")] = contact_sheet(tables, designs, order)

    differ = []
    for rel, data in outputs.items():
        path = os.path.join(args.root, rel)
        if args.check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        differ.append(rel)
            except OSError:
                differ.append(rel)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    if differ:
        print("differs from the generator:", " ".join(differ), file=sys.stderr)
        return 1
    print(f"{'checked' if args.check else 'wrote'} {len(outputs)} files; "
          f"{half} tables end about half")
    return 0


if __name__ == "__main__":
    sys.exit(main())
