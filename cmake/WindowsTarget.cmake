# What the Windows cross build adds to the JUCE targets. Included only when
# WIN32 is true, after find_package (JUCE).
#
# Debian's JUCE comes without its bundled zlib, libpng and libjpeg, so the
# modules are compiled against target builds of them instead: zlib from
# libz-mingw-w64-dev, the other two from scripts/build-windows-deps.sh, which also
# builds the static libcurl that the Hub talks HTTP through.

include_guard (GLOBAL)

set (_hubWindowsCacheHome "$ENV{XDG_CACHE_HOME}")
if (_hubWindowsCacheHome STREQUAL "")
    set (_hubWindowsCacheHome "$ENV{HOME}/.cache")
endif()

if (NOT "$ENV{HUB_WINDOWS_DEPS}" STREQUAL "")
    set (_hubWindowsDepsDefault "$ENV{HUB_WINDOWS_DEPS}")
else()
    set (_hubWindowsDepsDefault "${_hubWindowsCacheHome}/glaze-hub/windows-deps")
endif()

set (HUB_WINDOWS_DEPS "${_hubWindowsDepsDefault}" CACHE PATH
     "Prefix holding the Windows builds of libpng, libjpeg-turbo and libcurl")

set (_hubWindowsDepsScript "${CMAKE_CURRENT_LIST_DIR}/../scripts/build-windows-deps.sh")

# Configuring builds the libraries that are missing or were built another way (the
# script keeps a stamp of how it built each and returns at once when they all match),
# so that neither a fresh machine nor a changed recipe needs an extra step.
execute_process (
    COMMAND ${CMAKE_COMMAND} -E env "HUB_WINDOWS_DEPS=${HUB_WINDOWS_DEPS}" bash "${_hubWindowsDepsScript}"
    OUTPUT_QUIET
    RESULT_VARIABLE _hubWindowsDepsResult)
if (NOT _hubWindowsDepsResult EQUAL 0)
    message (FATAL_ERROR "scripts/build-windows-deps.sh failed (${_hubWindowsDepsResult})")
endif()

# Named by file: find_library would prefer zlib's import library libz.dll.a,
# and the .exe would then need zlib1.dll.
find_library (HUB_WINDOWS_ZLIB NAMES libz.a REQUIRED)
find_path (HUB_WINDOWS_ZLIB_INCLUDE zlib.h REQUIRED)

function (_hub_import_static_library name library includeDir)
    if (TARGET ${name})
        return()
    endif()
    add_library (${name} STATIC IMPORTED GLOBAL)
    set_target_properties (${name} PROPERTIES
        IMPORTED_LOCATION "${library}"
        INTERFACE_INCLUDE_DIRECTORIES "${includeDir}")
endfunction()

_hub_import_static_library (hub::zlib "${HUB_WINDOWS_ZLIB}" "${HUB_WINDOWS_ZLIB_INCLUDE}")
_hub_import_static_library (hub::png  "${HUB_WINDOWS_DEPS}/lib/libpng16.a" "${HUB_WINDOWS_DEPS}/include")
_hub_import_static_library (hub::jpeg "${HUB_WINDOWS_DEPS}/lib/libjpeg.a"  "${HUB_WINDOWS_DEPS}/include")
_hub_import_static_library (hub::curl "${HUB_WINDOWS_DEPS}/lib/libcurl.a" "${HUB_WINDOWS_DEPS}/include")
set_property (TARGET hub::png APPEND PROPERTY INTERFACE_LINK_LIBRARIES hub::zlib)

# A static libcurl on Schannel: its users declare it static, and it needs Windows' sockets,
# certificate store and security packages, all system DLLs.
set_property (TARGET hub::curl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
set_property (TARGET hub::curl APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt secur32 iphlpapi)

# For the static library that compiles the JUCE modules. The definitions are
# public because every target that includes JUCE headers must agree on them,
# and windres sees them too: hence "zlib.h" in quotes, as the <zlib.h> form
# breaks its preprocessor command line.
function (hub_configure_windows_core target)
    target_compile_definitions (${target} PUBLIC
        JUCE_INCLUDE_ZLIB_CODE=0
        JUCE_ZLIB_INCLUDE_PATH="zlib.h"
        JUCE_INCLUDE_PNGLIB_CODE=0
        JUCE_INCLUDE_JPEGLIB_CODE=0)

    # No Win32 libraries here: the modules' own metadata asks for what JUCE
    # calls beyond CMake's default set for mingw (kernel32, user32, gdi32,
    # shell32, ole32, advapi32 and the like).
    target_link_libraries (${target} PUBLIC hub::png hub::jpeg hub::zlib)
endfunction()

# For every executable, tests included: links the GCC runtime, libstdc++ and
# winpthread in, so the .exe needs nothing but system DLLs. It also makes the
# bare "-lz" that Debian's juce_core asks for pick libz.a over the import
# library.
function (hub_configure_windows_app target)
    target_link_options (${target} PRIVATE -static -static-libgcc -static-libstdc++)
endfunction()

# The application's resources, version (numeric and text, from the project's version) and
# icons, in place of JUCE's generated resources.rc, which leaves the numeric product
# version at 0.0.0.0. Its hook for a file of our own cannot be used: windres hands the
# definition naming the file through a shell, which drops the quotes #include needs.
function (hub_add_version_resource target)
    get_target_property (generated ${target} JUCE_GENERATED_SOURCES_DIRECTORY)
    get_target_property (icon ${target} JUCE_ICON_FILE)

    set (resource ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
    configure_file (${PROJECT_SOURCE_DIR}/packaging/windows/resources.rc.in ${resource} @ONLY)

    get_target_property (sources ${target} SOURCES)
    list (REMOVE_ITEM sources ${generated}/resources.rc)
    set_target_properties (${target} PROPERTIES SOURCES "${sources};${resource}")
    set_source_files_properties (${resource} PROPERTIES OBJECT_DEPENDS ${icon})
endfunction()
