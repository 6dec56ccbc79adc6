#!/usr/bin/env bash
# Builds TRWriter and runs every benchmark in bench/ (each prints its ratio
# against a reference measured in the same run); then, under strace, counts
# the write calls of a short writeBlock run: one per block. Arguments go to
# every benchmark (e.g. --benchmark_filter=...); then times trhost opening a
# 1 GiB file as a fresh process against `cat FILE > /dev/null`. Not run by CI.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/lib.sh"
BUILD="${TRWRITER_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/build.sh"

# PeakFileBench compares the loader with `sox FILE -n stat`: benchmarks only,
# so sox is installed here, when missing, and never by the test scripts.
if ! command -v sox >/dev/null 2>&1; then
    trw_apt_install sox ||
        echo "sox could not be installed: PeakFileBench skips its sox reference"
fi
# The spectrum section compares SpectrumBench with scipy.signal.welch: also
# benchmarks only, installed here when missing. Debian's package serves
# Debian's interpreter, which another python3 on PATH may hide.
SCIPY_PYTHON=/usr/bin/python3
[ -x "$SCIPY_PYTHON" ] || SCIPY_PYTHON=python3
if ! "$SCIPY_PYTHON" -c "import scipy.signal" >/dev/null 2>&1; then
    trw_apt_install python3-scipy ||
        echo "python3-scipy could not be installed: the welch comparison is skipped"
fi

