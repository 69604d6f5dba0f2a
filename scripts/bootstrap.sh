#!/usr/bin/env bash
# Installs the Debian packages that both builds and every test need. Idempotent and
# quiet when nothing is missing; safe to call from every other script.
set -euo pipefail

packages=(
    # native build
    cmake ninja-build g++ pkgconf
    juce-modules-source libcurl4-openssl-dev libpng-dev libjpeg-dev
    libx11-dev libxrandr-dev libxinerama-dev libxext-dev libxcursor-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev
    # tests and the local account service
    libgtest-dev libcpp-httplib-dev nlohmann-json3-dev libssl-dev python3
    xvfb xauth xdotool imagemagick curl
    # checked builds: clang's sanitizers, libFuzzer and the symbolizer for their reports
    clang-14 libclang-rt-14-dev llvm-14
    # benchmarks: the tools the Hub is measured against
    openssl
    # Windows build and its tests
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    libz-mingw-w64-dev wine wine64 dpkg-dev icoutils googletest nsis
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "bootstrap: installing ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
