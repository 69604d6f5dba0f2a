#!/usr/bin/env bash
# Configures a checked build: clang 14 at -O1 with debug information, and the given
# sanitizers over every target (JUCE's modules included, see CMakeLists.txt).
#   configure.sh <build folder> <sanitizers> [more cmake arguments]
set -euo pipefail
dir=$1 sanitizers=$2
shift 2
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
      "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" \
      -DHUB_SANITIZE="$sanitizers" "$@" >/dev/null
