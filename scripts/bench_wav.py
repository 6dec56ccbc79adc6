"""The WAV files scripts/bench.sh times trhost on: 16-bit PCM, a header and
blocks of random samples (one block written again and again: a new one for
every block would only slow the writing down)."""
import os
import struct


def write_wav(path, channels, rate, data_bytes, block_bytes=4 << 20):
    frame = 2 * channels
    header = (b"RIFF" + struct.pack("<I", 36 + data_bytes) + b"WAVEfmt " +
              struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * frame, frame, 16) +
              b"data" + struct.pack("<I", data_bytes))
    block = os.urandom(block_bytes)
    with open(path, "wb") as f:
        f.write(header)
        left = data_bytes
        while left > 0:
            n = min(left, len(block))
            f.write(block[:n])
            left -= n
