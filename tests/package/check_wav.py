#!/usr/bin/env python3
"""Checks a 32-bit float WAV file as our renders write it: its RIFF chunks add up, its format
is IEEE float with the channel count and rate asked for, it holds the frames asked for, every
sample is a finite number and the sound is not silence.

Usage: check_wav.py FILE --channels N --rate HZ --frames N
"""
import argparse
import array
import math
import struct
import sys


def chunks(data):
    """(tag, body) of every chunk after the RIFF header; raises ValueError when they overrun."""
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError("not a RIFF WAVE file")
    riff_size = struct.unpack_from("<I", data, 4)[0]
    if riff_size + 8 != len(data):
        raise ValueError("the RIFF size says %d bytes, the file has %d" % (riff_size + 8, len(data)))
    at = 12
    while at < len(data):
        if at + 8 > len(data):
            raise ValueError("a chunk header is cut off at byte %d" % at)
        tag, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if at + 8 + size > len(data):
            raise ValueError("chunk %r overruns the file" % tag)
        yield tag, data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file")
    parser.add_argument("--channels", type=int, required=True)
    parser.add_argument("--rate", type=int, required=True)
    parser.add_argument("--frames", type=int, required=True)
    args = parser.parse_args()
    with open(args.file, "rb") as f:
        data = f.read()
    try:
        found = dict(chunks(data))
    except ValueError as error:
        sys.exit("%s: %s" % (args.file, error))
    problems = []
    if b"fmt " not in found or b"data" not in found:
        sys.exit("%s: no fmt or data chunk" % args.file)
    kind, channels, rate, _, align, bits = struct.unpack_from("<HHIIHH", found[b"fmt "])
    if (kind, channels, rate, bits, align) != (3, args.channels, args.rate, 32, 4 * args.channels):
        problems.append("format %d, %d channels, %d Hz, %d bits, %d bytes a frame" %
                        (kind, channels, rate, bits, align))
    samples = array.array("f")
    samples.frombytes(found[b"data"])
    frames = len(samples) // max(args.channels, 1)
    if frames != args.frames:
        problems.append("%d frames, not %d" % (frames, args.frames))
    if b"fact" in found and struct.unpack_from("<I", found[b"fact"])[0] != frames:
        problems.append("the fact chunk counts %d frames" % struct.unpack_from("<I", found[b"fact"])[0])
    if not all(math.isfinite(s) for s in samples):
        problems.append("a sample is not a finite number")
    peak = max((abs(s) for s in samples), default=0.0)
    if not peak > 1e-3:
        problems.append("silent (peak %g)" % peak)
    for problem in problems:
        print("%s: %s" % (args.file, problem), file=sys.stderr)
    if not problems:
        print("%s: %d frames, %d channels, %d Hz, peak %.3f" % (args.file, frames, channels, rate, peak))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
