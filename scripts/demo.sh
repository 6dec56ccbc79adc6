#!/usr/bin/env bash
# The main job: builds TRWriter and starts the substitute host with the
# plug-in's editor. Without a display it writes a picture of the editor.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TRWRITER_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/build.sh"

OUT="${TRWRITER_DEMO_DIR:-$ROOT/out}"
mkdir -p "$OUT"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    "$BUILD/trhost" --screenshot "$OUT/editor.png" "$@"
    echo "no display: wrote $OUT/editor.png"
else
    exec "$BUILD/trhost" "$@"
fi
