#!/usr/bin/env bash
# Builds TRWriter and runs every benchmark in bench/ (each prints its ratio
# against a reference measured in the same run); then, under strace, counts
# the write calls of a short writeBlock run: one per block. Arguments go to
# every benchmark (e.g. --benchmark_filter=...). Not run by CI.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TRWRITER_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/build.sh"

# PeakFileBench compares the loader with `sox FILE -n stat`: benchmarks only,
# so sox is installed here, when missing, and never by the test scripts.
if ! command -v sox >/dev/null 2>&1; then
    echo "installing sox for PeakFileBench"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get update -qq || true
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y sox ||
        echo "sox could not be installed: PeakFileBench skips its sox reference"
fi

status=0
# bench/CMakeLists.txt names each binary after its source file.
for src in "$ROOT"/bench/*.cpp; do
    name="$(basename "$src" .cpp)"
    echo "=== $name"
    if [ ! -x "$BUILD/$name" ]; then
        echo "not built: $BUILD/$name"
        status=1
        continue
    fi
    "$BUILD/$name" "$@" || status=1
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
    log="$(mktemp)"
    trap 'rm -f "$log"' EXIT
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
exit "$status"
