#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build, test and run.
# Quick when everything is already there: only missing packages are fetched.
set -euo pipefail

packages=(
    # toolchain
    cmake ninja-build g++ ccache pkg-config
    # recognition library
    libjpeg62-turbo-dev libgif-dev libwmf-dev libpng-dev
    # the newer picture formats: WebP, HEIC/HEIF and AVIF (its encoders serve the tests), TIFF
    libwebp-dev libheif-dev libtiff-dev
    # the second opinion runs its converted model through OpenCV's DNN module (converting the
    # model again, by hand, needs python3-onnx, python3-numpy and npm; see scripts/opinion/)
    libopencv-dnn-dev
    # libwmf renders nothing without its fonts, which it only recommends
    fonts-urw-base35
    # libwmf's link line names these, but its package does not bring them
    libexpat1-dev libfreetype-dev libx11-dev
    # windowed programs
    qt6-base-dev qt6-svg-dev qt6-multimedia-dev libgl-dev fonts-dejavu-core
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev
    # URL blocker: reading browser addresses, and the real browsers of its end-to-end test
    libatspi2.0-dev libxcb1-dev at-spi2-core firefox-esr chromium xvfb xauth dbus dbus-x11 iproute2 python3
    # ... and the two forms of internationalised host names it compares
    libidn2-dev
    # ... and the same under a headless Wayland compositor
    weston xwayland qt6-wayland
    # the parental lock's record in the system journal
    libsystemd-dev
    # ... its command asking for administrator rights, its guard's unit (systemd-analyze checks
    # it) and its polkit action (xmllint checks it against polkitd's DTD)
    pkexec polkitd systemd libxml2-utils
    # ... and its end-to-end test: a journal of its own (systemd above), a tray, clicks, and menu
    # items found through the accessibility bus
    procps trayer xdotool python3-gi gir1.2-atspi-2.0
    # ... its network layer: the filtering resolver, the firewall (nft for the tests, libnftables
    # for the programs), host names in punycode, the browsers' policy files, and curl for its test
    dnsmasq-base nftables libnftables-dev nlohmann-json3-dev curl
    # the Debian package and its checks (python3 above also makes the default blacklist)
    dpkg-dev file lintian desktop-file-utils appstream man-db
)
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
