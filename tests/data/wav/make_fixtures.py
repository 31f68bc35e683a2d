#!/usr/bin/env python3
"""Writes the small foreign-layout WAV files that the WAV reader tests open."""
import struct


def chunk(cid, body, size=None):
    size = len(body) if size is None else size
    pad = b"\0" if len(body) % 2 else b""
    return cid + struct.pack("<I", size) + body + pad


def fmt(tag, channels, rate, bits, extra=None):
    align = channels * bits // 8
    body = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits)
    if extra is not None:
        body += struct.pack("<H", extra)
    return chunk(b"fmt ", body)


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


pcm = struct.pack("<4h", 1000, -1000, 32767, -32768)
files = {
    # LIST chunks before and after the data: the trailing one is not sample data.
    "list_chunk.wav": riff(fmt(1, 1, 8000, 16), chunk(b"LIST", b"INFOISFT\2\0ab"), chunk(b"data", pcm),
                           chunk(b"LIST", b"INFOtail")),
    # An 18-byte fmt chunk (with its extra-size field), stereo.
    "fmt18.wav": riff(fmt(1, 2, 16000, 16, extra=0), chunk(b"data", pcm)),
    # 32-bit float samples (format tag 3).
    "float.wav": riff(fmt(3, 1, 8000, 32), chunk(b"data", struct.pack("<3f", 0.5, -0.25, 1.0))),
    # The data chunk announces 100 frames but the file holds 4.
    "truncated.wav": riff(fmt(1, 1, 8000, 16), chunk(b"data", pcm, size=200)),
    # A 3-byte chunk padded to 4 before the data.
    "odd_chunk.wav": riff(fmt(1, 1, 8000, 16), chunk(b"junk", b"abc"), chunk(b"data", pcm)),
    # A chunk between "WAVE" and "fmt ".
    "chunk_before_fmt.wav": riff(chunk(b"JUNK", b"1234"), fmt(1, 1, 8000, 16), chunk(b"data", pcm)),
    # 8-bit unsigned samples (128 is zero), an odd data size padded to even.
    "u8.wav": riff(fmt(1, 1, 8000, 8), chunk(b"data", bytes([0, 128, 255]))),
    # No block align: the frames cannot be counted.
    "zero_align.wav": riff(chunk(b"fmt ", struct.pack("<HHIIHH", 1, 1, 8000, 0, 0, 16)), chunk(b"data", pcm)),
}
for name, data in files.items():
    with open(name, "wb") as f:
        f.write(data)
