# Cross-compiles for 64-bit Windows with Debian's mingw-w64.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (HUB_MINGW_TRIPLE x86_64-w64-mingw32)

# The -posix variants: the -win32 ones have no std::thread or std::mutex,
# which JUCE and our own code rely on.
set (CMAKE_C_COMPILER   ${HUB_MINGW_TRIPLE}-gcc-posix)
set (CMAKE_CXX_COMPILER ${HUB_MINGW_TRIPLE}-g++-posix)
set (CMAKE_RC_COMPILER  ${HUB_MINGW_TRIPLE}-windres)

set (CMAKE_FIND_ROOT_PATH /usr/${HUB_MINGW_TRIPLE})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Packages may come from the host too: JUCE's package is sources plus the
# host-side juceaide tool, and is the same for every target.
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Debian installs JUCE's package config under the host's multiarch folder,
# which find_package never searches for a Windows target.
if (NOT DEFINED JUCE_DIR AND EXISTS /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5)
    set (JUCE_DIR /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5 CACHE PATH "JUCE's package config")
endif()

# What is compiled names its files from the top of its own source and build trees, so that
# no folder of the machine that built it ends up in the program (a library's __FILE__ in
# its messages) and two builds of one commit on two machines are alike. The build tree
# comes last, as it may lie inside the source tree and the last map that matches wins.
# Set, not appended: CMake reads this file more than once.
foreach (_lang C CXX)
    set (CMAKE_${_lang}_FLAGS_INIT "-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
endforeach()
