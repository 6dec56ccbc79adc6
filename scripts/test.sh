#!/usr/bin/env bash
# Builds TRWriter and runs the whole test suite headless.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/lib.sh"
BUILD="${TRWRITER_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/build.sh"

TMP_ROOT="$(mktemp -d)"
trap 'rm -rf "$TMP_ROOT"' EXIT
trw_headless "$TMP_ROOT"

cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" --timeout 600 "$@"
