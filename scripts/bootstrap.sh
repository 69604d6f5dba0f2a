#!/usr/bin/env bash
# Installs the Debian packages the Hub needs. Idempotent and quiet when nothing is
# missing; safe to call from every other script.
#   bootstrap.sh        everything: both builds and every test (scripts/test.sh)
#   bootstrap.sh run    only the native build and the local account service (scripts/run.sh)
set -euo pipefail

run_packages=(
    # native build
    cmake ninja-build g++ pkgconf
    juce-modules-source libcurl4-openssl-dev libpng-dev libjpeg-dev
    libx11-dev libxrandr-dev libxinerama-dev libxext-dev libxcursor-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev
    # the local account service
    libcpp-httplib-dev nlohmann-json3-dev libssl-dev
    # screenshots when there is no display
    xvfb xauth
)

test_packages=(
    # tests
    libgtest-dev python3 xdotool imagemagick curl
    # checked builds: clang's sanitizers, libFuzzer and the symbolizer for their reports
    clang-14 libclang-rt-14-dev llvm-14
    # benchmarks: the tools the Hub is measured against
    openssl
    # Windows build and its tests
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    libz-mingw-w64-dev wine wine64 dpkg-dev icoutils googletest nsis
    # the studios' MSI
    wixl msitools
    # Authenticode: the build signs the demo installers and the tests' stand-in installer;
    # Wine's CNG (the installer gate, the catalogue's signature) needs GnuTLS, which its
    # package only recommends
    osslsigncode libgnutls30
)

case "${1:-all}" in
    run) packages=("${run_packages[@]}") ;;
    all) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
    *) echo "usage: bootstrap.sh [run|all]" >&2; exit 2 ;;
esac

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
