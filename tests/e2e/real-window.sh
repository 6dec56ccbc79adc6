#!/usr/bin/env bash
# The editor in a real X window, driven from outside as a user drives it:
# Xvfb with a window manager, xdotool for the mouse and the keys, xwd for
# pictures of the window (measured by region with xshot.py beside this
# script) and the clipboard for the texts of the fields.
#
#   real-window.sh TRHOST
#
# Records a take, opens it (the editor alone, its title naming the take;
# an empty editor's title is the plug-in's name), zooms with the wheel,
# selects with the right button, types a View start, picks items of two
# context menus, saves through the real file dialog and closes the editor by
# its close box; then sees the transport window stay above the editor (its
# transient, also after the editor was hidden and shown again, which brings
# the editor back where the user left it), records from it, started and
# stopped with Space, and closes the editor and the window by their close
# boxes; plays the take with Space in the editor and sees the play line
# move; last, runs the README's demo and sees its one window.
# Exits 77 (skipped) when the X tools are missing or Xvfb cannot start.
set -uo pipefail

TRHOST="${1:?usage: real-window.sh TRHOST}"
HERE="$(cd "$(dirname "$0")" && pwd)"
# The whole run ends here at the latest, whatever hangs.
DEADLINE="${TRWRITER_E2E_DEADLINE:-240}"
# Where the pictures of a failed run are kept.
ARTIFACTS="${TRWRITER_E2E_ARTIFACTS:-$PWD/e2e-real-window}"
# The editor's window title: the file shown and TRWriter, or TRWriter alone.
TITLE='(.* )?TRWriter'

skip() {
    echo "SKIP: $*"
    exit 77
}

for tool in Xvfb openbox xdotool xwd xwininfo xprop wmctrl xsel python3 timeout od; do
    command -v "$tool" >/dev/null 2>&1 ||
        skip "$tool is not installed (scripts/install-deps.sh installs the X tools)"
done
if [ ! -x "$TRHOST" ]; then
    echo "FAIL: no trhost at $TRHOST"
    exit 1
fi
TRHOST="$(readlink -f "$TRHOST")"  # the transport part runs in a folder of its own

WORK="$(mktemp -d "${TMPDIR:-/tmp}/trw-e2e.XXXXXX")"
XVFB_PID="" WM_PID="" HOST_PID="" WATCHDOG_PID=""
STEP="setting up"

# Stops what this script started, each by its own pid, and removes WORK.
stop_pid() {
    local pid="$1" i
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for i in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}
cleanup() {
    local rc=$?
    trap - EXIT INT TERM
    stop_pid "$HOST_PID"
    stop_pid "$WM_PID"
    stop_pid "$XVFB_PID"
    stop_pid "$WATCHDOG_PID"
    rm -rf "$WORK"
    exit "$rc"
}
trap cleanup EXIT

