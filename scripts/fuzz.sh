#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, into build-fuzz/), writes their seed corpora
# and runs each target for SECONDS (default 600), all at once up to one per
# core:
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]    e.g. bash scripts/fuzz.sh 60
# FUZZ_WORKERS=N runs N processes of each target on its one corpus (they
# pick up each other's finds); FUZZ_JOBS caps the processes running at once.
# TARGET is a name of fuzz/ without .cpp (wav_header, view_file, ...); all
# of them without one. No input may run longer than 1 s, and no single
# allocation may exceed the largest input plus 64 MiB. New inputs stay in
# build-fuzz/corpus/<target>/, whatever a target finds in
# build-fuzz/artifacts/<target>/; each run's counts are added to
# build-fuzz/fuzz-history.tsv. Exits non-zero when any target found
# something (a crash, a leak, a timeout or an allocation past the limit).
# Ctrl-C or a TERM ends every run early: each still prints its counts, which
# are kept as for a run that ran its time; the script then exits 130.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/lib.sh"
SECONDS_EACH="${1:-600}"
shift || true
BUILD="${TRWRITER_FUZZ_DIR:-$ROOT/build-fuzz}"
export TRWRITER_FUZZ_DIR="$BUILD"
JOBS="${FUZZ_JOBS:-$(nproc)}"
WORKERS="${FUZZ_WORKERS:-1}"
if ! [[ "$WORKERS" =~ ^[1-9][0-9]*$ ]]; then
    echo "fuzz.sh: FUZZ_WORKERS must be a whole number of at least 1, not '$WORKERS'" >&2
    exit 2
fi

# clang and libFuzzer's runtime, from Debian, when missing.
"$ROOT/scripts/install-deps.sh"
trw_apt_install clang libclang-rt-14-dev

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRWRITER_FUZZ=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$BUILD" -j"$(nproc)" >/dev/null
bash "$ROOT/scripts/fuzz-corpus.sh" >/dev/null

if (($#)); then
    TARGETS=("$@")
else
    TARGETS=()
    for src in "$ROOT"/fuzz/*.cpp; do TARGETS+=("$(basename "$src" .cpp)"); done
fi

# The longest input of each target: enough for its file or stream.
max_len() {
    case "$1" in
        load_settings) echo 1024 ;;
        editor_messages) echo 2048 ;;
        project_file) echo 4096 ;;
        *) echo 65536 ;;
    esac
}

TMP_ROOT="$(mktemp -d)"
trap 'rm -rf "$TMP_ROOT"' EXIT
trw_private_dirs "$TMP_ROOT"
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$ROOT/fuzz/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"

run_one() {
    local t="$1" w="$2" len mb log
    len="$(max_len "$t")"
    mb=$((64 + (len + 1048575) / 1048576))
    log="$BUILD/fuzz-$t.log"
    if [ "$w" -gt 1 ]; then log="$BUILD/fuzz-$t.$w.log"; fi
    set +e
    # -close_fd_mask=2: the targets' own stderr (the plug-in's box and trace
    # lines, 150-250 MB a minute over 15 load_settings runs) is closed;
    # libFuzzer and the sanitizers still report on a copy of it. A replay
    # of an input shows those lines.
    "$BUILD/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=1 -rss_limit_mb=2560 \
        -malloc_limit_mb="$mb" -max_len="$len" -print_final_stats=1 -close_fd_mask=2 \
        -artifact_prefix="$BUILD/artifacts/$t/" "$BUILD/corpus/$t" >"$log" 2>&1
    echo $? >"$TMP_ROOT/$t.$w.rc"
    set -e
}

# A stop ends the runs started and starts no more. The terminal's Ctrl-C
# reaches the runs too; a TERM sent to this script alone is passed on.
stopped=0
runners=()
stop_runs() {
    stopped=1
    for p in "${runners[@]}"; do pkill -INT -P "$p" 2>/dev/null || true; done
}
trap stop_runs INT TERM

echo "fuzzing ${TARGETS[*]} for ${SECONDS_EACH} s each, $WORKERS process(es) a target, $JOBS at a time"
running=0
for t in "${TARGETS[@]}"; do
    if [ ! -x "$BUILD/fuzz_$t" ]; then
        echo "fuzz.sh: no target $t" >&2
        exit 2
    fi
    mkdir -p "$BUILD/corpus/$t" "$BUILD/artifacts/$t"
    rm -f "$BUILD"/fuzz-"$t".[0-9]*.log
    for ((w = 1; w <= WORKERS; ++w)); do
        if ((stopped)); then break; fi
        run_one "$t" "$w" &
        runners+=($!)
        running=$((running + 1))
        if ((running >= JOBS)); then
            wait -n || true
            running=$((running - 1))
        fi
    done
done
# A signal ends a wait early, not the runs: wait again until all have ended.
until wait; do :; done

failed=0
printf '%-14s %12s %8s  %s\n' target executions corpus result
for t in "${TARGETS[@]}"; do
    execs=0
    result="nothing found"
    for ((w = 1; w <= WORKERS; ++w)); do
        log="$BUILD/fuzz-$t.log"
        if [ "$w" -gt 1 ]; then log="$BUILD/fuzz-$t.$w.log"; fi
        # A run never started (stopped before its turn) has no result.
        if [ ! -f "$TMP_ROOT/$t.$w.rc" ]; then continue; fi
        rc="$(cat "$TMP_ROOT/$t.$w.rc")"
        n="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
        execs=$((execs + ${n:-0}))
        # libFuzzer's own code for a run ended by a signal: not a find.
        if [ "$rc" = 72 ] && ((stopped)); then
            if [ "$result" = "nothing found" ]; then result="stopped early, nothing found"; fi
        elif [ "$rc" != 0 ]; then
            failed=1
            what="$(grep -m1 -oE 'ERROR: [A-Za-z]+: [a-z-]+[a-z ]*|runtime error: .*|ERROR: libFuzzer: [a-z-]+' \
                "$log" || echo "exit $rc")"
            result="FOUND: $what (see $log, $BUILD/artifacts/$t/)"
        fi
    done
    corpus="$(find "$BUILD/corpus/$t" -type f | wc -l)"
    printf '%-14s %12s %8s  %s\n' "$t" "$execs" "$corpus" "$result"
    printf '%s\t%s\t%s\n' "$(date -u +%FT%TZ)" "$t" "$execs" >>"$BUILD/fuzz-history.tsv"
done
# Every run this build folder has seen, summed.
echo "executions so far, all runs in $BUILD:"
awk -F'\t' '{ n[$2] += $3 } END { for (t in n) printf "  %-14s %12d\n", t, n[t] }' \
    "$BUILD/fuzz-history.tsv" | sort
if ((failed)); then exit 1; fi
if ((stopped)); then exit 130; fi
exit 0
