#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it from there as a
# user would: trhost finds the plug-in in its installed folder (nothing of
# the build tree beside it), records a short take, tells what it holds; the
# header and the manual page are in place, and the manual covers every
# option the help texts name.
#   install-test.sh BUILD_DIR PLUGIN_DIR MAN_DIR INCLUDE_DIR
# (the last three relative to the prefix, as the build installs them)
set -euo pipefail
BUILD="$1"
PLUGIN_DIR="$2"
MAN_DIR="$3"
INCLUDE_DIR="$4"

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
P="$TMP/prefix"
fail() {
    echo "install-test: $*" >&2
    exit 1
}

cmake --install "$BUILD" --prefix "$P" >"$TMP/install.log" || {
    cat "$TMP/install.log" >&2
    fail "cmake --install failed"
}

TRHOST="$P/bin/trhost"
PLUGIN="$P/$PLUGIN_DIR/libtrwriter.so"
MAN="$P/$MAN_DIR/man1/trhost.1"
for f in "$TRHOST" "$PLUGIN" "$MAN" "$P/$INCLUDE_DIR/trwriter/VXEffect.h" \
    "$P/$INCLUDE_DIR/trwriter/EditorMessages.h"; do
    [ -f "$f" ] || fail "not installed: $f"
done
[ -x "$TRHOST" ] || fail "$TRHOST is not executable"
[ ! -e "$P/bin/libtrwriter.so" ] || fail "a plug-in beside the installed trhost"

# No run path into the build tree (or anywhere: only system libraries are linked).
for f in "$TRHOST" "$PLUGIN"; do
    if readelf -d "$f" | grep -E 'R(UN)?PATH' | grep -F "$BUILD" >/dev/null; then
        fail "$f has a run path into the build tree: $(readelf -d "$f" | grep -E 'R(UN)?PATH')"
    fi
done

export QT_QPA_PLATFORM=offscreen TRWRITER_TRACE= TRWRITER_ANSWERS=
mkdir -p "$TMP/runtime" && chmod 700 "$TMP/runtime"
export XDG_CACHE_HOME="$TMP/cache" XDG_CONFIG_HOME="$TMP/config" XDG_RUNTIME_DIR="$TMP/runtime"

"$TRHOST" --help >"$TMP/help.txt" || fail "trhost --help failed"
grep -q '^Usage: trhost' "$TMP/help.txt" || fail "trhost --help printed no usage"

# Run from elsewhere, so that nothing is found through the working folder.
cd "$TMP"
"$TRHOST" --record "$TMP/x.wav" --seconds 0.2 --fast --quiet >"$TMP/rec.out" 2>"$TMP/rec.err" || {
    cat "$TMP/rec.err" >&2
    fail "the installed trhost did not record"
}
"$TRHOST" info "$TMP/x.wav" --json >"$TMP/info.json" || fail "trhost info failed"
python3 - "$TMP/info.json" <<'EOF' || fail "the take is not a 2-channel WAV file of 0.2 s"
import json, sys
o = json.load(open(sys.argv[1]))
assert o["format"] == "wav" and o["channels"] == 2 and o["sample_rate"] == 44100, o
assert 8820 <= o["frames"] <= 8820 + 512, o
assert o["data_size_trusted"], o
EOF

# Without its plug-in the installed trhost says where it looked, in one line.
mv "$PLUGIN" "$TMP/moved.so"
if "$TRHOST" --record "$TMP/y.wav" --seconds 0.1 --fast --quiet 2>"$TMP/noplugin.err"; then
    fail "trhost ran without a plug-in"
fi
mv "$TMP/moved.so" "$PLUGIN"
grep -v '^QStandardPaths' "$TMP/noplugin.err" >"$TMP/noplugin.lines" || true
[ "$(wc -l <"$TMP/noplugin.lines")" -eq 1 ] || fail "not one line: $(cat "$TMP/noplugin.err")"
grep -qF "no file at $P/bin/libtrwriter.so or at $PLUGIN " "$TMP/noplugin.lines" ||
    fail "the places tried are not named: $(cat "$TMP/noplugin.lines")"

# Every option and subcommand of the help texts is in the manual page.
{
    cat "$TMP/help.txt"
    "$TRHOST" spectrum --help
    "$TRHOST" info --help
} >"$TMP/all-help.txt"
missing=0
for opt in $(grep -oE '(^|[ [])--?[a-z][a-z-]*' "$TMP/all-help.txt" | grep -oE -- '--?[a-z][a-z-]*' | sort -u); do
    roff="${opt//-/\\-}"
    if ! grep -qF -- "$roff" "$MAN"; then
        echo "install-test: the manual page lacks $opt" >&2
        missing=1
    fi
done
for sub in spectrum info; do
    grep -qF ".B trhost $sub" "$MAN" || { echo "install-test: the manual page lacks trhost $sub" >&2; missing=1; }
done
[ "$missing" -eq 0 ] || exit 1
if command -v groff >/dev/null; then
    warnings="$(groff -man -ww -z "$MAN" 2>&1)"
    [ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
fi
echo "install-test: installed into a prefix; trhost, its plug-in, header and manual page work from there"
