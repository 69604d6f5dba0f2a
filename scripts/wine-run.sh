#!/usr/bin/env bash
# Runs a Windows program under Wine in a throwaway prefix and exits with the
# program's exit code (124 when it ran out of time).
#
#   scripts/wine-run.sh [--timeout SECONDS] [--keep-prefix] [NAME=VALUE | --path NAME=/unix/path]... program.exe [ARG]...
#
# NAME=VALUE sets a variable for the program. --path converts an absolute
# Unix path to the Z: drive form first, since a Windows program reads
# "/tmp/x" as a folder of the current drive rather than of the Unix root.
#
# Without a DISPLAY the run happens under its own Xvfb, with the screen in
# HUB_XVFB_SCREEN (default 1280x800x24).
set -euo pipefail

arguments=("$@")

usage()
{
    echo "usage: wine-run.sh [--timeout SECONDS] [--keep-prefix] [NAME=VALUE | --path NAME=/unix/path]... program.exe [ARG]..." >&2
    exit 2
}

timeoutSeconds=120
keepPrefix=0
variables=()

while [[ $# -gt 0 ]]; do
    case "$1" in
        --timeout)     [[ $# -ge 2 ]] || usage; timeoutSeconds="$2"; shift 2 ;;
        --timeout=*)   timeoutSeconds="${1#*=}"; shift ;;
        --keep-prefix) keepPrefix=1; shift ;;
        --path)
            [[ $# -ge 2 && "$2" == *=/* ]] || usage
            name="${2%%=*}" value="${2#*=}"
            variables+=("$name=Z:${value//\//\\}")
            shift 2 ;;
        --help|-h)     usage ;;
        --*)           usage ;;
        *=*)           variables+=("$1"); shift ;;
        *)             break ;;
    esac
done

[[ $# -ge 1 ]] || usage
[[ "$timeoutSeconds" =~ ^[0-9]+$ && "$timeoutSeconds" -gt 0 ]] || { echo "wine-run: bad timeout '$timeoutSeconds'" >&2; exit 2; }
program="$1"
shift
[[ -f "$program" ]] || { echo "wine-run: no such program: $program" >&2; exit 2; }
command -v wine > /dev/null || { echo "wine-run: wine is not installed (Debian: wine wine64)" >&2; exit 2; }

# Everything, the prefix's first boot and the clean-up included, happens on
# one display, so no wine process outlives the X server it talks to.
if [[ -z "${DISPLAY:-}" ]]; then
    command -v xvfb-run > /dev/null || { echo "wine-run: no DISPLAY and no xvfb-run (Debian: xvfb)" >&2; exit 2; }
    exec xvfb-run -a -s "-screen 0 ${HUB_XVFB_SCREEN:-1280x800x24}" "${BASH_SOURCE[0]}" "${arguments[@]}"
fi

prefix="$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")"

export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# A fresh prefix otherwise offers to download Mono and Gecko, and that dialog
# waits for a click that never comes.
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"

# shellcheck disable=SC2317  # reached through the EXIT trap
cleanup()
{
    # The services wine starts in the prefix outlive the program; without
    # this they would hold the prefix until wineserver's own idle timeout.
    wineserver -k > /dev/null 2>&1 || true
    timeout 15 wineserver -w > /dev/null 2>&1 || true
    if [[ $keepPrefix -eq 1 ]]; then
        echo "wine-run: prefix kept at $prefix" >&2
    else
        rm -rf "$prefix"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The first boot is done on its own so that its chatter (a 64-bit prefix
# without 32-bit wine reports the missing syswow64 tools) stays out of the
# program's output, and so that the timeout measures the program alone.
if ! timeout --kill-after=10 "$timeoutSeconds" wine wineboot --init > "$prefix/wineboot.log" 2>&1; then
    cat "$prefix/wineboot.log" >&2
    echo "wine-run: could not create a Wine prefix" >&2
    exit 125
fi

status=0
timeout --kill-after=10 "$timeoutSeconds" env ${variables[@]+"${variables[@]}"} wine "$program" "$@" || status=$?

if [[ $status -eq 124 || $status -eq 137 ]]; then
    echo "wine-run: $program did not exit within $timeoutSeconds s" >&2
    status=124
fi
exit $status
