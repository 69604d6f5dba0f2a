#!/usr/bin/env bash
# Cross-compiles the Hub into one self-contained Windows .exe (mingw-w64, static runtime)
# in build-windows/. The third-party libraries it needs are built once into a cache
# outside the tree by the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh

cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUB_BUILD_TESTS=OFF \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
ninja -C build-windows -j "$(nproc)" GlazeHub | grep -v '^\[' || true
test -f build-windows/GlazeHub_artefacts/Release/GlazeHub.exe
