#!/usr/bin/env bash
# Builds TRWriter and runs the whole test suite headless.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${TRWRITER_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/build.sh"

export QT_QPA_PLATFORM=offscreen
unset QT_SCALE_FACTOR QT_FONT_DPI
TMP_ROOT="$(mktemp -d)"
trap 'rm -rf "$TMP_ROOT"' EXIT
mkdir -p "$TMP_ROOT/runtime" "$TMP_ROOT/config" "$TMP_ROOT/cache"
chmod 700 "$TMP_ROOT/runtime"
export XDG_RUNTIME_DIR="$TMP_ROOT/runtime" XDG_CONFIG_HOME="$TMP_ROOT/config" XDG_CACHE_HOME="$TMP_ROOT/cache"

cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" --timeout 600 "$@"
