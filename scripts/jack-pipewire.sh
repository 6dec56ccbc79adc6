#!/usr/bin/env bash
# Runs the --source jack tests again under PipeWire's JACK layer: a private
# pipewire (its own runtime folder and socket, no D-Bus, no session
# manager) with a dummy driver at 48 kHz in periods of 512 frames and a
# null sink whose ports stand for the system's playback ports, the tests in
# TRWRITER_JACK_EXTERNAL=1 mode (they use that server instead of starting
# jackd), through pw-jack's libjack. Needs a build (scripts/build.sh).
#
#   bash scripts/jack-pipewire.sh [RUNS]   (RUNS: how many times, default 1)
#
# Prints "skipped: ..." and succeeds when pipewire or pipewire-jack is not
# installed or trhost is built without JACK.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/lib.sh"
BUILD="${TRWRITER_BUILD_DIR:-$ROOT/build}"
RUNS="${1:-1}"
TEST="$BUILD/test_host_JackSourceTest"

skip() {
    echo "skipped: $*"
    exit 0
}
command -v pipewire >/dev/null || skip "pipewire is not installed"
command -v pw-jack >/dev/null || skip "pw-jack is not installed (pipewire-jack)"
[ -x "$TEST" ] || { echo "no $TEST: run scripts/build.sh first" >&2; exit 1; }
[ -x "$BUILD/trw_jackgen" ] || skip "trhost is built without JACK support"

TMP_PW="$(mktemp -d)"
PW_PID=""
stop_pipewire() {
    if [ -n "$PW_PID" ]; then
        kill -TERM "$PW_PID" 2>/dev/null || true
        wait "$PW_PID" 2>/dev/null || true
        PW_PID=""
    fi
}
trap 'stop_pipewire; rm -rf "$TMP_PW"' EXIT
trw_headless "$TMP_PW"
export PIPEWIRE_RUNTIME_DIR="$XDG_RUNTIME_DIR"
unset PIPEWIRE_REMOTE JACK_DEFAULT_SERVER

# What a JACK client needs and nothing more: the native protocol, client
# nodes, links, and a dummy driver that runs the graph in real time.
cat >"$TMP_PW/pipewire.conf" <<'EOF'
context.properties = {
    core.daemon                 = true
    core.name                   = pipewire-0
    support.dbus                = false
    link.max-buffers            = 16
    default.clock.rate          = 48000
    default.clock.allowed-rates = [ 48000 ]
    default.clock.quantum       = 512
    default.clock.min-quantum   = 512
    default.clock.max-quantum   = 512
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
context.objects = [
    { factory = metadata args = { metadata.name = default } }
    { factory = spa-node-factory
        args = {
            factory.name    = support.node.driver
            node.name       = Dummy-Driver
            node.group      = pipewire.dummy
            priority.driver = 20000
        }
    }
    # Input ports system:playback_1 and _2, as a sound card's.
    { factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = system
            node.description = system
            media.class      = Audio/Sink
            audio.position   = [ AUX0 AUX1 ]
            node.group       = pipewire.dummy
            adapter.auto-port-config = {
                mode = dsp
                monitor = false
                control = false
                position = unknown
            }
        }
    }
]
EOF

start_pipewire() {
    pipewire -c "$TMP_PW/pipewire.conf" >"$TMP_PW/pipewire.log" 2>&1 &
    PW_PID=$!
    for _ in $(seq 100); do
        if pw-jack jack_lsp 2>/dev/null | grep -q '^system:playback_1$'; then return 0; fi
        if ! kill -0 "$PW_PID" 2>/dev/null; then break; fi
        sleep 0.1
    done
    echo "pipewire did not start:" >&2
    cat "$TMP_PW/pipewire.log" >&2
    exit 1
}

echo "=== the JACK source tests under PipeWire's JACK layer ($(pipewire --version | tail -1))"
for run in $(seq "$RUNS"); do
    log="$TMP_PW/run-$run.log"
    status=0
    [ -n "$PW_PID" ] || start_pipewire
    # The last case stops the server (by its pid), as a user's going away
    # would: it is started again for the next run.
    TRWRITER_JACK_EXTERNAL=1 TRWRITER_JACK_SERVER_PID="$PW_PID" \
        pw-jack "$TEST" --gtest_filter='JackSource.*' >"$log" 2>&1 || status=$?
    stop_pipewire
    # Every case must have run, none been skipped.
    if [ "$status" -ne 0 ] || grep -q '^\[  SKIPPED \]' "$log" ||
        ! grep -q '^\[       OK \] JackSource.RecordsTheGeneratorSampleForSampleWithoutOverruns' "$log"; then
        cat "$log"
        echo "run $run of $RUNS failed" >&2
        exit 1
    fi
    echo "run $run of $RUNS: $(grep -E '^\[  PASSED  \]' "$log")"
done
