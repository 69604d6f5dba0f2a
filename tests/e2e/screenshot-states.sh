#!/usr/bin/env bash
# Screenshot mode end to end: each state writes a 2200 x 1440 PNG within a few seconds and
# the program exits 0 by itself; without a display it refuses clearly instead of crashing.
set -u
app=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"
failures=0

png_size() { /usr/bin/python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not-a-png")' "$1"; }

for state in splash signin signin-error success; do
    shot=$work/$state.png
    start=$(date +%s.%N)
    GV_HUB_SHOT=$shot GV_HUB_STATE=$state timeout 20 xvfb-run -a -s "-screen 0 1280x800x24" "$app"
    rc=$?
    took=$(echo "$(date +%s.%N) - $start" | bc 2>/dev/null || echo "?")
    size=$( [ -f "$shot" ] && png_size "$shot" || echo "no file")
    if [ $rc -ne 0 ] || [ "$size" != 2200x1440 ]; then
        echo "FAIL $state: exit $rc, image $size (expected exit 0 and 2200x1440)"; failures=$((failures + 1))
    else
        echo "ok   $state: exit 0, 2200x1440 in ${took}s"
    fi
done

# Without a display: one clear line on stderr, a non-zero exit, no crash signal.
err=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 "$app" 2>&1 >/dev/null)
rc=$?
if [ $rc -eq 0 ] || [ $rc -ge 124 ] || ! grep -qi "display" <<<"$err"; then
    echo "FAIL no display: exit $rc, stderr: $err (expected a message about the display and exit 1)"; failures=$((failures + 1))
else
    echo "ok   no display: exit $rc, \"$err\""
fi

# A screenshot path in a missing folder: no file, and the program still ends by itself.
GV_HUB_SHOT=$work/missing/x.png GV_HUB_STATE=demo timeout 20 xvfb-run -a -s "-screen 0 1280x800x24" "$app"
rc=$?
if [ $rc -ne 0 ] || [ -e "$work/missing/x.png" ]; then
    echo "FAIL unwritable path: exit $rc"; failures=$((failures + 1))
else
    echo "ok   unwritable path: no file, exit 0"
fi

exit $failures
