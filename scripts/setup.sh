#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build, test and run.
# Quick when everything is already there: only missing packages are fetched.
set -euo pipefail

packages=(
    # toolchain
    cmake ninja-build g++ ccache pkg-config
    # recognition library
    libjpeg62-turbo-dev libgif-dev libwmf-dev libpng-dev
    # windowed programs
    qt6-base-dev qt6-multimedia-dev libgl-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # URL blocker: reading browser addresses, and the real browsers of its end-to-end test
    libatspi2.0-dev at-spi2-core firefox-esr chromium xvfb xauth dbus dbus-x11 iproute2 python3
)
# Later parts of the suite add their packages here.
if [ -f "$(dirname "$0")/packages.extra" ]; then
    while read -r p; do
        case "$p" in ''|'#'*) ;; *) packages+=("$p") ;; esac
    done < "$(dirname "$0")/packages.extra"
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
