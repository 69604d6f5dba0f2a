#!/usr/bin/env bash
# Cross-compiles the Hub into one self-contained Windows .exe (mingw-w64, static runtime)
# in build-windows/, with the Windows platform tests and their helper programs, and packs
# the installers into build-windows/packaging/: GlazeHubSetup.exe (the Hub) and
# GlazeDemoSetup.exe (a stand-in for the plug-in's installer; its version comes from
# HUB_DEMO_VERSION, default 0.4.2), both signed by scripts/sign-windows.sh, since the Hub
# runs only installers its catalogue's signer pins allow. The third-party libraries are
# built once into a cache outside the tree by the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh

build="build-windows"
packaging=$build/packaging

cmake -S . -B $build -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release -DHUB_BUILD_TESTS=OFF -DHUB_BUILD_WINDOWS_TESTS=ON \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
# Progress lines hidden, errors shown, and a failed build fails the script.
ninja -C $build -j "$(nproc)" GlazeHub GlazeHubCli hub_windows_tests hub_windows_download hub_windows_signer_gate 2>&1 | { grep -v '^\[' || true; }

hub_exe=$build/GlazeHub_artefacts/Release/GlazeHub.exe
test -f "$hub_exe"
test -f "$(dirname "$hub_exe")/GlazeHubCli.exe"
test -f $build/hub_windows_tests.exe
test -f $build/exit_with.exe

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' $build/CMakeCache.txt)
test -n "$version"
mkdir -p $packaging

# Packing the 10 MB program takes seconds, so only a newer program or script repacks it.
# Each installer is packed and signed under another name and then moved into place: an
# unsigned one left by a failed run would look up to date to the next.
hub_setup=$packaging/GlazeHubSetup.exe
hub_cli_exe=$(dirname "$hub_exe")/GlazeHubCli.exe
if [[ ! $hub_setup -nt $hub_exe || ! $hub_setup -nt $hub_cli_exe || ! $hub_setup -nt packaging/windows/GlazeHubSetup.nsi
      || ! $hub_setup -nt scripts/sign-windows.sh ]]; then
    makensis -V2 -DHUB_EXE="$PWD/$hub_exe" -DHUB_CLI_EXE="$PWD/$hub_cli_exe" -DVERSION="$version" \
             -DICON="$PWD/$build/GlazeHub_artefacts/JuceLibraryCode/icon.ico" \
             -DOUT_FILE="$PWD/$hub_setup.new" packaging/windows/GlazeHubSetup.nsi
    scripts/sign-windows.sh "$hub_setup.new"
    mv -f "$hub_setup.new" "$hub_setup"
fi

# For studios: the MSI beside the NSIS installer, the policy template beside the MSI, and
# the winget manifests of the NSIS installer, which the Hub's own update keeps using.
hub_msi=$packaging/GlazeHub.msi
if [[ ! $hub_msi -nt $hub_exe || ! $hub_msi -nt $hub_cli_exe || ! $hub_msi -nt packaging/windows/GlazeHub.wxs ]]; then
    packaging/windows/make-msi.sh "$version" "$PWD/$hub_exe" "$PWD/$hub_cli_exe" "$hub_msi"
fi
rm -rf $packaging/policies
cp -r packaging/windows/policies $packaging/policies
packaging/windows/write-winget-manifests.sh "$hub_setup" "$version" $packaging/winget

demo_setup=$packaging/GlazeDemoSetup.exe
makensis -V2 -DVERSION="${HUB_DEMO_VERSION:-0.4.2}" -DOUT_FILE="$PWD/$demo_setup.new" \
         packaging/windows/GlazeDemoSetup.nsi
scripts/sign-windows.sh "$demo_setup.new"
mv -f "$demo_setup.new" "$demo_setup"
