#!/usr/bin/env bash
# A long real-time recording through the plug-in, checked frame by frame.
#
#   bash scripts/soak.sh [MINUTES]     (default 60, at least 2; CI runs 2)
#
# Records the ramp signal (trhost --record --signal ramp) on 8 channels at
# 96 kHz in real time with the editor shown and its live view on (offscreen
# without a display; the editor's picture at the end is kept as
# build/soak-editor.png). Samples trhost's resident memory (VmRSS in
# /proc/PID/status) after the first minute and a few seconds before the end,
# and once a minute (build/soak-memory.tsv), then checks every frame of the
# take against the ramp (trw_rampcheck).
# Prints frames checked, frames wrong and the two memory samples; exits 1
# when a frame is wrong or missing, trhost fails, or memory grew by more than
# what the strips' coarse summary of the take holds (16 bytes per channel
# per 16384 frames, 2.6 MiB in an hour) plus SOAK_MAX_GROWTH_KIB (default
# 2048), 2 on a bad argument.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/lib.sh"
BUILD="${TRWRITER_BUILD_DIR:-$ROOT/build}"
MINUTES="${1:-60}"
if ! [[ "$MINUTES" =~ ^[0-9]+$ ]] || [ "$MINUTES" -lt 2 ]; then
    echo "soak: MINUTES must be a whole number of at least 2, not '$MINUTES'" >&2
    exit 2
fi
SLACK_KIB="${SOAK_MAX_GROWTH_KIB:-2048}"

RATE=96000
CHANNELS=8
BLOCK=512
SECONDS_TOTAL=$((MINUTES * 60))
# trhost records whole blocks, the last one rounded up.
FRAMES=$(((SECONDS_TOTAL * RATE + BLOCK - 1) / BLOCK * BLOCK))
BYTES=$((FRAMES * CHANNELS * 2 + 44))
# The coarse summary the editor keeps of the whole take grows with it.
SUMMARY_KIB=$(((FRAMES / 16384 + 1) * CHANNELS * 16 / 1024))
MAX_GROWTH_KIB=$((SUMMARY_KIB + SLACK_KIB))

bash "$ROOT/scripts/install-deps.sh"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target trhost trw_rampcheck >/dev/null

WORK="$(mktemp -d "${TMPDIR:-/tmp}/trw-soak.XXXXXX")"
pid=""
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
free_kib="$(df -Pk "$WORK" | awk 'NR == 2 { print $4 }')"
if [ "$free_kib" -lt $((BYTES / 1024 + 65536)) ]; then
    echo "soak: $WORK has $((free_kib / 1024)) MiB free; $MINUTES minutes need $((BYTES / 1048576 + 64)) MiB" >&2
    exit 1
fi
trw_private_dirs "$WORK"
export TRWRITER_ANSWERS=
if trw_no_display; then export QT_QPA_PLATFORM=offscreen; fi

rss_kib() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null
}

take="$WORK/soak.wav"
picture="$BUILD/soak-editor.png"
echo "soak: $MINUTES minutes, $CHANNELS channels at $RATE Hz into $take"
start=$SECONDS
"$BUILD/trhost" --record "$take" --signal ramp --inputs "$CHANNELS" --rate "$RATE" \
    --block "$BLOCK" --seconds "$SECONDS_TOTAL" --quiet --screenshot "$picture" \
    >"$WORK/record.log" 2>&1 &
pid=$!

sleep_until() {
    local due=$1
    while [ $((SECONDS - start)) -lt "$due" ] && kill -0 "$pid" 2>/dev/null; do sleep 1; done
}
sleep_until 60
rss_first="$(rss_kib "$pid")"
# A sample a minute in build/soak-memory.tsv: growth that follows the time
# shows there.
memory_log="$BUILD/soak-memory.tsv"
printf 'minute\tVmRSS KiB\n1\t%s\n' "$rss_first" >"$memory_log"
for ((minute = 2; minute * 60 < SECONDS_TOTAL - 5; minute++)); do
    sleep_until $((minute * 60))
    printf '%d\t%s\n' "$minute" "$(rss_kib "$pid")" >>"$memory_log"
done
sleep_until $((SECONDS_TOTAL - 5))
rss_end="$(rss_kib "$pid")"
set +e
wait "$pid"
rc=$?
set -e
pid=""
elapsed=$((SECONDS - start))

status=0
if [ "$rc" -ne 0 ]; then
    echo "soak: trhost failed (exit $rc): $(tail -n 1 "$WORK/record.log")" >&2
    status=1
fi
set +e
"$BUILD/trw_rampcheck" "$take" --block "$BLOCK" --rate "$RATE" --header-lag 0 \
    --min-frames "$FRAMES" >"$WORK/check.out" 2>"$WORK/check.err"
check=$?
set -e
line="$(cat "$WORK/check.out")"
checked="$(sed -n 's/^frames checked \([0-9]*\),.*/\1/p' <<<"$line")"
wrong="$(sed -n 's/.*frames wrong \([0-9]*\),.*/\1/p' <<<"$line")"
if [ "$check" -ne 0 ]; then
    echo "soak: $(tail -n 1 "$WORK/check.err")" >&2
    status=1
elif [ "${checked:-0}" -ne "$FRAMES" ]; then
    echo "soak: the take holds ${checked:-0} frames, $FRAMES were recorded" >&2
    status=1
fi

echo "frames checked ${checked:-0} of $FRAMES, frames wrong ${wrong:-unknown}"
if [ -z "$rss_first" ] || [ -z "$rss_end" ]; then
    echo "soak: trhost's memory could not be sampled (it ended early)" >&2
    status=1
else
    growth=$((rss_end - rss_first))
    echo "memory (VmRSS) at 1 minute $rss_first KiB, at the end $rss_end KiB, growth $growth KiB" \
         "(at most $MAX_GROWTH_KIB: the take's coarse summary $SUMMARY_KIB and $SLACK_KIB more;" \
         "a sample a minute in $memory_log)"
    if [ "$growth" -gt "$MAX_GROWTH_KIB" ]; then
        echo "soak: trhost's resident memory grew by $growth KiB, more than $MAX_GROWTH_KIB" >&2
        status=1
    fi
fi
[ -f "$picture" ] && echo "editor at the end: $picture"
echo "soak: $elapsed s of recording, $((SECONDS - start)) s in all"
exit "$status"
