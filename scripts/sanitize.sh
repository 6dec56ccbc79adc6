#!/usr/bin/env bash
# Builds the tests with a sanitizer into a folder of its own and runs them:
#   bash scripts/sanitize.sh thread  [PATTERN]   (ThreadSanitizer)
#   bash scripts/sanitize.sh address [PATTERN]   (AddressSanitizer + UBSan)
# UBSan here checks float-to-integer casts as well: GCC leaves them out of
# -fsanitize=undefined, clang's fuzz builds check them.
# Without a pattern, thread runs the tests labelled threaded (those that
# cross a thread: ctest -L threaded, CI's ThreadSanitizer stage) and builds
# only their binaries and what they run; address runs the recording's race
# and safety tests. A PATTERN (ctest -R) selects from the whole suite, which
# is then built whole. With TRWRITER_SANITIZE_TARGETS="test_a test_b" only
# those test binaries (and what they need) are built. A selection without a
# test fails.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/lib.sh"
KIND="${1:-thread}"
SELECTION=(-R "${2:-RecordingSafety|Append}")
TARGETS=()
if [ "$#" -lt 2 ] && [ "$KIND" = thread ]; then
    SELECTION=(-L '^threaded$')
    TARGETS=(threaded_tests)
fi
if [ -n "${TRWRITER_SANITIZE_TARGETS:-}" ]; then
    read -r -a TARGETS <<<"$TRWRITER_SANITIZE_TARGETS"
fi
case "$KIND" in
    thread) SAN=thread ;;
    address) SAN=address,undefined,float-cast-overflow ;;
    *) echo "sanitize.sh: the kind is thread or address, not $KIND" >&2; exit 2 ;;
esac
BUILD="${TRWRITER_BUILD_DIR:-$ROOT/build-$KIND}"
"$ROOT/scripts/install-deps.sh"
# Line tables only (-g1): the reports name files and lines, and the build
# takes a fifth less time than with full debug information.
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DTRWRITER_SANITIZE="$SAN" >/dev/null
if ((${#TARGETS[@]})); then
    cmake --build "$BUILD" -j"$(nproc)" --target "${TARGETS[@]}"
else
    cmake --build "$BUILD" -j"$(nproc)"
fi

TMP_ROOT="$(mktemp -d)"
trap 'rm -rf "$TMP_ROOT"' EXIT
trw_headless "$TMP_ROOT"
# Any report fails the test that caused it.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$ROOT/tests/sanitizers/tsan.supp"
export ASAN_OPTIONS="detect_leaks=0 abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" --timeout 900 --no-tests=error "${SELECTION[@]}"