status=0
# Each benchmark's output is kept for the comparisons further down.
outputs="$(mktemp -d "${TMPDIR:-/tmp}/trw-bench-out.XXXXXX")"
trap 'rm -rf "$outputs"' EXIT
# bench/CMakeLists.txt names each binary after its source file.
for src in "$ROOT"/bench/*.cpp; do
    name="$(basename "$src" .cpp)"
    echo "=== $name"
    if [ ! -x "$BUILD/$name" ]; then
        echo "not built: $BUILD/$name"
        status=1
        continue
    fi
    "$BUILD/$name" "$@" | tee "$outputs/$name.txt" || status=1
    echo
done

echo "=== write calls of writeBlock"
BLOCKS=1000
BLOCK_BYTES=8192  # 8 channels x 512 frames x 16 bits, as WriteBlockBench writes
if ! command -v strace >/dev/null 2>&1; then
    echo "strace is not installed: skipped (apt-get install strace to see it)"
elif [ ! -x "$BUILD/WriteBlockBench" ]; then
    echo "WriteBlockBench not built: skipped"
    status=1
else
    log="$outputs/strace.log"
    if strace -f -C -e trace=write -o "$log" "$BUILD/WriteBlockBench" --blocks="$BLOCKS"; then
        # The summary table ends the log.
        sed -n '/^% time/,$p' "$log"
        whole="$(grep -c "= $BLOCK_BYTES\$" "$log" || true)"
        others="$(grep -E 'write\(' "$log" | grep -vc "= $BLOCK_BYTES\$" || true)"
        echo "$BLOCKS blocks: $whole write calls of one whole block ($BLOCK_BYTES bytes)," \
             "$others others (header, size fields, this report)"
        [ "$whole" -eq "$BLOCKS" ] || status=1
    else
        echo "strace could not trace the run (ptrace not permitted here?): skipped"
    fi
fi
# Runs the Python on standard input with trhost and a fresh folder of its
# own, removed afterwards, as its two arguments: headless, with that folder
# as its home and holding its private folders, and scripts/bench_wav.py's
# WAV writer importable.
trhost_python() {
    if [ ! -x "$BUILD/trhost" ]; then
        echo "trhost not built: skipped"
        return 1
    fi
    local work rc=0
    work="$(mktemp -d "${TMPDIR:-/tmp}/trw-$1.XXXXXX")"
    (trw_headless "$work" && HOME="$work" PYTHONPATH="$ROOT/scripts" \
        exec python3 - "$BUILD/trhost" "$work") || rc=$?
    rm -rf "$work"
    return "$rc"
}

echo
echo "=== trhost --open of a 1 GiB file from a fresh process"
# A fresh trhost opens an 8-channel 16-bit WAV of 1 GiB and writes a
# screenshot; the same command on a one-second file is its fixed start-up
# cost and is taken off. The rest is compared with `cat FILE > /dev/null` on
# the same warm file. Medians of 5 runs; the peak file is removed before each
# run so that every run builds it. Everything lives in one temporary folder,
# removed at the end.
trhost_python open-bench <<'PY' || status=1
import os, statistics, subprocess, sys, time
from bench_wav import write_wav

trhost, work = sys.argv[1], sys.argv[2]
channels, rate = 8, 48000
big, small = os.path.join(work, "big.wav"), os.path.join(work, "small.wav")

write_wav(big, channels, rate, 1 << 30)
write_wav(small, channels, rate, rate * 2 * channels)
subprocess.run(["sync"])

env = dict(os.environ)

def warm(path):
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)

def timed(cmd):
    start = time.perf_counter()
    r = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), r.stderr.decode(errors="replace")))
    return seconds

def open_runs(path, runs=5):
    peaks = path[:-4] + ".tpk"
    shot = os.path.join(work, "shot.png")
    times = []
    for _ in range(runs):
        if os.path.exists(peaks):
            os.remove(peaks)
        warm(path)
        times.append(timed([trhost, "--open", path, "--screenshot", shot]))
    if not os.path.exists(peaks) or os.path.getsize(peaks) == 0:
        sys.exit("trhost built no peak file for " + path)
    return statistics.median(times)

warm(big)
cat = statistics.median(timed(["cat", big]) for _ in range(5))
fixed = open_runs(small)
whole = open_runs(big)
load = whole - fixed
print("cat 1 GiB > /dev/null: %.3f s (median of 5)" % cat)
print("trhost --open, 1 s file: %.3f s; 1 GiB file: %.3f s; difference %.3f s" %
      (fixed, whole, load))
print("loading 1 GiB in trhost: %.2fx cat (target at most 2.5x)" % (load / cat))

# The strips' share: the editor traces how long showing the opened file in
# its eight strips took (the coarse peaks, every strip's first render and
# drawing); the rest of the open is the loader's.
trace = os.path.join(work, "trace.log")
peaks = big[:-4] + ".tpk"
draws = []
for _ in range(3):
    if os.path.exists(peaks):
        os.remove(peaks)
    if os.path.exists(trace):
        os.remove(trace)
    warm(big)
    env["TRWRITER_TRACE"] = trace
    timed([trhost, "--open", big, "--screenshot", os.path.join(work, "shot.png")])
    del env["TRWRITER_TRACE"]
    with open(trace, errors="replace") as f:
        shown = [float(l.rsplit(":", 1)[1].split()[0]) for l in f
                 if l.startswith("Strips of the opened file drawn:")]
    if not shown:
        sys.exit("the editor traced no drawing of the strips")
    draws.append(shown[-1] / 1000.0)
draw = statistics.median(draws)
print("drawing the 8 strips: %.1f ms, %.1f%% of the rest of the open (%.3f s; target at most 20%%)"
      % (draw * 1000, 100 * draw / max(load - draw, 1e-9), load - draw))
PY

echo
echo "=== trhost stats of a 1 GiB file from a fresh process"
# A fresh trhost stats of a 1 GiB file of each sample type the viewer reads
# in place (16-bit WAV of 2, 8, 6 and 3 channels, 8-bit and packed 24-bit WAV,
# headerless 32-bit integers, floats and doubles) against
# `cat FILE > /dev/null` on the same warm file; the same command on a
# one-second file is trhost's fixed start-up cost and is taken off. The
# integers are random (their extremes, clipped, in every block), the floats
# a sine with noise below full scale. Medians of 5 rounds of the three
# commands, on one core (the lowest this script may run on, with taskset
# where it exists).
trhost_python stats-bench <<'PY' || status=1
import array, math, os, random, shutil, statistics, subprocess, sys, time
from bench_wav import write_wav

trhost, work = sys.argv[1], sys.argv[2]
rate = 48000
core = str(min(os.sched_getaffinity(0)))
pin = ["taskset", "-c", core] if shutil.which("taskset") else []

def timed(cmd):
    start = time.perf_counter()
    r = subprocess.run(pin + cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), r.stderr.decode(errors="replace")))
    return seconds

def write_floats(path, typecode, data_bytes):
    rng = random.Random(1)
    values = array.array(typecode, (0.6 * math.sin(j * 0.001) + rng.uniform(-0.1, 0.1)
                                    for j in range((4 << 20) // array.array(typecode).itemsize)))
    block = values.tobytes()
    with open(path, "wb") as f:
        for _ in range(data_bytes // len(block)):
            f.write(block)
        f.write(block[:data_bytes % len(block)])

def write_random(path, data_bytes):
    block = os.urandom(4 << 20)
    with open(path, "wb") as f:
        for _ in range(data_bytes // len(block)):
            f.write(block)
        f.write(block[:data_bytes % len(block)])

# Name, file extension, channels, bytes a sample, writer of n data bytes.
kinds = [
    ("16-bit WAV", "wav", 2, 2, lambda p, ch, n: write_wav(p, ch, rate, n)),
    ("16-bit WAV", "wav", 8, 2, lambda p, ch, n: write_wav(p, ch, rate, n)),
    ("16-bit WAV", "wav", 6, 2, lambda p, ch, n: write_wav(p, ch, rate, n)),
    ("16-bit WAV", "wav", 3, 2, lambda p, ch, n: write_wav(p, ch, rate, n)),
    ("8-bit WAV", "wav", 1, 1, lambda p, ch, n: write_wav(p, ch, rate, n, bits=8)),
    ("24-bit WAV", "wav", 2, 3, lambda p, ch, n: write_wav(p, ch, rate, n, bits=24)),
    ("32-bit integers", "i32", 2, 4, lambda p, ch, n: write_random(p, n)),
    ("floats", "f32", 2, 4, lambda p, ch, n: write_floats(p, "f", n)),
    ("doubles", "f64", 2, 8, lambda p, ch, n: write_floats(p, "d", n)),
]
for name, ext, channels, size, write in kinds:
    big, small = os.path.join(work, "big." + ext), os.path.join(work, "small." + ext)
    frame = channels * size
    write(big, channels, (1 << 30) // frame * frame)
    write(small, channels, rate * frame)
    extra = [] if ext == "wav" else ["--channels", str(channels)]
    subprocess.run(["cat", big], stdout=subprocess.DEVNULL, check=True)
    rounds = [(timed(["cat", big]), timed([trhost, "stats", small, "--quiet"] + extra),
               timed([trhost, "stats", big, "--quiet"] + extra)) for _ in range(5)]
    cat, fixed, whole = (statistics.median(r[i] for r in rounds) for i in range(3))
    stats = whole - fixed
    print("%s, %d channel%s: cat 1 GiB %.3f s; trhost stats %.3f s (less %.3f s of start-up): "
          "speed %.2f x cat (target at least 0.7)"
          % (name, channels, "" if channels == 1 else "s", cat, stats, fixed, cat / stats))
    os.remove(big)
    os.remove(small)
PY

echo
echo "=== trhost --open of a one-hour 24-bit WAV against the 16-bit WAV of its frames"
# Fresh trhost processes open an 8-channel 48 kHz WAV of one hour (random
# samples) as 24-bit and as 16-bit PCM and write a screenshot, the peak file
# removed and the file read once (warm) before each run; medians of 5,
# alternating. The one-second files of each are the fixed start-up cost,
# taken off for the second ratio. The peak resident memory of the hour is
# compared with that of six minutes (it must not grow with the length). The
# files (about 7 GB) live in the section's temporary folder, removed at the
# end.
trhost_python wav-types-bench <<'PY' || status=1
import os, statistics, subprocess, sys, time
from bench_wav import write_wav

trhost, work = sys.argv[1], sys.argv[2]
channels, rate, hour = 8, 48000, 3600 * 48000
env = dict(os.environ)

def made(bits, frames, name):
    path = os.path.join(work, name)
    write_wav(path, channels, rate, frames * channels * bits // 8, bits=bits)
    return path

def run(path):
    peaks = path[:-4] + ".tpk"
    if os.path.exists(peaks):
        os.remove(peaks)
    subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
    start = time.perf_counter()
    p = subprocess.Popen([trhost, "--open", path, "--screenshot", os.path.join(work, "shot.png")],
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: trhost --open %s\n%s" % (path, p.stderr.read().decode(errors="replace")))
    if not os.path.exists(peaks) or os.path.getsize(peaks) == 0:
        sys.exit("trhost built no peak file for " + path)
    return seconds, usage.ru_maxrss / 1024.0

def medians(paths, runs=5):
    times = {p: [] for p in paths}
    memory = {p: 0.0 for p in paths}
    for _ in range(runs):
        for p in paths:
            t, m = run(p)
            times[p].append(t)
            memory[p] = max(memory[p], m)
    return {p: statistics.median(times[p]) for p in paths}, memory

small16, small24 = made(16, rate, "s16.wav"), made(24, rate, "s24.wav")
tenth24 = made(24, hour // 10, "t24.wav")
big16, big24 = made(16, hour, "h16.wav"), made(24, hour, "h24.wav")
subprocess.run(["sync"])
t, m = medians([small16, small24, big16, big24])
_, tenth = medians([tenth24], runs=1)
print("trhost --open, one second: 16-bit %.3f s, 24-bit %.3f s" % (t[small16], t[small24]))
print("trhost --open, one hour of 8 channels: 16-bit %.3f s (%.0f MiB), 24-bit %.3f s (%.0f MiB)"
      % (t[big16], os.path.getsize(big16) / 2**20, t[big24], os.path.getsize(big24) / 2**20))
print("24-bit / 16-bit first open: %.2fx whole, %.2fx without the start-up (target at most 1.5x)"
      % (t[big24] / t[big16], (t[big24] - t[small24]) / (t[big16] - t[small16])))
print("resident memory of the 24-bit open: six minutes %.1f MiB, one hour %.1f MiB "
      "(it must not grow)" % (tenth[tenth24], m[big24]))
PY

echo
echo "=== trhost --record --fast from a fresh process: a file copy against sox, the tone"
# A copy: trhost --record OUT --source file:IN --fast of a 10-minute 8-channel
# 16-bit WAV at 48 kHz against `sox IN OUT`, both writing a new file (the
# outputs are removed before each run), on the warm input; the data must
# come out bit for bit. The tone: trhost --record --inputs 8 --seconds 600
# --fast against TestSignalBench --write-tone, which writes the same file
# with one fwrite and fflush per block and nothing else; the files must be
# equal. Medians of 9 paired runs and of their ratios, and the machine's `cat` of the input.
if command -v sox >/dev/null 2>&1 && [ -x "$BUILD/TestSignalBench" ]; then
    TONE_WRITER="$BUILD/TestSignalBench" trhost_python copy-bench <<'PY' || status=1
import os, random, statistics, subprocess, sys, time
from bench_wav import write_wav

trhost, work = sys.argv[1], sys.argv[2]
writer = os.environ["TONE_WRITER"]
channels, rate, seconds = 8, 48000, 600
source = os.path.join(work, "in.wav")

write_wav(source, channels, rate, rate * seconds * 2 * channels)
subprocess.run(["sync"])
env = dict(os.environ)

def timed(cmd, outputs):
    for path in outputs:
        if os.path.exists(path):
            os.remove(path)
    # Nothing of an earlier run is still being written back to the disk.
    os.sync()
    start = time.perf_counter()
    r = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), r.stderr.decode(errors="replace")))
    return seconds

def data_of(path, offset):
    with open(path, "rb") as f:
        f.seek(offset)
        return f.read()

def paired(first, second, runs=9):
    # The two run side by side in each pair, the one to go first drawn (as
    # in WriteBlockBench); the figure is the median of the pairs' ratios,
    # which the machine's drift between pairs leaves alone.
    order = random.Random(7)
    a, b = [], []
    for _ in range(runs):
        subprocess.run(["cat", source], stdout=subprocess.DEVNULL, check=True)
        if order.random() < 0.5:
            a.append(timed(*first))
            b.append(timed(*second))
        else:
            b.append(timed(*second))
            a.append(timed(*first))
    ratio = statistics.median(x / y for x, y in zip(a, b))
    return statistics.median(a), statistics.median(b), ratio

cat = statistics.median(timed(["cat", source], []) for _ in range(5))
print("cat of the 10-minute 8-channel input (%d MiB) > /dev/null: %.3f s" %
      (os.path.getsize(source) >> 20, cat))

ours, sox_out = os.path.join(work, "copy.wav"), os.path.join(work, "sox.wav")
mine = ([trhost, "--record", ours, "--source", "file:" + source, "--fast", "--quiet"],
        [ours, ours[:-4] + ".tpk"])
theirs = (["sox", source, sox_out], [sox_out])
t, s, r = paired(mine, theirs)
if data_of(ours, 44) != data_of(source, 44):
    sys.exit("trhost's copy does not hold the input's samples")
print("copy: trhost %.3f s, sox %.3f s: %.2fx sox (target at most 1.0x)" % (t, s, r))

tone, plain = os.path.join(work, "tone.wav"), os.path.join(work, "plain.wav")
mine = ([trhost, "--record", tone, "--inputs", str(channels), "--seconds", str(seconds),
         "--fast", "--quiet"], [tone, tone[:-4] + ".tpk"])
loop = ([writer, "--write-tone=" + plain, "--seconds=%d" % seconds,
         "--inputs=%d" % channels], [plain])
t, w, r = paired(mine, loop)
if data_of(tone, 0) != data_of(plain, 0):
    sys.exit("trhost's tone and the plain writer's differ")
print("tone: trhost %.3f s, plain block writer %.3f s: %.2fx (target at most 1.2x)" %
      (t, w, r))
PY
else
    echo "sox or TestSignalBench missing: skipped"
fi

echo
echo "=== the live view while trhost --record runs in real time"
# 60 s of 8 channels at 48 kHz with the editor shown: the editor thread's
# CPU time (every live tick: the read-back, the peaks and the eight strips'
# update and copy) between the 5th and the 55th second, read from
# /proc, against the wall time between the two readings.
trhost_python live-bench <<'PY' || status=1
import os, subprocess, sys, time

trhost, work = sys.argv[1], sys.argv[2]
env = dict(os.environ)
tick = os.sysconf("SC_CLK_TCK")

def editor_cpu(pid):
    # utime and stime of the main (editor) thread, in seconds.
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick

p = subprocess.Popen([trhost, "--record", os.path.join(work, "take.wav"), "--inputs", "8",
                      "--rate", "48000", "--seconds", "60", "--quiet", "--screenshot",
                      os.path.join(work, "end.png")],
                     env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
readings = {}
start = time.monotonic()
for mark in (5, 55):
    while time.monotonic() - start < mark:
        time.sleep(0.05)
        if p.poll() is not None:
            sys.exit("trhost ended early: " + p.stderr.read().decode(errors="replace"))
    readings[mark] = (time.monotonic(), editor_cpu(p.pid))
err = p.communicate()[1].decode(errors="replace")
if p.returncode != 0:
    sys.exit("trhost failed:\n" + err)
wall = readings[55][0] - readings[5][0]
cpu = readings[55][1] - readings[5][1]
print("editor thread over %.1f s of recording: %.2f s of CPU = %.1f%% of one core "
      "(target at most 5%%)" % (wall, cpu, 100 * cpu / wall))
PY

echo
echo "=== trhost spectrum over a 1 GiB file from a fresh process"
# The whole of an 8-channel 16-bit WAV of 1 GiB (Hann, N = 4096, 50 %)
# through trhost spectrum, against SpectrumBench's bare FFTW loop over the
# same file in a process of its own; medians of 3 on the warm file. The
# resident memory of a tenth of the range and of the whole is compared too.
SPECTRUM_BENCH="$BUILD/SpectrumBench" trhost_python spectrum-bench <<'PY' || status=1
import os, statistics, subprocess, sys, time
from bench_wav import write_wav

trhost, work = sys.argv[1], sys.argv[2]
bare_bench = os.environ["SPECTRUM_BENCH"]
channels, rate, data = 8, 48000, 1 << 30
big = os.path.join(work, "big.wav")
write_wav(big, channels, rate, data)
last = data // (2 * channels) - 1
subprocess.run(["cat", big], stdout=subprocess.DEVNULL, check=True)

def run(cmd):
    # Wall time and the peak resident memory of this one child, in MiB.
    start = time.perf_counter()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), p.stderr.read().decode(errors="replace")))
    return seconds, usage.ru_maxrss / 1024.0

def spectrum(end, threads=None):
    cmd = [trhost, "spectrum", big, "--range", "0:%d" % end, "--window", "hann", "--fft",
           "4096", "--overlap", "50", "--quiet", "--csv", os.path.join(work, "out.csv")]
    if threads is None:
        return cmd
    # One thread pinned to one core, as the bare loop is.
    core = str(min(os.sched_getaffinity(0)))
    return ["taskset", "-c", core] + cmd + ["--threads", str(threads)]

core = str(min(os.sched_getaffinity(0)))
bare = statistics.median(run(["taskset", "-c", core, bare_bench, "--bare-file", big])[0]
                         for _ in range(3))
one = statistics.median(run(spectrum(last, 1))[0] for _ in range(3))
whole = [run(spectrum(last)) for _ in range(3)]
tenth = run(spectrum(last // 10))
ours = statistics.median(t for t, _ in whole)
print("bare FFTW loop, one core: %.2f s; trhost spectrum --threads 1, one core: %.2f s: "
      "trhost/bare = %.2f (target at most 1.3)" % (bare, one, one / bare))
print("trhost spectrum on all %d cores: %.2f s (%.1fx one core)"
      % (len(os.sched_getaffinity(0)), ours, one / ours))
print("resident memory: a tenth of the range %.1f MiB, the whole %.1f MiB (it must not grow)"
      % (tenth[1], max(m for _, m in whole)))
PY

echo
echo "=== trhost spectrogram of a 10-minute 8-channel file from a fresh process"
# One channel of 10 minutes of 8-channel 48 kHz 16-bit WAV (Hann, N = 4096,
# 50 %) as a 1024x512 picture through trhost spectrogram, against
# SpectrogramBench's bare FFTW loop over the frames the picture takes (every
# d-th frame, d as trhost's closing line names it), each a fresh process on
# one core; medians of 5 on the warm file.
SPECTROGRAM_BENCH="$BUILD/SpectrogramBench" trhost_python spectrogram-bench <<'PY' || status=1
import os, re, statistics, subprocess, sys, time
from bench_wav import write_wav

trhost, work = sys.argv[1], sys.argv[2]
bare_bench = os.environ["SPECTROGRAM_BENCH"]
channels, rate = 8, 48000
frames = rate * 600
big = os.path.join(work, "ten.wav")
write_wav(big, channels, rate, frames * 2 * channels)
subprocess.run(["cat", big], stdout=subprocess.DEVNULL, check=True)
core = str(min(os.sched_getaffinity(0)))
last = frames - 1

def timed(cmd):
    start = time.perf_counter()
    p = subprocess.run(["taskset", "-c", core] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if p.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), p.stderr.decode(errors="replace")))
    return seconds, p.stderr.decode(errors="replace")

cmd = [trhost, "spectrogram", big, "--range", "0:%d" % last, "--channel", "3", "--fft", "4096",
       "--overlap", "50", "--window", "hann", "--size", "1024x512", "--png",
       os.path.join(work, "s.png")]
line = timed(cmd)[1]
m = re.search(r"every (\d+)\w\w frame", line)
d = int(m.group(1)) if m else 1
bare = statistics.median(timed([bare_bench, "--bare-frames", big, "0", str(last), "3", "4096",
                                "2048", str(d)])[0] for _ in range(5))
ours = statistics.median(timed(cmd)[0] for _ in range(5))
print("trhost spectrogram, 1024 columns of 10 min (every %d. frame): %.3f s; the bare FFTW loop "
      "over those frames: %.3f s: trhost/bare = %.2f (target at most 1.2)" % (d, ours, bare,
                                                                            ours / bare))
PY

echo
echo "=== the scan on all cores against scipy.signal.welch"
# SpectrumBench's scan on all the cores it may use (8 channels of 10 minutes
# at 48 kHz, Hann, N = 4096, 50 % overlap, read from the file), and
# averageSpectrum one channel at a time on one core, against welch with the same
# segmentation (the same symmetric Hann window, nperseg 4096, noverlap 2048)
# on the same 16-bit samples already in memory, two ways: the whole 8-channel
# array in one call as a user passes a file's samples (welch's defaults
# otherwise; it needs about 11 GB, so it runs only with 14 GB available),
# and one channel at a time without detrending, its lightest use.
ours="$(sed -n 's/^averageSpectrum, 8 channels: \([0-9.]*\) ms$/\1/p' \
    "$outputs/SpectrumBench.txt" 2>/dev/null || true)"
scan="$(sed -n 's/^scan, 8 channels, all \([0-9]*\) cores: \([0-9.]*\) ms.*$/\2 \1/p' \
    "$outputs/SpectrumBench.txt" 2>/dev/null || true)"
if [ -z "$ours" ] || [ -z "$scan" ]; then
    echo "SpectrumBench gave no averageSpectrum or all-core scan time (filtered out?): skipped"
elif ! "$SCIPY_PYTHON" -c "import scipy.signal" >/dev/null 2>&1; then
    echo "scipy is not installed: skipped"
else
    # shellcheck disable=SC2086
    "$SCIPY_PYTHON" - "$ours" $scan <<'PY' || status=1
import statistics, sys, time
import numpy as np
from scipy import signal

ours = float(sys.argv[1]) / 1000.0
scan, cores = float(sys.argv[2]) / 1000.0, int(sys.argv[3])
channels, frames, n = 8, 48000 * 600, 4096
data = np.random.default_rng(5).integers(-20000, 20000, size=(channels, frames), dtype=np.int16)
window = signal.windows.hann(n, sym=True)

def per_channel():
    start = time.perf_counter()
    for c in range(channels):
        signal.welch(data[c], fs=48000, window=window, nperseg=n, noverlap=n // 2,
                     detrend=False, scaling="spectrum", average="mean")
    return time.perf_counter() - start

def whole_array():
    start = time.perf_counter()
    signal.welch(data, fs=48000, window=window, nperseg=n, noverlap=n // 2, axis=1)
    return time.perf_counter() - start

def available_gb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) / 1e6
    return 0

light = statistics.median(per_channel() for _ in range(3))
print("welch one channel at a time: %.1f ms; averageSpectrum: %.1f ms: %.1fx faster" %
      (light * 1000, ours * 1000, light / ours))
print("welch one channel at a time: %.1f ms; the scan on %d cores: %.1f ms: %.1fx faster "
      "(target at least 10x)" % (light * 1000, cores, scan * 1000, light / scan))
if available_gb() >= 14:
    whole = whole_array()
    print("welch of the whole 8-channel array: %.1f ms: averageSpectrum is %.1fx faster, "
          "the scan on %d cores %.1fx (target at least 10x)" %
          (whole * 1000, whole / ours, cores, whole / scan))
else:
    print("welch of the whole array needs about 11 GB; %.1f GB available: skipped" %
          available_gb())
PY
fi

echo
echo "=== FLAC: first and second open of an hour of 8 channels at 48 kHz, 24-bit"
# A fresh trhost opens a one-hour 8-channel 24-bit FLAC file (six tones and
# two noises, written by sox) and writes a screenshot: the first open with an
# empty cache folder decodes it into the cache with its peak file, against
# DecodeBench --decode-loop, libsndfile's bare decode of the same file to
# /dev/null in a process of its own; the second open uses the cache entry,
# against `cat` of the entry's data (first as it comes, from the disk, then
# warm). Medians of 3 paired runs, on the cores 3-14; the peak resident
# memory of the first open is printed too. It needs about 8 GB of disk; the
# files are removed at the end.
if ! command -v sox >/dev/null 2>&1 || [ ! -x "$BUILD/DecodeBench" ]; then
    echo "sox or DecodeBench missing: skipped"
    status=1
else
trhost_python flac-bench <<'PY' || status=1
import glob, os, resource, shutil, statistics, subprocess, sys, time

trhost, work = sys.argv[1], sys.argv[2]
decode_bench = os.path.join(os.path.dirname(trhost), "DecodeBench")
pin = ["taskset", "-c", "3-14"]
flac = os.path.join(work, "hour.flac")
subprocess.run(["sox", "-n", "-r", "48000", "-b", "24", "-c", "8", flac, "synth", "3600",
                "sine", "220", "sine", "330", "sine", "440", "sine", "550", "sine", "660",
                "sine", "770", "pinknoise", "whitenoise", "vol", "0.5"], check=True)
cache = os.path.join(os.environ["XDG_CACHE_HOME"], "trwriter", "decoded")
shot = os.path.join(work, "shot.png")

def timed(cmd, keep=False):
    # Only DecodeBench's own line is kept; everything else goes to /dev/null.
    start = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.PIPE if keep else subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), r.stderr.decode(errors="replace")))
    return seconds, r.stdout.decode(errors="replace") if keep else ""

def entry():
    found = glob.glob(os.path.join(cache, "*.i32"))
    if len(found) != 1:
        sys.exit("no single cache entry in " + cache)
    return found[0]

def drop(path):
    # The entry as it lies on the disk, not in memory (the decode writes it past the page cache).
    fd = os.open(path, os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)

subprocess.run(["cat", flac], stdout=subprocess.DEVNULL, check=True)
loops, firsts, seconds, cold, warm, rss = [], [], [], [], [], 0
for _ in range(3):
    loops.append(float(timed(pin + [decode_bench, "--decode-loop", flac], keep=True)[1]))
    shutil.rmtree(cache, ignore_errors=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    firsts.append(timed(pin + [trhost, "--open", flac, "--screenshot", shot])[0])
    rss = max(rss, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
    data = entry()
    drop(data)
    cold.append(timed(["cat", data])[0])
    seconds.append(timed(pin + [trhost, "--open", flac, "--screenshot", shot])[0])
    warm.append(timed(["cat", data])[0])
loop, first, second = (statistics.median(v) for v in (loops, firsts, seconds))
cat_cold, cat_warm = statistics.median(cold), statistics.median(warm)
print("FLAC of %.2f GB; cache entry of %.2f GB" %
      (os.path.getsize(flac) / 1e9, os.path.getsize(entry()) / 1e9))
print("libsndfile's bare decode to /dev/null: %.2f s; first open: %.2f s (peak resident "
      "memory %d MB)" % (loop, first, rss // 1024))
print("first open: %.2fx the bare decode (target at most 1.3x)" % (first / loop))
print("cat of the cache entry: %.2f s from the disk, %.2f s warm; second open: %.2f s" %
      (cat_cold, cat_warm, second))
print("second open: %.2fx cat from the disk, %.2fx cat warm (target at most 1.5x)" %
      (second / cat_cold, second / cat_warm))
PY
fi
exit "$status"
