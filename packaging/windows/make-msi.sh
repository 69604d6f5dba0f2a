#!/usr/bin/env bash
# The Hub's MSI for studios, from GlazeHub.wxs with Debian's wixl.
#   make-msi.sh <version> <GlazeHub.exe> <GlazeHubCli.exe> <out.msi>
# Always 64-bit: without -a x64 wixl makes a 32-bit package holding 64-bit components,
# and says nothing.
set -euo pipefail
version=$1 hub=$2 cli=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)

command -v wixl >/dev/null && command -v msibuild >/dev/null || { echo "make-msi: wixl and msibuild are not installed (Debian: wixl, msitools)" >&2; exit 2; }

# wixl takes a file's Source only relative to the WiX source, so the two programs are
# gathered beside a copy of it.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$here/GlazeHub.wxs" "$stage/"
cp "$hub" "$stage/GlazeHub.exe"
cp "$cli" "$stage/GlazeHubCli.exe"
(cd "$stage" && wixl -a x64 -D Version="$version" -o GlazeHub.msi GlazeHub.wxs)

# What wixl cannot say is set in the package's tables afterwards:
# - the programs' file version: Windows Installer never lets a file without one replace a
#   program with one, so an older Hub found in place would stay;
# - an installed Hub of the same version is upgraded too (VersionMaxInclusive), so a
#   package rebuilt at one version replaces the installed one instead of joining it.
(
    cd "$stage"
    msibuild GlazeHub.msi -q "UPDATE File SET Version = '$version.0'"
    msiinfo export GlazeHub.msi Upgrade | tr -d '\r' \
        | awk -F'\t' 'BEGIN { OFS = "\t" } NR > 3 && $7 == "WIX_UPGRADE_DETECTED" && int($5 / 512) % 2 == 0 { $5 += 512 } { print }' >Upgrade.idt
    msibuild GlazeHub.msi -i Upgrade.idt
)
mv -f "$stage/GlazeHub.msi" "$out"
