#!/usr/bin/env bash
# The main job: builds TRWriter, records a demo take through the plug-in
# with the substitute host, and shows it in the plug-in's editor. Without a
# display it writes a picture of the editor instead.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TRWRITER_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/build.sh"

OUT="${TRWRITER_DEMO_DIR:-$ROOT/out}"
mkdir -p "$OUT"
TAKE="$OUT/demo.wav"
HEADLESS=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then HEADLESS=1; fi
if [ "$HEADLESS" = 1 ]; then export QT_QPA_PLATFORM=offscreen; fi
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$(mktemp -d)"
    chmod 700 "$XDG_RUNTIME_DIR"
fi

# Three seconds of four channels, each its own tone.
"$BUILD/trhost" --record "$TAKE" --seconds 3 --inputs 4 --rate 44100 --fast
if [ "$HEADLESS" = 1 ]; then
    "$BUILD/trhost" --open "$TAKE" --screenshot "$OUT/editor.png"
    echo "no display: recorded $TAKE and wrote $OUT/editor.png"
else
    exec "$BUILD/trhost" --open "$TAKE" "$@"
fi
