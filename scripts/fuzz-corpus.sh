#!/usr/bin/env bash
# Writes the fuzz targets' seed corpora into build-fuzz/corpus/<target>/
# (or $TRWRITER_FUZZ_DIR/corpus): small valid WAV and headerless files,
# settings streams (also naming each file load_settings keeps in its scratch
# folder), spectrum views of extreme samples at every FFT size, editor
# messages carrying extreme doubles and project files like the tests'
# fixtures, each led by the choice bytes its target reads first. Seeds
# already there are kept (the fuzzer's own finds too); the seeds are
# rewritten each time.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${TRWRITER_FUZZ_DIR:-$ROOT/build-fuzz}/corpus"
mkdir -p "$OUT"
python3 - "$OUT" <<'PY'
import math, os, struct, sys

out = sys.argv[1]

def seed(target, name, data):
    d = os.path.join(out, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(data)

def chunk(tag, body):
    return tag + struct.pack("<I", len(body)) + body + (b"\0" if len(body) % 2 else b"")

def wav(channels=1, rate=44100, bits=16, frames=300, tag=1, fmt_extra=b"",
        before=(), after=(), data_size=None, riff_size=None):
    width = bits // 8
    samples = bytearray()
    for k in range(frames):
        for c in range(channels):
            v = int(12000 * math.sin(0.05 * k + c))
            if bits == 8:
                samples += struct.pack("<B", (v >> 8) + 128)
            elif bits == 16:
                samples += struct.pack("<h", v)
            elif bits == 24:
                samples += struct.pack("<i", v << 8)[1:]
            elif bits == 32 and tag == 3:
                samples += struct.pack("<f", v / 32768)
            elif bits == 32:
                samples += struct.pack("<i", v << 16)
            else:
                samples += struct.pack("<d", v / 32768)
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * channels * width,
                      channels * width, bits) + fmt_extra
    body = b"WAVE" + chunk(b"fmt ", fmt)
    for t, b in before:
        body += chunk(t, b)
    size = len(samples) if data_size is None else data_size
    body += b"data" + struct.pack("<I", size) + bytes(samples)
    for t, b in after:
        body += chunk(t, b)
    return b"RIFF" + struct.pack("<I", len(body) if riff_size is None else riff_size) + body

def headerless(fmt, channels, frames):
    pack = {2: "<h", 3: "<h", 4: "<B", 5: "<h", 6: "<i", 7: "<f", 8: "<d"}[fmt]
    b = bytearray()
    for k in range(frames):
        for c in range(channels):
            v = math.sin(0.05 * k + c)
            if fmt == 4:
                b += struct.pack(pack, int(127 * v) + 128)
            elif fmt in (7, 8):
                b += struct.pack(pack, v)
            elif fmt == 6:
                b += struct.pack(pack, int(2e9 * v))
            else:
                b += struct.pack(pack, int(30000 * v))
    return bytes(b)

wavs = {
    "mono16": wav(),
    "stereo16": wav(channels=2),
    "u8": wav(bits=8),
    "float32": wav(channels=2, bits=32, tag=3),
    "int32": wav(bits=32),
    "24bit": wav(bits=24),
    "8ch": wav(channels=8, frames=200),
    "fmt18": wav(fmt_extra=b"\0\0"),
    "list-before-data": wav(before=[(b"LIST", b"INFOISFT" + b"x" * 9)]),
    "chunk-after-data": wav(after=[(b"LIST", b"y" * 12)]),
    "data-size-0": wav(data_size=0, riff_size=0),
    "data-size-unknown": wav(data_size=0xFFFFFFFF, riff_size=0xFFFFFFFF),
    "data-size-past-end": wav(data_size=100000),
    "no-frames": wav(frames=0),
    "long": wav(frames=5000),
}
# Extensible headers: cbSize 22, valid bits, the channel mask and the GUID
# of a sub-format tag ({tag-0000-0010-8000-00AA00389B71}).
def ext(valid, sub, mask=3, size=22):
    return (struct.pack("<HHIH", size, valid, mask, sub) +
            bytes([0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71]))
