#!/usr/bin/env bash
# The cross-built .exe carries its version and icons, runs under Wine, and renders the
# sign-in screen and every page of the demo account like the native build does.
#   screenshot-smoke.sh <GlazeHub.exe> <native GlazeHub> <hub_png_diff> <the project's version>
set -u
# One display of our own for both builds and every shot: at 1280 x 800 the scale is 1.0
# whatever display the caller has, and Wine's processes never outlive their X server.
if [ -z "${HUB_SMOKE_DISPLAY:-}" ]; then
    HUB_SMOKE_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
exe=$1 native=$2 diff=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

echo "---- version resource and icons"
resources=$(wrestool -l "$exe")
wrestool -x -t 16 --raw "$exe" >"$work/version.res"
/usr/bin/python3 - "$work/version.res" "$version" <<'PY' || fail "the version resource is not as expected"
import struct, sys
raw = open(sys.argv[1], "rb").read()
fixed = raw.index(bytes.fromhex("bd04effe"))
project = sys.argv[2]
numeric = tuple(int(part) for part in project.split(".")) + (0,)
text = raw.decode("utf-16-le", errors="replace")
wanted = {"CompanyName": "Glaze", "FileDescription": "Glaze Hub", "ProductName": "Glaze Hub",
          "FileVersion": project, "ProductVersion": project}
problems = []
for name, offset in (("file", 8), ("product", 16)):
    ms, ls = struct.unpack_from("<II", raw, fixed + offset)
    found = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    if found != numeric:
        problems.append(f"numeric {name} version {found}, expected {numeric}")
for key, value in wanted.items():
    at = text.find(key + "\0")
    found = text[at + len(key):].lstrip("\0").split("\0")[0] if at >= 0 else None
    if found != value:
        problems.append(f"{key} = {found!r}, expected {value!r}")
print("\n".join(problems) if problems else "version strings ok")
sys.exit(1 if problems else 0)
PY
for group in IDI_ICON1 IDI_ICON2; do
    grep -q -- "--name='$group'" <<<"$resources" || fail "no icon group $group"
    wrestool -x -t 14 -n "$group" "$exe" >"$work/$group.ico"
    sizes=$(icotool -l "$work/$group.ico" | sed -E 's/.*--width=([0-9]+).*--bit-depth=([0-9]+).*/\1x\2/' | sort -n | tr '\n' ' ')
    [ "$sizes" = "16x32 32x32 48x32 256x32 " ] || fail "$group holds $sizes, expected 16, 32, 48 and 256 px at 32 bits"
done
# The 256-px image is stored as PNG: its icon resource starts with the PNG signature.
png_icons=$(for n in $(wrestool -l -t 3 "$exe" | sed -E "s/.*--name='?([^' ]+)'?.*/\1/"); do
    wrestool -x --raw -t 3 -n "$n" "$exe" | head -c 8 | od -An -tx1 | tr -d ' \n'; echo; done | grep -c '^89504e470d0a1a0a$')
[ "$png_icons" -ge 2 ] || fail "the 256-px icons are not stored as PNG"
echo "ok: version $version.0, company Glaze, IDI_ICON1 and IDI_ICON2 with 16/32/48/256 px, 256 as PNG"

echo "---- the program needs Windows' own DLLs alone"
# Everything else, libcurl included, is linked in: a DLL that Windows does not ship (Wine
# ships the same set) would have to be installed beside the program.
system_dlls=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
[ -n "$imports" ] || fail "objdump found no imports in $exe"
for dll in $imports; do
    [ -f "$system_dlls/$dll" ] || fail "$exe imports $dll, which is not a system DLL"
done
echo "ok: $(echo $imports | wc -w) system DLLs: $(echo $imports)"

# state:page pairs; the demo account fills every page of the signed-in frame.
shots=(signin:0 demo:0 demo:1 demo:2 demo:3 demo:4)

echo "---- ${#shots[@]} screens, native and under Wine"
# The native shots cost little and are taken meanwhile.
(
    # shellcheck disable=SC2030  # for these runs only
    export HOME=$work/home
    for shot in "${shots[@]}"; do
        state=${shot%:*} page=${shot#*:}
        GV_HUB_SHOT=$work/native-$state-$page.png GV_HUB_STATE=$state GV_HUB_PAGE=$page timeout 30 "$native" \
            || { echo "FAIL: the native build could not render $state, page $page"; exit 1; }
    done
) &
native_pid=$!

# One prefix and one Wine session for every shot: a prefix costs about 10 s to make, and
# a session about 1.5 s to start and stop.
# shellcheck source=scripts/wine-env.sh
source "$here/../../scripts/wine-env.sh"
wine_use_prefix "$work/prefix"
trap 'wine_stop; rm -rf "$work"' EXIT
wine_started=$SECONDS
wine_boot 120 || fail "no Wine prefix"
echo "prefix ready in $((SECONDS - wine_started)) s"
for shot in "${shots[@]}"; do
    state=${shot%:*} page=${shot#*:}
    shot_started=$SECONDS
    GV_HUB_SHOT=$(wine_path "$work/windows-$state-$page.png") GV_HUB_STATE=$state GV_HUB_PAGE=$page \
        timeout --kill-after=10 60 wine "$exe" || fail "the .exe exited with $? under Wine ($state, page $page)"
    echo "$state, page $page under Wine: $((SECONDS - shot_started)) s"
done
echo "${#shots[@]} shots under Wine in $((SECONDS - wine_started)) s, the prefix included"
wait $native_pid || exit 1

# Text goes through GDI on Windows and FreeType here, so glyph edges differ a little: a
# mean of about 1 and under 1% of pixels off by more than 64 are normal. A missing face,
# a wrong layout or a black frame is far beyond these limits.
failures=0
for shot in "${shots[@]}"; do
    state=${shot%:*} page=${shot#*:}
    if "$diff" "$work/native-$state-$page.png" "$work/windows-$state-$page.png" --max-mean 4 --max-bad 0.03 --bad-level 64; then
        echo "ok   $state, page $page"
    else
        echo "FAIL $state, page $page: the Windows rendering differs from the native one beyond the tolerance"
        failures=$((failures + 1))
    fi
done
[ $failures -eq 0 ] || fail "$failures of ${#shots[@]} screens differ"
echo "ok: Windows renderings match"
