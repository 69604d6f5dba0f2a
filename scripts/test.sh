#!/usr/bin/env bash
# Builds both targets and runs every test: the native suite and, through it, the
# Windows build under Wine. Prints CTest's summary; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh

jobs=$(nproc)
windows_exe="" windows_tests_exe="" windows_packaging=""
if [ "${HUB_SKIP_WINDOWS:-0}" != 1 ]; then
    scripts/build-windows.sh
    windows_exe="$PWD/build-windows/GlazeHub_artefacts/Release/GlazeHub.exe"
    windows_tests_exe="$PWD/build-windows/hub_windows_tests.exe"
    windows_packaging="$PWD/build-windows/packaging"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUB_WINDOWS_EXE="$windows_exe" \
      -DHUB_WINDOWS_TESTS_EXE="$windows_tests_exe" -DHUB_WINDOWS_PACKAGING="$windows_packaging" >/dev/null
ninja -C build -j "$jobs"

cd build
ctest --output-on-failure --timeout 300 -j 2
