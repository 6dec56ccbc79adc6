"""The WAV files scripts/bench.sh times trhost on: PCM (16-bit unless asked
otherwise), a header and blocks of random samples (one block written again
and again: a new one for every block would only slow the writing down).
Sizes past 4 GiB are stored as 0xFFFFFFFF, "to the end of the file"."""
import os
import struct


def write_wav(path, channels, rate, data_bytes, block_bytes=4 << 20, bits=16):
    frame = bits // 8 * channels
    size = lambda n: n if n <= 0xFFFFFFFF else 0xFFFFFFFF
    header = (b"RIFF" + struct.pack("<I", size(36 + data_bytes)) + b"WAVEfmt " +
              struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * frame, frame, bits) +
              b"data" + struct.pack("<I", size(data_bytes)))
    block_bytes -= block_bytes % frame
    block = os.urandom(block_bytes)
    with open(path, "wb") as f:
        f.write(header)
        left = data_bytes
        while left > 0:
            n = min(left, len(block))
            f.write(block[:n])
            left -= n