# Keeps the pictures of the run beside the build and fails with a message.
fail() {
    echo "FAIL: $STEP: $*"
    mkdir -p "$ARTIFACTS"
    rm -f "$ARTIFACTS"/*.png "$ARTIFACTS"/*.log
    local s
    for s in "$WORK"/*.xwd; do
        [ -e "$s" ] || continue
        python3 "$HERE/xshot.py" png "$s" "$ARTIFACTS/$(basename "${s%.xwd}").png" 2>/dev/null
    done
    cp "$WORK"/*.log "$ARTIFACTS/" 2>/dev/null
    echo "      pictures and logs of the run: $ARTIFACTS"
    [ -s "$WORK/host.log" ] && sed 's/^/      trhost: /' "$WORK/host.log" | tail -20
    exit 1
}
step() {
    STEP="$*"
    echo "--- $STEP"
}
trap 'fail "stopped past ${DEADLINE} s or interrupted"' INT TERM

# A watchdog ends the run past DEADLINE; every command below has its own
# time-out, so the script reaches its trap soon after.
(
    trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
    sleep "$DEADLINE" &
    sleeper=$!
    wait "$sleeper"
    kill -TERM $$ 2>/dev/null
) &
WATCHDOG_PID=$!
# No background process may outlive the run by much, even if this shell is
# killed outright.
LIFE=$((DEADLINE + 30))

# ---------------------------------------------------------------- the X server
step "starting Xvfb"
timeout "$LIFE" Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 150); do
    [ -s "$WORK/display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
done
DISPLAY_NUMBER="$(head -n 1 "$WORK/display" 2>/dev/null)"
if ! [[ "$DISPLAY_NUMBER" =~ ^[0-9]+$ ]]; then
    skip "Xvfb could not start a display: $(tail -n 3 "$WORK/xvfb.log" | tr '\n' ' ')"
fi
export DISPLAY=":$DISPLAY_NUMBER"
timeout 10 xwininfo -root >/dev/null 2>&1 || skip "Xvfb started $DISPLAY but does not answer"
unset WAYLAND_DISPLAY

# Qt and the window manager keep their state in folders of this run.
mkdir -p "$WORK/runtime" "$WORK/config" "$WORK/cache"
chmod 700 "$WORK/runtime"
export XDG_RUNTIME_DIR="$WORK/runtime" XDG_CONFIG_HOME="$WORK/config"
export XDG_CACHE_HOME="${XDG_CACHE_HOME:-$WORK/cache}"

step "starting the window manager"
timeout "$LIFE" openbox --sm-disable >"$WORK/wm.log" 2>&1 &
WM_PID=$!
wm_ready=0
for _ in $(seq 100); do
    if timeout 5 wmctrl -m >/dev/null 2>&1; then
        wm_ready=1
        break
    fi
    kill -0 "$WM_PID" 2>/dev/null || break
    sleep 0.1
done
[ "$wm_ready" = 1 ] || fail "openbox did not start: $(tail -n 3 "$WORK/wm.log" | tr '\n' ' ')"
# The pointer waits in a corner, away from every window.
timeout 5 xdotool mousemove 2 2

# ---------------------------------------------------------------- helpers
x() { timeout 10 xdotool "$@" || fail "xdotool $* did not complete"; }

# Absolute position and size of the editor's client area.
read_geometry() {
    local info
    info="$(timeout 5 xwininfo -id "$EDITOR")" || fail "xwininfo cannot see the editor window"
    AX="$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")"
    AY="$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")"
    CW="$(awk '/^ *Width:/ {print $2}' <<<"$info")"
    CH="$(awk '/^ *Height:/ {print $2}' <<<"$info")"
}

# shot NAME: a picture of the editor's client area, WORK/NAME.xwd.
shot() {
    timeout 10 xwd -id "$EDITOR" -silent >"$WORK/$1.xwd" ||
        fail "xwd cannot take a picture of the editor"
}
count() { python3 "$HERE/xshot.py" count "$WORK/$1.xwd" "$2" "${@:3}"; }
differ() { python3 "$HERE/xshot.py" differ "$WORK/$1.xwd" "$WORK/$2.xwd" "$3"; }
box() { echo "$1,$2,$(($3 - $1)),$(($4 - $2))"; }  # x0 y0 x1 y1 -> x,y,w,h

# wait_change BEFORE NAME REGION MIN: takes pictures as NAME until at least
# MIN pixels of REGION differ from BEFORE; 20 s at most.
wait_change() {
    local total changed
    for _ in $(seq 40); do
        shot "$2"
        read -r total changed < <(differ "$1" "$2" "$3")
        [ "${changed:-0}" -ge "$4" ] && return 0
        sleep 0.5
    done
    fail "region $3 did not change after the gesture ($changed of $total pixels differ, want $4)"
}

# click_at X Y [BUTTON]: a click at client coordinates of the editor.
click_at() { x mousemove "$((AX + $1))" "$((AY + $2))" click "${3:-1}"; }

# field_text X Y: FIELD = the text of the edit field at client (X, Y),
# copied through the clipboard as a user would (click, select all, copy).
field_text() {
    timeout 5 xsel --clipboard --clear
    click_at "$1" "$2"
    x key ctrl+a ctrl+c
    FIELD=""
    for _ in $(seq 20); do
        FIELD="$(timeout 5 xsel --clipboard --output 2>/dev/null)"
        [ -n "$FIELD" ] && break
        sleep 0.1
    done
}

# expect_row NAME Y START STOP LENGTH [TOLERANCE]: the three fields of the
# row at client Y hold these numbers (each within TOLERANCE); it reads
# them again for up to 10 s while the editor catches up.
expect_row() {
    local name="$1" y="$2" tol="${6:-0}" got want i ok
    local -a wants=("$3" "$4" "$5")
    for _ in $(seq 20); do
        got=() ok=1
        for i in 0 1 2; do
            field_text "${FIELD_X[i]}" "$y"
            got[i]="$FIELD"
            want="${wants[i]}"
            if ! [[ "${got[i]}" =~ ^-?[0-9]+$ ]] ||
                [ $((got[i] - want)) -gt "$tol" ] || [ $((want - got[i])) -gt "$tol" ]; then
                ok=0
            fi
        done
        if [ "$ok" = 1 ]; then
            echo "    $name: ${got[*]}"
            ROW=("${got[@]}")
            return 0
        fi
        sleep 0.5
    done
    fail "the $name fields read '${got[0]}' '${got[1]}' '${got[2]}', want $3 $4 $5 (within $tol)"
}

# find_window NAME SECONDS: the first visible window whose name matches,
# asked again until it shows. One search is not enough: xdotool exits at the
# first X error, as when a window it looks at goes away meanwhile.
find_window() {
    local end=$((SECONDS + $2)) id
    while ((SECONDS < end)); do
        id="$(timeout 5 xdotool search --onlyvisible --name "$1" 2>>"$WORK/xdotool.log" | head -n 1)"
        [ -n "$id" ] && echo "$id" && return 0
        sleep 0.2
    done
    return 1
}

# wait_popup: waits until a new window of trhost is mapped (a menu or a
# dialog) and prints its id.
trhost_windows() { timeout 5 xdotool search --onlyvisible --classname '^trhost$' 2>/dev/null | sort; }
wait_popup() {
    local before="$1" now
    for _ in $(seq 100); do
        now="$(comm -13 <(echo "$before") <(trhost_windows) | head -n 1)"
        [ -n "$now" ] && {
            echo "$now"
            return 0
        }
        sleep 0.1
    done
    return 1
}
wait_gone() {
    for _ in $(seq 100); do
        timeout 5 xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
        sleep 0.1
    done
    return 1
}

# wait_exit WHO AFTER: waits up to 15 s for HOST_PID to end after AFTER
# and fails unless WHO exits 0.
wait_exit() {
    local host_rc=""
    for _ in $(seq 150); do
        if ! kill -0 "$HOST_PID" 2>/dev/null; then
            wait "$HOST_PID"
            host_rc=$?
            break
        fi
        sleep 0.1
    done
    [ -n "$host_rc" ] || fail "$1 is still running 15 s after $2"
    HOST_PID=""
    [ "$host_rc" = 0 ] || fail "$1 exited with $host_rc"
}

# check_wav PATH FRAMES CHANNELS: a complete 16-bit WAV file with its sizes.
check_wav() {
    local path="$1" frames="$2" channels="$3" size riff data
    [ -f "$path" ] || fail "$path is not on disk"
    size="$(stat -c %s "$path")"
    local want=$((44 + frames * channels * 2))
    [ "$size" -eq "$want" ] ||
        fail "$path holds $size bytes, want 44 + $frames frames x $channels channels x 2 = $want"
    [ "$(head -c 4 "$path")" = RIFF ] && [ "$(dd if="$path" bs=1 skip=8 count=4 2>/dev/null)" = WAVE ] &&
        [ "$(dd if="$path" bs=1 skip=36 count=4 2>/dev/null)" = data ] ||
        fail "$path has no RIFF/WAVE header with its data chunk at byte 36"
    riff="$(od -An -tu4 -j4 -N4 "$path" | tr -d ' ')"
    data="$(od -An -tu4 -j40 -N4 "$path" | tr -d ' ')"
    [ "$riff" -eq $((size - 8)) ] && [ "$data" -eq $((size - 44)) ] ||
        fail "$path: RIFF size $riff and data size $data, want $((size - 8)) and $((size - 44))"
}

# ---------------------------------------------------------------- a take
step "recording a take (trhost --record --fast, no window)"
CHANNELS=4
QT_QPA_PLATFORM=offscreen timeout 90 "$TRHOST" --record "$WORK/take.wav" --seconds 2 --fast \
    --inputs "$CHANNELS" --quiet >"$WORK/record.log" 2>&1 ||
    fail "trhost --record failed: $(tail -n 3 "$WORK/record.log" | tr '\n' ' ')"
size="$(stat -c %s "$WORK/take.wav" 2>/dev/null || echo 0)"
FRAMES=$(((size - 44) / (CHANNELS * 2)))
[ "$FRAMES" -ge 44100 ] || fail "the take holds $FRAMES frames, want 2 s at 44100 Hz"
check_wav "$WORK/take.wav" "$FRAMES" "$CHANNELS"
echo "    take.wav: $FRAMES frames of $CHANNELS channels"
LAST=$((FRAMES - 1))

# ---------------------------------------------------------------- the editor
step "opening the take in the editor (trhost --open on $DISPLAY)"
env -u QT_QPA_PLATFORM -u TRWRITER_ANSWERS timeout "$LIFE" \
    "$TRHOST" --open "$WORK/take.wav" --editor-only >"$WORK/host.log" 2>&1 &
HOST_PID=$!
EDITOR="$(find_window "^$TITLE\$" 30)"
[ -n "$EDITOR" ] || fail "no editor window \"$TITLE\" within 30 s"
timeout 10 xdotool windowactivate --sync "$EDITOR" >/dev/null 2>&1 ||
    fail "the window manager does not activate the editor"
read_geometry
echo "    editor: window $EDITOR, client ${CW}x${CH} at $AX,$AY"
# --editor-only (the demo's way): the editor is trhost's one window.
sleep 0.5
[ "$(trhost_windows | wc -l)" = 1 ] ||
    fail "trhost --editor-only shows $(trhost_windows | wc -l) windows, want the editor alone"
[ "$CW" -ge 800 ] && [ "$CH" -ge 600 ] || fail "the editor's client area is ${CW}x${CH}"

# ---------------------------------------------------------------- the title
# The window's title names the file shown. (A file dropped on the editor is
# not tried here: xdotool speaks no drag-and-drop protocol; the drop is
# tested headless with Qt's drop events.)
step "the editor's title names the file shown"
# window_title ID: the window's title as its bytes (_NET_WM_NAME, UTF-8).
window_title() { timeout 5 xdotool getwindowname "$1" 2>/dev/null; }
shown_title="$(window_title "$EDITOR")"
[ "$shown_title" = "take.wav — TRWriter" ] ||
    fail "the editor's title is \"$shown_title\", want \"take.wav — TRWriter\""
echo "    title: $shown_title"

# Where the dialog lays out its views and fields (client coordinates):
# the strips fill (10, 155) - (width - 10, height - 95), the controls hang
# below, and the Save File button fixes the columns of the fields.
WL=10 WT=155 WR=$((CW - 10)) WB=$((CH - 95))
SAVE_W=106 SAVE_H=29     # 71 x 18 dialog units
FX=$((SAVE_W + 122))
FIELD_X=($((FX + 183 + 51)) $((FX + 286 + 51)) $((FX + 389 + 51)))
SEL_Y=$((WB + 20 + 10)) VIEW_Y=$((WB + 43 + 10))
SAVE_X=$((110 + SAVE_W / 2)) SAVE_Y=$((WB + 10 + SAVE_H / 2))
# One strip a channel, stacked: the first 8 pixels higher, the last 38
# (its time axis), a pixel between strips.
free=$((WB - WT - 8 - 38 - CHANNELS))
h=$((free / CHANNELS))
y=$WT
for ((i = 0; i < CHANNELS; i++)); do
    height=$h
    [ "$i" = 0 ] && height=$((height + 8))
    [ "$i" = $((CHANNELS - 1)) ] && height=$((height + 38))
    STRIP_TOP[i]=$y
    WORK_TOP[i]=$((y + (i == 0 ? 11 : 3)))
    WORK_BOTTOM[i]=$((y + height - (i == CHANNELS - 1 ? 41 : 3)))
    y=$((y + height + 1))
done
LASTSTRIP=$((CHANNELS - 1))
X0=$((WL + 35)) X1=$((WR - 16))  # the work area's columns
AXIS_TOP=${WORK_BOTTOM[LASTSTRIP]} AXIS_BOTTOM=$((WORK_BOTTOM[LASTSTRIP] + 30))
STRIPS_BOX="$(box "$X0" "$WT" "$X1" "$WB")"
AXIS_BOX="$(box "$X0" "$AXIS_TOP" "$X1" "$AXIS_BOTTOM")"
# frame_at X VIEWSTART VIEWEND: the frame a strip shows at client column X.
frame_at() { echo $(($2 + (($1 - X0) * ($3 - $2)) / (X1 - X0))); }

step "seeing the strips, the spectrum and the fields"
# Curve fill and outline of the dark scheme: each strip in its channel's
# colour, as the spectrum's legend (4 channels).
FILLS=(E16F6F A0E16F 6FD1E1 C26FE1) OUTLINES=(F8B2B1 D0F8B1 B1EEF8 E5B1F8)
seen=0
for _ in $(seq 40); do
    shot open
    read -r total black _ _ _ fill outline < <(count open "$(box "$X0" "${WORK_TOP[LASTSTRIP]}" "$X1" "${WORK_BOTTOM[LASTSTRIP]}")" "${FILLS[LASTSTRIP]}" "${OUTLINES[LASTSTRIP]}")
    if [ $((fill + outline)) -gt $((total / 10)) ]; then
        seen=1
        break
    fi
    sleep 0.5
done
[ "$seen" = 1 ] || fail "the last strip shows no curve within 20 s"
for ((i = 0; i < CHANNELS; i++)); do
    region="$(box "$X0" "${WORK_TOP[i]}" "$X1" "${WORK_BOTTOM[i]}")"
    read -r total black _ _ _ fill outline < <(count open "$region" "${FILLS[i]}" "${OUTLINES[i]}")
    echo "    strip $i at $region: $fill fill, $outline outline, $black background of $total"
    [ $((fill + outline)) -ge $((total / 5)) ] ||
        fail "strip $i ($region) holds $((fill + outline)) curve pixels of $total, want a fifth"
    # The tone fills its range at this zoom: the background shows at the
    # range's edges only.
    [ "$black" -ge $((total / 1000)) ] ||
        fail "strip $i ($region) holds $black background pixels of $total, want 1 in 1000"
done
region="$(box "$WL" 5 "$WR" 150)"
read -r total black _ _ colour < <(count open "$region")
echo "    spectrum at $region: $colour coloured, $black background of $total"
[ "$black" -ge $((total / 2)) ] && [ "$colour" -ge $((total / 200)) ] ||
    fail "the spectrum view ($region) holds $colour coloured and $black black pixels of $total"
region="$(box 0 $((WB + 5)) "$CW" "$CH")"
read -r total black light _ _ < <(count open "$region")
echo "    fields at $region: $light light, $black black of $total"
[ "$light" -ge $((total * 7 / 10)) ] ||
    fail "the field area ($region) is not the light dialog background ($light light of $total)"
expect_row View "$VIEW_Y" 0 "$LAST" "$FRAMES"
expect_row Selection "$SEL_Y" 0 0 1

step "zooming in with the wheel over the time axis"
shot before-zoom
x mousemove "$((AX + (X0 + X1) / 2))" "$((AY + (AXIS_TOP + AXIS_BOTTOM) / 2))"
x click 4
# Zoom in keeps the middle and 0.8 of the half width.
ZS=$(((LAST * 10 - LAST * 8) / 20))
ZE=$(((LAST * 10 + LAST * 8) / 20 + 1))
wait_change before-zoom zoomed "$AXIS_BOX" 50
expect_row View "$VIEW_Y" "$ZS" "$ZE" $((ZE - ZS + 1)) 1
ZS=${ROW[0]} ZE=${ROW[1]}
read -r total changed < <(differ before-zoom zoomed "$STRIPS_BOX")
echo "    $changed of $total strip pixels changed"
[ "$changed" -ge $((total / 20)) ] || fail "the strips look the same after the zoom"

step "selecting with a right-button drag in strip 1"
shot before-select
SY=$(((WORK_TOP[1] + WORK_BOTTOM[1]) / 2))
PX=$((X0 + (X1 - X0) / 5)) QX=$((X0 + (X1 - X0) * 2 / 5))
x mousemove "$((AX + PX))" "$((AY + SY))"
x mousedown 3
x mousemove "$((AX + PX + 20))" "$((AY + SY))"
x mousemove "$((AX + QX))" "$((AY + SY + 2))"
x mouseup 3
SS="$(frame_at "$PX" "$ZS" "$ZE")" SE="$(frame_at "$QX" "$ZS" "$ZE")"
expect_row Selection "$SEL_Y" "$SS" "$SE" $((SE - SS + 1)) 2
shot selected
for ((i = 0; i < CHANNELS; i++)); do
    inside="$(box $((PX + 3)) "${WORK_TOP[i]}" $((QX - 3)) "${WORK_BOTTOM[i]}")"
    outside="$(box $((QX + 10)) "${WORK_TOP[i]}" "$X1" "${WORK_BOTTOM[i]}")"
    read -r total changed < <(differ before-select selected "$inside")
    [ "$changed" -ge $((total / 2)) ] ||
        fail "strip $i shows no selection over $inside ($changed of $total pixels changed)"
    read -r total2 changed2 < <(differ before-select selected "$outside")
    [ "$changed2" -le $((total2 / 20)) ] ||
        fail "strip $i changed outside the selection, over $outside ($changed2 of $total2 pixels)"
done
echo "    the selection shows on every strip between columns $PX and $QX"

step "typing a View start and pressing Enter"
shot before-type
VS=$((ZS + (ZE - ZS) / 5))
click_at "${FIELD_X[0]}" "$VIEW_Y"
x key ctrl+a
x type --delay 20 "$VS"
x key Return
expect_row View "$VIEW_Y" "$VS" "$ZE" $((ZE - VS + 1))
wait_change before-type typed "$AXIS_BOX" 50

step "the work-area menu: Select All View"
shot before-menu
MX=$((X1 - 20)) MY=$(((WORK_TOP[2] + WORK_BOTTOM[2]) / 2))
windows="$(trhost_windows)"
click_at "$MX" "$MY" 3
menu="$(wait_popup "$windows")" || fail "no menu opened on a right click in strip 2"
# Select All File, Select All View, ...: the second item.
x key Down Down Return
wait_gone "$menu" || fail "the menu stayed open after Return"
expect_row Selection "$SEL_Y" "$VS" "$ZE" $((ZE - VS + 1))
shot all-view
for ((i = 0; i < CHANNELS; i++)); do
    region="$(box $((X0 + 2)) "${WORK_TOP[i]}" $((X1 - 2)) "${WORK_BOTTOM[i]}")"
    read -r total changed < <(differ before-menu all-view "$region")
    # The earlier selection stays selected: count the rest of the view.
    [ "$changed" -ge $((total / 2)) ] ||
        fail "strip $i does not show the whole view selected ($changed of $total pixels changed)"
done

step "the time-axis menu: Zoom Full"
shot before-full
windows="$(trhost_windows)"
click_at "$(((X0 + X1) / 2))" "$(((AXIS_TOP + AXIS_BOTTOM) / 2))" 3
menu="$(wait_popup "$windows")" || fail "no menu opened on a right click on the time axis"
# Zoom In, Zoom Out, Zoom Full.
x key Down Down Down Return
wait_gone "$menu" || fail "the menu stayed open after Return"
expect_row View "$VIEW_Y" 0 "$LAST" "$FRAMES"
wait_change before-full full "$AXIS_BOX" 50

step "Save File through the file dialog"
click_at "$SAVE_X" "$SAVE_Y"
dialog="$(find_window '^Load File$' 20)"
[ -n "$dialog" ] || fail "no file dialog \"Load File\" within 20 s of Save File"
timeout 10 xdotool windowactivate --sync "$dialog" >/dev/null 2>&1 ||
    fail "the window manager does not activate the file dialog"
# The name field has the focus; a full path goes to that folder.
SAVED="$WORK/saved.wav"
x key ctrl+a
x type --delay 10 "$SAVED"
x key Return
wait_gone "$dialog" || fail "the file dialog stayed open after Return"
for _ in $(seq 50); do
    [ -s "$SAVED" ] && break
    sleep 0.2
done
[ -s "$SAVED" ] || fail "Save File left no $SAVED"
echo "    $(basename "$SAVED"): $(stat -c %s "$SAVED") bytes"

step "closing the editor by its close box"
timeout 10 wmctrl -i -c "$(printf '0x%x' "$EDITOR")" || fail "the window manager took no close request"
wait_exit "trhost" "the close request"
check_wav "$WORK/take.wav" "$FRAMES" "$CHANNELS"
# A new name only prepares a recording: its header and no frames.
check_wav "$SAVED" 0 1
echo "    trhost exited 0; take.wav and saved.wav are complete"

# ---------------------------------------------------------------- the transport
step "starting trhost with its transport window"
mkdir -p "$WORK/transport"
(cd "$WORK/transport" && exec env -u QT_QPA_PLATFORM -u TRWRITER_ANSWERS timeout "$LIFE" \
    "$TRHOST" --inputs 2 --rate 48000 >"$WORK/host.log" 2>&1) &
HOST_PID=$!
TRANSPORT="$(find_window '^trhost$' 30)"
[ -n "$TRANSPORT" ] || fail "no transport window \"trhost\" within 30 s"
EDITOR="$(find_window "^$TITLE\$" 30)"
[ -n "$EDITOR" ] || fail "no editor window beside the transport window within 30 s"
# No file shown yet: the title is the plug-in's name alone.
shown_title="$(window_title "$EDITOR")"
[ "$shown_title" = "TRWriter" ] || fail "the empty editor's title is \"$shown_title\", want \"TRWriter\""

# transient_for ID: the window ID names as its owner (WM_TRANSIENT_FOR), in
# decimal as xdotool gives ids; empty for none.
transient_for() {
    local id
    id="$(timeout 5 xprop -id "$1" WM_TRANSIENT_FOR 2>/dev/null | awk '/window id/ {print $NF}')"
    [ -n "$id" ] && echo $((id))
}
# stacked_above A B: the window manager stacks A above B.
stacked_above() {
    local list
    list="$(timeout 5 xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*#//; s/,/ /g')"
    local i=0 a=-1 b=-1 w
    for w in $list; do
        [ $((w)) = "$1" ] && a=$i
        [ $((w)) = "$2" ] && b=$i
        i=$((i + 1))
    done
    [ "$a" -ge 0 ] && [ "$b" -ge 0 ] && [ "$a" -gt "$b" ]
}
# above_after_activating: the editor is activated (as a click in it does)
# and the transport window must still be above it.
above_after_activating() {
    timeout 10 xdotool windowactivate --sync "$EDITOR" >/dev/null 2>&1 ||
        fail "the window manager does not activate the editor"
    sleep 0.3
    stacked_above "$TRANSPORT" "$EDITOR" ||
        fail "the editor covers the transport window once it is active ($1)"
}
position() {
    timeout 5 xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4} END {print x "," y}'
}

step "the transport window stays above the editor"
owner="$(transient_for "$TRANSPORT")"
[ "$owner" = "$EDITOR" ] ||
    fail "the transport window's WM_TRANSIENT_FOR is '${owner:-none}', want the editor ($EDITOR)"
above_after_activating "first shown"
echo "    WM_TRANSIENT_FOR names the editor; activating the editor leaves the window above it"

step "hiding the editor by its close box and showing it again with the Editor button"
timeout 10 xdotool windowmove --sync "$EDITOR" 40 30 >/dev/null 2>&1 ||
    fail "the window manager does not move the editor"
sleep 0.3
moved="$(position "$EDITOR")"
timeout 10 wmctrl -i -c "$(printf '0x%x' "$EDITOR")" || fail "the window manager took no close request"
wait_gone "$EDITOR" || fail "the editor stayed open after its close box"
# The Editor button leads the row of buttons at the bottom of the window.
info="$(timeout 5 xwininfo -id "$TRANSPORT")" || fail "xwininfo cannot see the transport window"
TX="$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")"
TY="$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")"
TH="$(awk '/^ *Height:/ {print $2}' <<<"$info")"
x mousemove "$((TX + 30))" "$((TY + TH - 43))" click 1
shown=0
for _ in $(seq 50); do
    timeout 5 xwininfo -id "$EDITOR" 2>/dev/null | grep -q 'IsViewable' && shown=1 && break
    sleep 0.1
done
[ "$shown" = 1 ] || fail "the Editor button did not show the editor again"
sleep 0.5
back="$(position "$EDITOR")"
[ "$back" = "$moved" ] || fail "the editor came back at $back, the user left it at $moved"
owner="$(transient_for "$TRANSPORT")"
[ "$owner" = "$EDITOR" ] ||
    fail "after the editor came back, WM_TRANSIENT_FOR is '${owner:-none}', want $EDITOR"
above_after_activating "shown again"
echo "    the editor came back at $back, below the transport window"

step "recording from the transport window (Space starts, Space stops)"
timeout 10 xdotool windowactivate --sync "$TRANSPORT" >/dev/null 2>&1 ||
    fail "the window manager does not activate the transport window"
TAKE2="$WORK/transport/take.wav"
x key space
for _ in $(seq 50); do
    [ -s "$TAKE2" ] && break
    sleep 0.1
done
[ -s "$TAKE2" ] || fail "Space in the transport window started no recording into $TAKE2"
# A second and a half of real time, growing as it is recorded.
sleep 1.5
grown="$(stat -c %s "$TAKE2")"
timeout 10 xdotool windowactivate --sync "$TRANSPORT" >/dev/null 2>&1 ||
    fail "the transport window cannot be activated again"
x key space
sleep 0.5
size="$(stat -c %s "$TAKE2")"
sleep 0.5
[ "$(stat -c %s "$TAKE2")" = "$size" ] || fail "$TAKE2 still grows after the second Space"
T2_FRAMES=$(((size - 44) / 4))
[ "$T2_FRAMES" -ge 48000 ] && [ "$size" -ge "$grown" ] ||
    fail "the take holds $T2_FRAMES frames after 1.5 s at 48000 Hz"
[ $((T2_FRAMES % 512)) = 0 ] || fail "the take holds $T2_FRAMES frames, not whole blocks of 512"
check_wav "$TAKE2" "$T2_FRAMES" 2
echo "    transport/take.wav: $T2_FRAMES frames of 2 channels"

step "closing the editor by its close box, then the transport window"
timeout 10 wmctrl -i -c "$(printf '0x%x' "$EDITOR")" || fail "the window manager took no close request"
wait_gone "$EDITOR" || fail "the editor stayed open after its close box"
kill -0 "$HOST_PID" 2>/dev/null || fail "closing the editor ended trhost; the transport window ends it"
timeout 10 wmctrl -i -c "$(printf '0x%x' "$TRANSPORT")" || fail "the window manager took no close request"
wait_exit "trhost" "the transport window's close request"
check_wav "$TAKE2" "$T2_FRAMES" 2
echo "    trhost exited 0; transport/take.wav is complete"

# ---------------------------------------------------------------- the play line
step "playing the take with Space in the editor: the play line moves (ALSA's null device)"
# No JACK server under this name: the play goes to ALSA's null device,
# which trhost holds to the clock as a sound card would be.
env -u QT_QPA_PLATFORM -u TRWRITER_ANSWERS JACK_DEFAULT_SERVER="trw_e2e_none_$$" \
    JACK_NO_START_SERVER=1 TRWRITER_ALSA_DEVICE=null timeout "$LIFE" \
    "$TRHOST" --open "$WORK/take.wav" --editor-only >"$WORK/host.log" 2>&1 &
HOST_PID=$!
EDITOR="$(find_window "^$TITLE\$" 30)"
[ -n "$EDITOR" ] || fail "no editor window \"$TITLE\" within 30 s"
timeout 10 xdotool windowactivate --sync "$EDITOR" >/dev/null 2>&1 ||
    fail "the window manager does not activate the editor"
read_geometry
# A row of the first strip's work area, and its columns.
PLAY_X0=$((10 + 35)) PLAY_X1=$((CW - 10 - 16)) PLAY_Y=$((155 + 11 + 6))
# play_line_x SHOT: the first column of the play line's colour (FF0080) on
# that row, -1 when there is none.
play_line_x() {
    python3 - "$HERE" "$WORK/$1.xwd" "$PLAY_X0" "$PLAY_X1" "$PLAY_Y" <<'PYTHON'
import sys
sys.path.insert(0, sys.argv[1])
import xshot
shot = xshot.Shot(sys.argv[2])
x0, x1, y = (int(v) for v in sys.argv[3:6])
for x in range(x0, x1):
    r, g, b = shot.rgb(x, y)
    if abs(r - 0xFF) <= 16 and g <= 16 and abs(b - 0x80) <= 16:
        print(x)
        break
else:
    print(-1)
PYTHON
}
# wait_line NAME SHOWN: takes pictures as NAME until the line shows (1) or
# is gone (0); LINE_X is its column then. 6 s at most.
wait_line() {
    for _ in $(seq 60); do
        shot "$1"
        LINE_X="$(play_line_x "$1")"
        if [ "$2" = 1 ] && [ "$LINE_X" -ge 0 ]; then return 0; fi
        if [ "$2" = 0 ] && [ "$LINE_X" -lt 0 ]; then return 0; fi
        sleep 0.1
    done
    return 1
}
x key space
wait_line play1 1 || fail "no play line on the first strip after Space"
FIRST_X=$LINE_X
sleep 0.5
shot play2
SECOND_X="$(play_line_x play2)"
[ "$SECOND_X" -gt $((FIRST_X + 20)) ] ||
    fail "the play line did not move on: column $FIRST_X, then $SECOND_X half a second later"
echo "    the play line moved from column $FIRST_X to $SECOND_X in half a second"
# The take lasts 2 s: the line goes with the play's end.
wait_line play3 0 || fail "the play line stayed after the play's end"
# Space plays again, and Space stops the play.
x key space
wait_line play4 1 || fail "no play line after Space played again"
x key space
wait_line play5 0 || fail "the play line stayed after Space stopped the play"
echo "    Space played the take again and stopped it"
timeout 10 wmctrl -i -c "$(printf '0x%x' "$EDITOR")" || fail "the window manager took no close request"
wait_exit "trhost" "the editor's close request"

# ---------------------------------------------------------------- the demo
step "the README's demo with a display: one window, and what it shows said on the terminal"
ROOT="$(cd "$HERE/../.." && pwd)"
env -u QT_QPA_PLATFORM TRWRITER_BUILD_DIR="$(dirname "$TRHOST")" TRWRITER_DEMO_DIR="$WORK/demo" \
    timeout "$LIFE" bash "$ROOT/scripts/demo.sh" >"$WORK/host.log" 2>&1 &
HOST_PID=$!
said=0
for _ in $(seq 600); do
    grep -q "Close the editor's window" "$WORK/host.log" 2>/dev/null && said=1 && break
    kill -0 "$HOST_PID" 2>/dev/null || break
    sleep 0.1
done
[ "$said" = 1 ] || fail "the demo did not say how to close its window within 60 s"
EDITOR="$(find_window "^$TITLE\$" 30)"
[ -n "$EDITOR" ] || fail "the demo shows no editor window"
sleep 1
[ "$(trhost_windows | wc -l)" = 1 ] || fail "the demo shows $(trhost_windows | wc -l) windows, want one"
timeout 10 wmctrl -i -c "$(printf '0x%x' "$EDITOR")" || fail "the window manager took no close request"
wait_exit "the demo" "its window's close request"
check_wav "$WORK/demo/take.wav" 480256 8
echo "    the demo showed one window and ended with it; demo/take.wav is complete"

echo "PASS: the editor in a real window ($DISPLAY, $(timeout 5 wmctrl -m | awk '/^Name/ {print $2}'))"
