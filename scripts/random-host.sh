#!/usr/bin/env bash
# Runs the random-order host driver (tests/plugin/RandomHostTest.cpp) for a
# while under a sanitizer, one seed a minute, and prints every seed so that
# a find can be replayed:
#   bash scripts/random-host.sh MINUTES [address|thread] [unlocked|locked|both]
# address is AddressSanitizer + UndefinedBehaviorSanitizer (float casts too,
# the same build as scripts/sanitize.sh address); the default mode
# is both (the locked host with one processing thread, then the unlocked
# host with two, in turn). Builds into build-address or build-thread as
# scripts/sanitize.sh does. Exits 1 at the first failing run, after printing
# its seed, its last lines and the command that replays it; the run's whole
# log stays in the build folder as random-host-SEED.log.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/lib.sh"
MINUTES="${1:?usage: random-host.sh MINUTES [address|thread] [unlocked|locked|both]}"
KIND="${2:-address}"
MODE="${3:-both}"
case "$KIND" in
    thread) SAN=thread ;;
    address) SAN=address,undefined,float-cast-overflow ;;
    *) echo "random-host.sh: the kind is address or thread, not $KIND" >&2; exit 2 ;;
esac
case "$MODE" in
    locked) FILTERS=("RandomHost.WithTheHostLock") ;;
    unlocked) FILTERS=("RandomHost.WithoutTheHostLockAndTwoProcessingThreads") ;;
    both) FILTERS=("RandomHost.WithTheHostLock"
                   "RandomHost.WithoutTheHostLockAndTwoProcessingThreads") ;;
    *) echo "random-host.sh: the mode is unlocked, locked or both, not $MODE" >&2; exit 2 ;;
esac
case "$MINUTES" in
    '' | *[!0-9]*) echo "random-host.sh: MINUTES is a whole number, not $MINUTES" >&2; exit 2 ;;
esac

BUILD="${TRWRITER_BUILD_DIR:-$ROOT/build-$KIND}"
"$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRWRITER_SANITIZE="$SAN" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target test_plugin_RandomHostTest
BIN="$BUILD/test_plugin_RandomHostTest"

TMP_ROOT="$(mktemp -d)"
trap 'rm -rf "$TMP_ROOT"' EXIT
trw_headless "$TMP_ROOT"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 suppressions=$ROOT/tests/sanitizers/tsan.supp"
export ASAN_OPTIONS="detect_leaks=0 abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"

end=$((SECONDS + MINUTES * 60))
runs=0
steps=0
blocks=0
turn=0
while [ "$SECONDS" -lt "$end" ]; do
    left=$((end - SECONDS))
    seconds=$((left < 60 ? left : 60))
    [ "$seconds" -lt 5 ] && break
    filter="${FILTERS[$((turn % ${#FILTERS[@]}))]}"
    turn=$((turn + 1))
    seed="$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')"
    log="$TMP_ROOT/run.log"
    echo "=== $filter, seed $seed, ${seconds} s"
    if ! TRWRITER_RANDOM_SEED="$seed" TRWRITER_RANDOM_SECONDS="$seconds" \
        timeout $((seconds + 600)) "$BIN" --gtest_filter="$filter" >"$log" 2>&1; then
        tail -n 60 "$log"
        kept="$BUILD/random-host-$seed.log"
        cp "$log" "$kept"
        echo "random-host.sh: FAILED with seed $seed (its whole log: $kept); replay it with"
        echo "  TRWRITER_RANDOM_SEED=$seed TRWRITER_RANDOM_SECONDS=$seconds $BIN --gtest_filter=$filter"
        exit 1
    fi
    line="$(grep -E '^random host: .*steps' "$log" | tail -n 1)"
    echo "$line"
    n="$(sed -E 's/.*: ([0-9]+) steps.*/\1/' <<<"$line")"
    steps=$((steps + n))
    n="$(sed -E 's/.* ([0-9]+) blocks.*/\1/' <<<"$line")"
    blocks=$((blocks + n))
    runs=$((runs + 1))
done
echo "random-host.sh: $runs runs, $steps steps, $blocks blocks under $KIND, no failure"
