#!/usr/bin/env python3
"""Writes the seed corpus of the WAV input fuzzer: small well-formed recordings and the malformed headers that
matter (sizes beyond the file, zero or absurd channel counts, odd chunks, truncation)."""
import math
import os
import struct
import sys


def chunk(tag, body):
    pad = b"\0" if len(body) % 2 else b""
    return tag + struct.pack("<I", len(body)) + body + pad


def fmt(code=1, channels=1, rate=8000, bits=16, size=16, sub=1):
    block = (channels * bits // 8) & 0xFFFF
    body = struct.pack("<HHIIHH", code, channels, rate, (rate * block) & 0xFFFFFFFF, block, bits)
    if size >= 18:
        body += struct.pack("<H", size - 18)
    if size == 40:
        body += struct.pack("<HIH", bits, 0, sub) + bytes.fromhex("000000001000800000aa00389b71")
    return chunk(b"fmt ", body[:size].ljust(size, b"\0"))


def riff(*chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def pcm16(n, channels=1, freq=440.0, rate=8000):
    return b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * freq * (i // channels) / rate)))
                    for i in range(n * channels))


def f32(n, channels=1):
    return b"".join(struct.pack("<f", 0.3 * math.sin(0.05 * i)) for i in range(n * channels))


def data_claiming(size, payload):
    return b"data" + struct.pack("<I", size) + payload


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    samples = pcm16(200)
    seeds = {
        "mono16.wav": riff(fmt(), chunk(b"data", samples)),
        "stereo16_44k.wav": riff(fmt(channels=2, rate=44100), chunk(b"data", pcm16(100, 2, rate=44100))),
        "float_fmt18_fact.wav": riff(fmt(3, 2, 16000, 32, 18), chunk(b"fact", struct.pack("<I", 100)),
                                     chunk(b"data", f32(100, 2))),
        "extensible_quad.wav": riff(fmt(0xFFFE, 4, 48000, 16, 40, 1), chunk(b"data", pcm16(50, 4))),
        "list_odd_before_data.wav": riff(fmt(), chunk(b"LIST", b"INFOICMT\x03\0\0\0abc"), chunk(b"data", samples)),
        "data_beyond_file.wav": riff(fmt(), data_claiming(100000, samples[:64])),
        "data_size_max.wav": riff(fmt(), data_claiming(0xFFFFFFFF, samples[:64])),
        "zero_channels.wav": riff(fmt(channels=0), chunk(b"data", samples)),
        "channels_65535.wav": riff(fmt(channels=65535), chunk(b"data", samples[:32])),
        "bits24.wav": riff(fmt(bits=24), chunk(b"data", samples)),
        "rate_12000.wav": riff(fmt(rate=12000), chunk(b"data", samples)),
        "chunk_size_huge.wav": riff(fmt(), b"junk" + struct.pack("<I", 0xFFFFFFF0) + b"xx"),
        "truncated_header.wav": riff(fmt(), chunk(b"data", samples))[:30],
        "text.txt": b"this is not a recording\n",
    }
    for name, data in seeds.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "fuzz/corpus/wav_input")