wavs.update({
    "float64": wav(channels=3, bits=64, tag=3),
    "ext-pcm24": wav(channels=3, bits=24, tag=0xFFFE, fmt_extra=ext(24, 1, 0x80000405)),
    "ext-pcm16": wav(channels=2, bits=16, tag=0xFFFE, fmt_extra=ext(16, 1)),
    "ext-float64": wav(channels=2, bits=64, tag=0xFFFE, fmt_extra=ext(64, 3)),
    "ext-unknown-guid": wav(bits=24, tag=0xFFFE, fmt_extra=ext(24, 7)),
    "ext-short": wav(bits=24, tag=0xFFFE, fmt_extra=ext(24, 1, size=10)),
    "ext-valid-past-width": wav(bits=24, tag=0xFFFE, fmt_extra=ext(32, 1)),
    "ext-cut": wav(bits=24, tag=0xFFFE, fmt_extra=ext(24, 1)[:12]),
})
wavs["truncated-header"] = wavs["mono16"][:30]

# WAV header reader: the file itself.
for name, b in wavs.items():
    seed("wav_header", name, b)

# Viewing: format-1, channels, rate choice, length mode, a 32-bit value, add.
def view(fmt, channels, body, mode=0, value=0, add=0):
    return bytes([fmt - 1, channels, 0, mode]) + struct.pack("<I", value) + bytes([add]) + body
for name, b in wavs.items():
    seed("view_file", "wav-" + name, view(1, 0, b, add=name == "stereo16"))
seed("view_file", "wav-mode-unknown", view(1, 0, wavs["mono16"], mode=2))
seed("view_file", "wav-extended", view(1, 0, wavs["mono16"], mode=0x23, value=4097))
for fmt in range(2, 9):
    for channels in (0, 1, 2, 8, 9):
        seed("view_file", "fmt%d-ch%d" % (fmt, channels),
             view(fmt, channels, headerless(fmt, max(channels, 1), 300), add=channels == 1))
seed("view_file", "raw-cut", view(2, 2, headerless(2, 2, 300), mode=0x10, value=1001))

# Rendering: the record's fields as wave_render takes them, then samples
# and peaks.
def peaks_of(fmt, channels, data, frames):
    width = {1: 2, 2: 2, 3: 2, 4: 1, 5: 2, 6: 4, 7: 4, 8: 8}[fmt]
    code = {1: "h", 2: "h", 3: "h", 4: "B", 5: "h", 6: "i", 7: "f", 8: "d"}[fmt]
    out = bytearray()
    for e in range(0, frames, 128):
        for c in range(channels):
            vals = [struct.unpack_from("<" + code, data, (k * channels + c) * width)[0]
                    for k in range(e, min(frames, e + 128))]
            hi, lo = max(vals), min(vals)
            out += struct.pack("<" + code * 2, *((lo, hi) if fmt == 1 else (hi, lo)))
    return bytes(out)

def render(fmt, channels, channel, frames, start, span, width, coarse=0, delta=0,
           range_choice=0, pans=(0, 0, 0, 0)):
    data = headerless(fmt if fmt != 1 else 5, channels, frames)
    head = bytes([fmt - 1, channels, channel, 1, 0])
    head += struct.pack("<II", len(data), delta + 4096)
    head += bytes([range_choice]) + struct.pack("<QQ", start, span) + bytes([0])
    lim = {4: 256, 6: 2 ** 31, 7: 1.0, 8: 1.0}.get(fmt, 32768)
    head += struct.pack("<ff", lim, -lim) + struct.pack("<I", width - 1) + bytes([33, coarse])
    head += b"".join(bytes([p & 0xFF, 0]) for p in pans)
    return head + data + peaks_of(fmt, channels, data, frames)

for fmt in range(1, 9):
    seed("wave_render", "raw-fmt%d" % fmt, render(fmt, 2, 1, 3000, 0, 2999, 400))
    seed("wave_render", "peaks-fmt%d" % fmt, render(fmt, 1, 0, 20000, 0, 19999, 100))
seed("wave_render", "coarse", render(5, 1, 0, 40000, 0, 39999, 2, coarse=1))
seed("wave_render", "pans", render(5, 2, 0, 20000, 500, 5000, 300, pans=(10, 246, 40, 1)))
seed("wave_render", "short-peaks", render(5, 2, 1, 20000, 0, 19999, 100, delta=-200))
seed("wave_render", "long-peaks", render(7, 1, 0, 20000, 0, 19999, 100, delta=3000))
seed("wave_render", "wide-view", render(5, 1, 0, 3000, 0, 2 ** 36, 500, range_choice=1))

# The spectrum view: format-1, channels-1, shown-1, rate choice, FFT size
# choice (64 << n), window, overlap choice, flags (1: samples from the table
# of extremes, 2: log scale, 4: white, the high nibble the WAV layout), the
# position, the count of operations, 200 bytes of operations, the samples.
def spectrum(fmt, channels, shown, fft, samples, flags=0, rate=1, window=2, position=0, ops=()):
    head = bytes([fmt - 1, channels - 1, shown - 1, rate, fft, window, 0, flags])
    head += struct.pack("<Q", position << 1) + bytes([len(ops)])
    body = b"".join(ops)
    return head + body.ljust(200, b"\0")[:200] + samples

