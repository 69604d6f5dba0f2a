#!/usr/bin/env bash
# Rebuilds resources/fonts/ from the pinned npm packages: bash tools/fonts/make-fonts.sh
# Needs npm and Debian's python3-fonttools and python3-brotli (installed here when missing).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="$repo/resources/fonts"
# pyenv shims shadow the system interpreter, which is the one that has the Debian modules.
python=/usr/bin/python3

missing=()
for pkg in python3-fonttools python3-brotli; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 \
        || { apt-get update -qq >/dev/null && apt-get install -y -qq "${missing[@]}" >/dev/null; }
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cd "$work"
npm pack --silent @fontsource/poppins@5.3.0 @fontsource/share-tech-mono@5.3.0 >/dev/null
for pkg in fontsource-poppins-5.3.0.tgz fontsource-share-tech-mono-5.3.0.tgz; do
    name="${pkg%.tgz}"
    mkdir "$name"
    tar -xzf "$pkg" -C "$name"
done

mkdir -p "$out"
"$python" - "$work" "$out" <<'PY'
import sys
from fontTools.ttLib import TTFont

work, out = sys.argv[1], sys.argv[2]
poppins = f"{work}/fontsource-poppins-5.3.0/package/files"
mono = f"{work}/fontsource-share-tech-mono-5.3.0/package/files"

faces = {
    "Poppins-Bold.ttf": f"{poppins}/poppins-latin-700-normal.woff2",
    "Poppins-Medium.ttf": f"{poppins}/poppins-latin-500-normal.woff2",
    "Poppins-Regular.ttf": f"{poppins}/poppins-latin-400-normal.woff2",
    "ShareTechMono-Regular.ttf": f"{mono}/share-tech-mono-latin-400-normal.woff2",
}

for name, source in faces.items():
    # Keep the source timestamp so re-running gives byte-identical files.
    font = TTFont(source, recalcTimestamp=False)
    font.flavor = None
    font.save(f"{out}/{name}")
PY

# One licence file covers both faces: both are under the OFL 1.1, so the copyright lines
# of each package go on top of a single copy of the licence body.
poppinsLicence="$work/fontsource-poppins-5.3.0/package/LICENSE"
monoLicence="$work/fontsource-share-tech-mono-5.3.0/package/LICENSE"
{
    grep -i '^copyright' "$poppinsLicence"
    grep -i '^copyright' "$monoLicence"
    echo
    sed -n '/^This Font Software is licensed/,$p' "$poppinsLicence"
} >"$out/OFL.txt"

echo "fonts written to $out"
