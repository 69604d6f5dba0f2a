#!/usr/bin/env bash
# Builds the static libraries the Windows build links against: libpng 1.6 and
# libjpeg-turbo 2.1 for JUCE (Debian's JUCE is stripped of its bundled copies,
# and there are no mingw-w64 packages of either), and libcurl 7.88 on Schannel,
# the Hub's HTTP client, so the .exe needs neither OpenSSL nor any other DLL.
#
# Installs into HUB_WINDOWS_DEPS (default: the user's cache folder), outside
# the source tree so that every checkout and build folder shares one copy.
# Each library has its own stamp, keyed on the functions that build it and the
# toolchain file, so changing how one is built leaves the others in place.
#
#   scripts/build-windows-deps.sh            build if needed, print the prefix
#   scripts/build-windows-deps.sh --force    rebuild
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
toolchain="$(dirname "$here")/cmake/mingw-w64-x86_64.cmake"
prefix="${HUB_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/glaze-hub/windows-deps}"
work="$prefix.build"
force=0
[[ "${1:-}" == "--force" ]] && force=1

# Debian's release whose sources we build, whatever the host runs: the
# versions stay the ones this script was written and tested against.
release=bookworm

say() { printf 'windows-deps: %s\n' "$*" >&2; }
die() { say "error: $*"; exit 1; }

as_root()
{
    if [[ $(id -u) -eq 0 ]]; then "$@"
    elif command -v sudo > /dev/null; then sudo "$@"
    else die "needs root for: $*"
    fi
}