def point(x, y):
    return struct.pack("<II", x + 50, y + 50)
def extreme(index):  # a double of the target's table
    return bytes([index << 1 | 1])
def number(v):
    return b"\0" + struct.pack("<d", v)
level_full = bytes([14])
hover = bytes([17]) + point(500, 100)
pan = bytes([18, 1]) + point(300, 150) + bytes([2]) + point(250, 120) + point(700, 120) + b"\0" * 4
band = bytes([19, 0]) + point(100, 285) + bytes([1]) + point(400, 285) + b"\0" * 4
level_band = bytes([19, 0]) + point(10, 40) + bytes([1]) + point(10, 200) + b"\0" * 4
log = bytes([4, 1])
to_ceiling = bytes([15]) + number(-150) + number(7000)
far_levels = bytes([15]) + extreme(4) + extreme(3)
sizes = [bytes([0, n]) for n in range(10)]
tone = headerless(8, 1, 4096)
# Samples as indices into the table of extremes: 1e300 and -1e300, the
# infinities, NaN, the largest doubles, denormals, mixed.
patterns = {
    "1e300": bytes([3, 4]) * 2048,
    "inf": bytes([5, 6]) * 2048,
    "nan": bytes([7]) * 4096,
    "largest": bytes([8, 9]) * 2048,
    "denormal": bytes([10, 11]) * 2048,
    "mixed": bytes(range(22)) * 200,
}
for name, samples in patterns.items():
    for fft in (0, 6, 9):  # 64, 4096 and 32768
        seed("spectrum_draw", "%s-fft%d" % (name, 64 << fft),
             spectrum(8, 1, 1, fft, samples, flags=1, ops=[hover, level_full, hover, log, hover]))
    seed("spectrum_draw", name + "-f32-stereo",
         spectrum(7, 2, 2, 4, samples, flags=1, ops=[to_ceiling, hover, pan, band]))
    seed("spectrum_draw", name + "-wav-float",
         spectrum(1, 2, 2, 3, samples, flags=1 | 0x30, ops=[level_full, level_band]))
seed("spectrum_draw", "tone-every-size", spectrum(8, 1, 1, 0, tone, ops=sizes + [level_full]))
seed("spectrum_draw", "tone-log-pan", spectrum(8, 1, 1, 6, tone, flags=2, ops=[pan, hover, band]))
seed("spectrum_draw", "tone-far-levels", spectrum(8, 1, 1, 2, tone, ops=[far_levels, hover, pan]))
for fmt in range(1, 8):
    seed("spectrum_draw", "fmt%d-8ch" % fmt,
         spectrum(fmt, 8, 8, 5, patterns["mixed"], flags=1, ops=[level_full, hover, pan]))

# The editor's messages: a byte choosing the message (or, from 0xE0, a
# field), then its parameters; doubles as a choice byte (0: a table of
# extremes, 1: a 32-bit value over a divisor, 2: 8 bytes) and its bytes.
def msg(index, params=b""):
    return bytes([index]) + params
def ext(i):  # the target's table: NaN, inf, -inf, 1e305, -1e305, max, -max, denormal, ...
    return bytes([3 * i])
def d(v):
    return bytes([2]) + struct.pack("<d", v)
def frame(v):
    return b"\0" + struct.pack("<I", v + 100)
PAN, ABAND, SHOWBAND, FREQRANGE, VIEWRANGE = 1, 8, 13, 27, 28
ZOOMIN, AMPFIT, SETSEL, DRAGCUR, SETRANGE = 10, 14, 17, 3, 7
for i, name in enumerate(["nan", "inf", "-inf", "1e305", "-1e305", "max", "-max", "denormal"]):
    seed("editor_messages", "pan-" + name, msg(PAN, struct.pack("<I", 1 | (0xFFF9 << 16)) + ext(i) + b"\0"))
    seed("editor_messages", "band-" + name, msg(SHOWBAND, ext(i) + d(100)) + msg(ABAND, d(-100) + ext(i)))
    seed("editor_messages", "freq-" + name, msg(FREQRANGE, ext(i) + d(8000)))
    seed("editor_messages", "view-" + name,
         msg(VIEWRANGE, frame(2000) + frame(100) + ext(i) + d(-5000)) + msg(AMPFIT, b"\0\0"))
