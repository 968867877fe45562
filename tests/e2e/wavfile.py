"""Reading the 32-bit float WAV files both hosts write, and measuring them."""
import array
import math
import struct


class WavError(Exception):
    pass


def read_float_wav(path):
    """(sample rate, [channel samples]) of a 32-bit IEEE float WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise WavError(f"{path}: not a RIFF/WAVE file")
    fmt = None
    samples = None
    pos = 12
    while pos + 8 <= len(data):
        chunk_id = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if chunk_id == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack_from("<HHIIHH", body)
            if tag == 0xFFFE and len(body) >= 26:
                tag = struct.unpack_from("<H", body, 24)[0]
            fmt = (tag, channels, rate, bits)
        elif chunk_id == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise WavError(f"{path}: no fmt or data chunk")
    tag, channels, rate, bits = fmt
    if tag != 3 or bits != 32:
        raise WavError(f"{path}: format tag {tag} with {bits} bits, expected 32-bit float")
    values = array.array("f")
    values.frombytes(samples[:len(samples) // 4 * 4])
    if values.itemsize != 4:
        raise WavError("this Python's float array is not 32-bit")
    return rate, [values[c::channels] for c in range(channels)]


def peak(x):
    return max((abs(v) for v in x), default=0.0)


def rms(x):
    return math.sqrt(sum(v * v for v in x) / len(x)) if len(x) else 0.0


def envelope(x, window):
    """Peak of |x| in consecutive windows of `window` samples."""
    return [peak(x[i:i + window]) for i in range(0, len(x), window)]


def zero_crossing_frequency(x, rate):
    """Frequency from the rising zero crossings, timed by linear interpolation."""
    crossings = []
    for i in range(1, len(x)):
        if x[i - 1] < 0.0 <= x[i]:
            crossings.append(i - 1 + (-x[i - 1]) / (x[i] - x[i - 1]))
    if len(crossings) < 3:
        return 0.0
    return (len(crossings) - 1) * rate / (crossings[-1] - crossings[0])
