#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need,
# without prompts and only those that are missing.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

PACKAGES=(
    build-essential cmake pkg-config
    qt6-base-dev
    libfftw3-dev libsndfile1-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-liberation2 fonts-urw-base35 fontconfig
    python3-numpy
    dpkg-dev  # dpkg-shlibdeps: the Debian package's library dependencies (cpack -G DEB)
    libjack-jackd2-dev  # trhost --source jack: the JACK client library and headers
    jackd2  # the JACK server the trhost --source jack test starts (dummy driver)
    pipewire-jack pipewire-bin  # the JACK tests run again under PipeWire's JACK layer
    libasound2-dev libasound2-plugins alsa-utils  # playback and --source alsa; tests use ALSA's file/null plugins
    libsamplerate0-dev  # playback of a file whose rate differs from the device's
    sox  # tests write WAV, FLAC, Ogg, AIFF and RF64 fixtures with it; the benchmarks compare with it
    # The real-window test: an X server, a window manager with close boxes,
    # the mouse and keys from outside, window pictures, the clipboard.
    xvfb openbox xdotool x11-apps x11-utils wmctrl xsel
)

trw_apt_install "${PACKAGES[@]}"
