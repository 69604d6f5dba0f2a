#!/usr/bin/env bash
# The Hub's MSI for studios, from GlazeHub.wxs with Debian's wixl.
#   make-msi.sh <version> <GlazeHub.exe> <GlazeHubCli.exe> <out.msi>
# Always 64-bit: without -a x64 wixl makes a 32-bit package holding 64-bit components,
# and says nothing.
set -euo pipefail
version=$1 hub=$2 cli=$3 out=$4
here=$(cd "$(dirname "$0")" && pwd)

command -v wixl >/dev/null || { echo "make-msi: wixl is not installed (Debian: wixl)" >&2; exit 2; }

# wixl takes a file's Source only relative to the WiX source, so the two programs are
# gathered beside a copy of it.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$here/GlazeHub.wxs" "$stage/"
cp "$hub" "$stage/GlazeHub.exe"
cp "$cli" "$stage/GlazeHubCli.exe"
(cd "$stage" && wixl -a x64 -D Version="$version" -o GlazeHub.msi GlazeHub.wxs)
mv -f "$stage/GlazeHub.msi" "$out"