seed("editor_messages", "ordinary",
     msg(ZOOMIN, b"\0\0") + msg(SETSEL, frame(100) + frame(900)) + msg(DRAGCUR, frame(500) + frame(1))
     + msg(PAN, struct.pack("<I", 0 | (5 << 16)) + d(250.0) + b"\0") + msg(SETRANGE, frame(10) + frame(2500)))
for f in range(9):
    seed("editor_messages", "field-%d" % f, bytes([0xE0 + f, 0]) + ext(f % 8)
         + bytes([0xE0 + f, 2, 12]) + b"1e305 22050.")

# Settings streams: path (262 bytes, zero-padded), window, FFT size,
# overlap, append.
def settings(path, window=0, fft=4096, overlap=50, append=0):
    p = path.encode()[:262]
    return p + b"\0" * (262 - len(p)) + struct.pack("<iiiB", window, fft, overlap, append)
streams = {
    "empty-path": settings(""),
    "wav": settings("take.wav"),
    "raw-append": settings("take.raw", window=2, fft=1024, overlap=75, append=1),
    "f32": settings("x.f32", window=5, fft=65536, overlap=0),
    "other-extension": settings("notes.txt"),
    "unterminated-path": b"a" * 258 + b".wav" + struct.pack("<iiiB", 0, 4096, 50, 0),
    "huge-overlap": settings("take.wav", overlap=2 ** 31 - 1),
    "negative-fft": settings("take.wav", fft=-4096, window=-1, overlap=-50),
    "short-stream": settings("take.wav")[:100],
}
for name, b in streams.items():
    seed("load_settings", name, b)
# Streams naming each file the target puts in its scratch folder.
scratch_files = [
    "mono16.wav", "stereo16.wav", "stereo48k.wav", "eight.wav", "u8.wav", "24bit.wav",
    "int32.wav", "float32.wav", "float64.wav", "extensible.wav", "rate0.wav", "bits4.wav",
    "rf64.wav", "odd-chunk.wav", "unknown-sizes.wav", "header-only.wav", "cut.wav",
    "take.raw", "take.sq", "take.i08", "take.i16", "take.i32", "take.f32", "take.f64",
    "one-byte.i16", "odd.i32", "empty.wav", "empty.raw", "notes.txt", "noextension",
    "readonly.wav", "folder.wav", "fifo.wav", "link.wav", "dangling.wav", "folder-link.wav",
    "loop.wav", "fifo-link.wav", "missing.wav", "new.f64",
]
for i, name in enumerate(scratch_files):
    seed("load_settings", "file-" + name, settings(name, window=i % 5, fft=64 << (i % 10),
                                                   overlap=(25, 50, 75)[i % 3], append=i % 2))
    if name.endswith(".wav"):
        seed("load_settings", "append-" + name, settings(name, append=1))

# Project files: magic, version, then (version 2) the host part with its
# length, then the settings stream with its length.
def project(body, version=1, length=None):
    return b"TRHPROJ\0" + struct.pack("<II", version, len(body) if length is None else length) + body
def project2(host, body, host_length=None, length=None):
    return (b"TRHPROJ\0" + struct.pack("<II", 2, len(host) if host_length is None else host_length)
            + host + struct.pack("<I", len(body) if length is None else length) + body)
host = b"source=file:/tmp/a\\nb.wav\ninputs=4\nrate=48000\nblock=256\npin-format=vector:i16:64\nlog-scale=1\n"
seed("project_file", "empty", b"")
seed("project_file", "header-only", project(b""))
for name, b in streams.items():
    seed("project_file", name, project(b))
    seed("project_file", "v2-" + name, project2(host, b))
seed("project_file", "version-3", project(streams["wav"], version=3))
seed("project_file", "length-too-long", project(streams["wav"], length=1000))
seed("project_file", "length-huge", project(streams["wav"], length=0xFFFFFFFF))
seed("project_file", "v2-host-huge", project2(host, streams["wav"], host_length=0xFFFFFFFF))
seed("project_file", "v2-host-past-end", project2(host, streams["wav"], host_length=len(host) + 300))
seed("project_file", "v2-bad-value", project2(b"inputs=99\n", streams["wav"]))
seed("project_file", "v2-no-host", project2(b"", streams["wav"]))
seed("project_file", "not-a-project", wavs["mono16"])
PY
for d in "$OUT"/*/; do
    echo "corpus $(basename "$d"): $(ls "$d" | wc -l) files"
done