check_tools()
{
    local missing=()
    command -v cmake > /dev/null                        || missing+=(cmake)
    command -v x86_64-w64-mingw32-gcc-posix > /dev/null || missing+=(gcc-mingw-w64-x86-64-posix)
    command -v dpkg-source > /dev/null                  || missing+=(dpkg-dev)
    [[ -f /usr/x86_64-w64-mingw32/include/zlib.h ]]     || missing+=(libz-mingw-w64-dev)
    [[ ${#missing[@]} -eq 0 ]] || die "missing Debian packages: ${missing[*]} (scripts/bootstrap installs them)"
}

# A library's stamp names its inputs: the text of the functions that fetch and
# build it, and the toolchain file. Editing those rebuilds it, and nothing else does.
stamp_key()
{
    { declare -f fetch_source cmake_build "$@"; cat "$toolchain"; } | sha256sum | cut -d' ' -f1
}

has_deb_src()
{
    apt-get source --print-uris -qq "libpng1.6/$release" > /dev/null 2>&1
}

enable_deb_src()
{
    has_deb_src && return
    local list=/etc/apt/sources.list.d/glaze-hub-deb-src.sources
    say "enabling deb-src for $release main in $list"
    as_root tee "$list" > /dev/null <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $release
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    as_root apt-get update -qq
    has_deb_src || die "apt-get still finds no source for libpng1.6/$release"
}

# Unpacks a source package into $work/src and echoes its folder; refuses an
# upstream version other than the one the build flags below were written for.
fetch_source()
{
    local package="$1" want="$2"
    (cd "$work/src" && apt-get source -qq "$package/$release" > "$work/logs/source-$package.log" 2>&1) \
        || { tail -n 20 "$work/logs/source-$package.log" >&2; die "apt-get source $package failed"; }

    local dir
    dir="$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)"
    [[ -n "$dir" ]] || die "apt-get source $package left no folder"
    [[ "$(basename "$dir")" == "$package-$want"* ]] || die "got $(basename "$dir"), expected $package $want*"
    echo "$dir"
}

cmake_build()
{
    local name="$1" source="$2"
    shift 2
    local build="$work/build-$name" log="$work/logs/$name.log"
    say "building $name"
    # A relative path given for a cache entry that a project declares as a
    # PATH becomes relative to the current folder, so stay out of the tree.
    (
        cd "$work" &&
        cmake -S "$source" -B "$build" -G "Unix Makefiles" \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
            -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$prefix" \
            -DCMAKE_INSTALL_LIBDIR:PATH=lib \
            "$@" &&
        cmake --build "$build" --parallel "$(nproc)" &&
        cmake --install "$build"
    ) > "$log" 2>&1 || { tail -n 40 "$log" >&2; die "$name failed; full log: $log"; }
}

build_png()
{
    local source
    source="$(fetch_source libpng1.6 1.6.)"
    # zlib is named by file: FindZLIB prefers the import library libz.dll.a,
    # which would make the .exe need zlib1.dll.
    cmake_build libpng "$source" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DPNG_BUILD_ZLIB=OFF -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON \
        -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include \
        -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a
}

build_jpeg()
{
    local source
    source="$(fetch_source libjpeg-turbo 2.1.5)"
    cmake_build libjpeg-turbo "$source" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF \
        -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DWITH_CRT_DLL=OFF

    # JUCE's JPEG loader reaches into the decompressor's internals.
    cp "$source/jpegint.h" "$prefix/include/"
    patch_jconfig "$prefix/include/jconfig.h"
}

# JUCE includes jpeglib.h inside its own namespace, after windows.h. The
# stock jconfig.h skips its `boolean` typedef when rpcndr.h already made one
# in the global namespace, so jpeglib's declarations then name a `boolean`
# that JUCE's namespace lacks. Dropping that guard gives every includer its
# own typedef, of the same type rpcndr.h uses and the library was built with.
patch_jconfig()
{
    local header="$1"
    grep -q 'glaze-hub: boolean' "$header" && return
    awk '
        /^#ifndef __RPCNDR_H__/ { guard = 1; print "/* glaze-hub: boolean, declared wherever this header is included */"; next }
        guard && /^#endif/      { guard = 0; next }
        { print }
    ' "$header" > "$header.new"
    grep -q '^typedef unsigned char boolean;' "$header.new" || die "unexpected jconfig.h: no boolean typedef"
    mv "$header.new" "$header"
}

# The Hub's HTTP client: HTTP(S) only, TLS and certificates through Windows'
# own Schannel and certificate store, proxies looked up by the Hub itself. No
# bundle path of the machine that builds it is baked in: on Windows a file at
# such a path would replace the store as the roots Schannel trusts.
build_curl()
{
    local source
    source="$(fetch_source curl 7.88.1)"
    cmake_build curl "$source" \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
        -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON \
        -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
        -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF \
        -DCURL_USE_LIBPSL=OFF -DENABLE_UNICODE=ON -DCURL_ZLIB=OFF
}

# The loopback servers of the network tests, cross-built into the Windows test
# program: cpp-httplib as its upstream ships it, one header that supports mingw.
build_httplib()
{
    local source
    source="$(fetch_source cpp-httplib 0.11.4)"
    mkdir -p "$prefix/httplib"
    cp "$source/httplib.h" "$prefix/httplib/httplib.h"
}

# Runs one library's build function unless its stamp says the prefix already
# holds that version of it; the functions after it are the helpers it calls.
# Echoes nothing, so the script's output stays the prefix alone.
build_once()
{
    local name="$1" build="$2" key stamp
    shift
    key="$(stamp_key "$@")"
    stamp="$prefix/.glaze-hub-stamp-$name"

    if [[ $force -eq 0 && -f "$stamp" && "$(cat "$stamp")" == "$key" ]]; then
        return
    fi

    check_tools
    enable_deb_src

    local start=$SECONDS
    rm -rf "$work" "$stamp"
    mkdir -p "$prefix" "$work/src" "$work/logs"

    "$build"

    echo "$key" > "$stamp"
    rm -rf "$work"
    say "$name done in $((SECONDS - start)) s"
}

main()
{
    mkdir -p "$(dirname "$prefix")"

    # One build at a time per prefix: several checkouts share it.
    exec 9> "$prefix.lock"
    flock 9

    build_once libpng build_png
    build_once libjpeg build_jpeg patch_jconfig
    build_once libcurl build_curl
    build_once httplib build_httplib
    echo "$prefix"
}

main
