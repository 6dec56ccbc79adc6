#!/usr/bin/env bash
# The main job: builds trhost and the plug-in when needed, records ten
# seconds of the generated 8-channel test tone through the plug-in into
# demo/take.wav, opens it in the editor and scans its first second.
#
# With a display the editor is shown; without one the demo writes
# demo/editor.png (the editor: eight strips and the spectrum of the scan),
# demo/spectrum.csv (that spectrum as numbers) and demo/info.txt (what the
# file holds). Either way it writes demo/spectrogram.png, the spectrogram of
# the take's last channel (trhost spectrogram). Extra arguments go to the
# trhost that shows the file.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/lib.sh"
BUILD="${TRWRITER_BUILD_DIR:-$ROOT/build}"
OUT="${TRWRITER_DEMO_DIR:-$ROOT/demo}"
RATE=48000
CHANNELS=8
SECONDS_TAKE=10

"$ROOT/scripts/install-deps.sh"

# Only what the demo runs, and quiet unless the build fails.
LOG="$(mktemp)"
trap 'rm -f "$LOG"' EXIT
# A configured build folder configures itself again when it must.
configure() {
    if [ -f "$BUILD/CMakeCache.txt" ]; then return 0; fi
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"
}
if ! { configure && cmake --build "$BUILD" -j"$(nproc)" --target trhost trwriter; } >"$LOG" 2>&1; then
    cat "$LOG" >&2
    echo "demo: the build failed (its output is above)" >&2
    exit 1
fi

if ! mkdir -p "$OUT" 2>/dev/null || [ ! -w "$OUT" ]; then
    echo "demo: cannot write into $OUT" >&2
    exit 1
fi
TAKE="$OUT/take.wav"
HEADLESS=0
if trw_no_display; then HEADLESS=1; fi
if [ "$HEADLESS" = 1 ]; then export QT_QPA_PLATFORM=offscreen; fi
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR="$(mktemp -d)"
    export XDG_RUNTIME_DIR
    chmod 700 "$XDG_RUNTIME_DIR"
fi

# A new take each time: the recorder appends to nothing it did not make.
rm -f "$TAKE" "${TAKE%.wav}.tpk"
# The take is made without a window; the one window comes after.
QT_QPA_PLATFORM=offscreen "$BUILD/trhost" --record "$TAKE" --seconds "$SECONDS_TAKE" \
    --inputs "$CHANNELS" --rate "$RATE" --fast --quiet
FIRST_SECOND="0:$((RATE - 1))"
# The editor's scan settings as it opens a file (its Window, FFT Size and
# Overlap lists): the CSV is then the spectrum its picture shows.
EDITOR_SCAN=(--window none --fft 4096 --overlap 50)

# The last channel's tone (1760 Hz) over the whole take, as a picture.
"$BUILD/trhost" spectrogram "$TAKE" --range "0:$((RATE * SECONDS_TAKE - 1))" \
    --channel "$((CHANNELS - 1))" --png "$OUT/spectrogram.png" --quiet

if [ "$HEADLESS" = 1 ]; then
    "$BUILD/trhost" --open "$TAKE" --select "$FIRST_SECOND" --scan --screenshot "$OUT/editor.png"
    "$BUILD/trhost" spectrum "$TAKE" --range "$FIRST_SECOND" "${EDITOR_SCAN[@]}" \
        --csv "$OUT/spectrum.csv" --quiet
    "$BUILD/trhost" info "$TAKE" >"$OUT/info.txt"
    echo "demo: recorded $SECONDS_TAKE s of $CHANNELS channels at $RATE Hz into $TAKE"
    echo "demo: no display, so it wrote:"
    echo "  $OUT/editor.png    the editor: eight strips and the mean spectrum of the first second"
    echo "  $OUT/spectrum.csv  that spectrum, a row per frequency bin and a column per channel"
    echo "  $OUT/info.txt      what the file holds"
    echo "  $OUT/spectrogram.png  the spectrogram of channel $((CHANNELS - 1)) over the take"
else
    echo "demo: recorded $SECONDS_TAKE s of $CHANNELS channels at $RATE Hz into $TAKE"
    echo "demo: wrote $OUT/spectrogram.png, the spectrogram of channel $((CHANNELS - 1))"
    echo "demo: the editor shows its eight strips and, below them, the mean spectrum of the"
    echo "      first second. Close the editor's window (or press Ctrl+C here) to end."
    exec "$BUILD/trhost" --open "$TAKE" --select "$FIRST_SECOND" --scan --editor-only "$@"
fi
