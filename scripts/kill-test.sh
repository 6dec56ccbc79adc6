#!/usr/bin/env bash
# Kills real-time recordings with SIGKILL and checks what they leave.
#
#   bash scripts/kill-test.sh [RUNS]     (default 200; CI runs 20)
#
# Each run records the ramp signal (trhost --record --signal ramp, 4 channels
# at 96 kHz, the editor shown with its live view) and kills trhost at a
# random moment between 0.3 and 4 s. The take must then open in the editor
# (trhost --open TAKE --screenshot) and in libsndfile, and hold the ramp's
# exact values in every frame up to the last whole block that its header or
# its size covers; the header may lag the file by one live tick (125 ms) at
# most (trw_rampcheck). KILL_SEED=N repeats a run's random moments.
# Prints runs, readable takes, frames checked and bad frames; exits 1 on any
# failure, 2 on a bad argument.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/lib.sh"
BUILD="${TRWRITER_BUILD_DIR:-$ROOT/build}"
RUNS="${1:-200}"
if ! [[ "$RUNS" =~ ^[1-9][0-9]*$ ]]; then
    echo "kill-test: RUNS must be a positive number, not '$RUNS'" >&2
    exit 2
fi

RATE=96000
CHANNELS=4
BLOCK=512
# One live tick at the rate, in whole blocks; the header may lag by
# KILL_LAG_TICKS of them (default 1; a loaded machine's timer can be late).
LAG_TICKS="${KILL_LAG_TICKS:-1}"
if ! [[ "$LAG_TICKS" =~ ^[1-9][0-9]*$ ]]; then
    echo "kill-test: KILL_LAG_TICKS must be a positive number, not '$LAG_TICKS'" >&2
    exit 2
fi
TICK_FRAMES=$(((RATE / 8 + BLOCK - 1) / BLOCK * BLOCK * LAG_TICKS))

bash "$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target trhost trw_rampcheck >/dev/null

WORK="$(mktemp -d "${TMPDIR:-/tmp}/trw-kill.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
trw_private_dirs "$WORK"
export TRWRITER_ANSWERS=
if trw_no_display; then export QT_QPA_PLATFORM=offscreen; fi

SEED="${KILL_SEED:-$(( $(date +%s) % 32768 ))}"
RANDOM=$SEED
echo "kill-test: $RUNS runs, $CHANNELS channels at $RATE Hz, seed $SEED"

readable=0
frames=0
bad=0
failures=0
largest_lag=0
start=$SECONDS
for ((run = 1; run <= RUNS; run++)); do
    take="$WORK/take.wav"
    rm -f "$take" "$WORK/take.tpk"
    delay_ms=$((300 + RANDOM % 3701))
    "$BUILD/trhost" --record "$take" --signal ramp --inputs "$CHANNELS" --rate "$RATE" \
        --block "$BLOCK" --seconds 10 --quiet --screenshot "$WORK/never.png" \
        >"$WORK/record.log" 2>&1 &
    pid=$!
    sleep "$((delay_ms / 1000)).$(printf '%03d' $((delay_ms % 1000)))"
    if ! kill -KILL "$pid" 2>/dev/null; then
        echo "run $run: trhost ended before the kill at $delay_ms ms: $(tail -n 1 "$WORK/record.log")"
        failures=$((failures + 1))
        wait "$pid" || true
        continue
    fi
    wait "$pid" 2>/dev/null || true

    problem=""
    opened=1
    if ! "$BUILD/trhost" --open "$take" --screenshot "$WORK/shown.png" >"$WORK/open.log" 2>&1; then
        opened=0
        problem="the editor cannot open it: $(tail -n 1 "$WORK/open.log")"
    fi
    set +e
    "$BUILD/trw_rampcheck" "$take" --block "$BLOCK" --rate "$RATE" \
        --header-lag "$TICK_FRAMES" >"$WORK/check.out" 2>"$WORK/check.err"
    rc=$?
    set -e
    line="$(cat "$WORK/check.out")"
    checked="$(sed -n 's/^frames checked \([0-9]*\),.*/\1/p' <<<"$line")"
    wrong="$(sed -n 's/.*frames wrong \([0-9]*\),.*/\1/p' <<<"$line")"
    header="$(sed -n 's/.*header frames \([0-9]*\),.*/\1/p' <<<"$line")"
    lag=$(((${checked:-0} / BLOCK * BLOCK) - ${header:-0}))
    if [ "$lag" -gt "$largest_lag" ]; then largest_lag=$lag; fi
    frames=$((frames + ${checked:-0}))
    bad=$((bad + ${wrong:-0}))
    if [ "$rc" -ne 0 ]; then
        problem="${problem:+$problem; }$(tail -n 1 "$WORK/check.err")"
    fi
    if [ "$opened" -eq 1 ] && ! grep -q "cannot open it\|not a readable" "$WORK/check.err"; then
        readable=$((readable + 1))
    fi
    if [ -n "$problem" ]; then
        failures=$((failures + 1))
        keep="$BUILD/kill-test-failed-$run.wav"
        cp "$take" "$keep" 2>/dev/null || keep="(not kept)"
        echo "run $run, killed at $delay_ms ms: $problem (${line:-no counts}; take kept as $keep)"
    fi
done

echo "runs $RUNS, readable $readable, frames checked $frames, bad frames $bad," \
     "failed runs $failures, header behind the file by $largest_lag frames at most," \
     "$((SECONDS - start)) s"
if [ "$failures" -ne 0 ]; then
    echo "kill-test: $failures of $RUNS killed takes failed the checks above" >&2
    exit 1
fi
