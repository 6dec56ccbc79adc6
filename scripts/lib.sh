# shellcheck shell=bash
# What the scripts share; sourced by them (". scripts/lib.sh"), never run.

# trw_apt_install PACKAGE...: installs those of the Debian packages that are
# missing, without prompts and without recommended extras, through sudo
# unless run as root. Returns apt-get's status.
trw_apt_install() {
    local missing=() p sudo=""
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done
    ((${#missing[@]})) || return 0
    echo "installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# trw_private_dirs DIR: XDG_RUNTIME_DIR, XDG_CONFIG_HOME and XDG_CACHE_HOME
# in folders of their own under DIR (the caller removes DIR), so that a run
# neither reads nor leaves the user's settings, cached peak files or sockets.
trw_private_dirs() {
    mkdir -p "$1/runtime" "$1/config" "$1/cache"
    chmod 700 "$1/runtime"
    export XDG_RUNTIME_DIR="$1/runtime" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache"
}

# trw_headless DIR: private folders under DIR as above, and Qt without a
# display at one pixel a device pixel, as the tests' pictures are measured.
trw_headless() {
    trw_private_dirs "$1"
    export QT_QPA_PLATFORM=offscreen
    unset QT_SCALE_FACTOR QT_FONT_DPI
}

# trw_no_display: true when there is neither an X nor a Wayland display.
trw_no_display() {
    [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]
}
