#!/usr/bin/env bash
# Runs a Windows program under Wine in a throwaway prefix and exits with the
# program's exit code (124 when it ran out of time).
#
#   scripts/wine-run.sh [--timeout SECONDS] [--keep-prefix | --prefix DIR] [--trust-root CERT]... [NAME=VALUE | --path NAME=/unix/path]... program.exe [ARG]...
#
# NAME=VALUE sets a variable for the program. --path converts an absolute
# Unix path to the Z: drive form first, since a Windows program reads
# "/tmp/x" as a folder of the current drive rather than of the Unix root.
#
# --trust-root makes the prefix trust the root certificate in the PEM file CERT, as an
# administrator would add one to the machine's trusted roots.
#
# --prefix runs in the prefix in DIR, creating it on first use, and leaves it
# for the next run: several runs then pay for one prefix (about 10 s each).
# The caller removes DIR. Runs sharing a prefix must not overlap.
#
# Without a DISPLAY the run happens under its own Xvfb, with the screen in
# HUB_XVFB_SCREEN (default 1280x800x24).
set -euo pipefail

arguments=("$@")

usage()
{
    echo "usage: wine-run.sh [--timeout SECONDS] [--keep-prefix | --prefix DIR] [--trust-root CERT]... [NAME=VALUE | --path NAME=/unix/path]... program.exe [ARG]..." >&2
    exit 2
}

timeoutSeconds=120
keepPrefix=0
prefix=""
variables=()
roots=()

while [[ $# -gt 0 ]]; do
    case "$1" in
        --timeout)     [[ $# -ge 2 ]] || usage; timeoutSeconds="$2"; shift 2 ;;
        --timeout=*)   timeoutSeconds="${1#*=}"; shift ;;
        --keep-prefix) keepPrefix=1; shift ;;
        --prefix)      [[ $# -ge 2 ]] || usage; prefix="$2"; shift 2 ;;
        --trust-root)  [[ $# -ge 2 && -f "$2" ]] || usage; roots+=("$2"); shift 2 ;;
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

# shellcheck source=scripts/wine-env.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

ownPrefix=0
if [[ -z "$prefix" ]]; then
    prefix="$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")"
    ownPrefix=1
fi
wine_use_prefix "$prefix"

# shellcheck disable=SC2317  # reached through the EXIT trap
cleanup()
{
    wine_stop
    if [[ $ownPrefix -eq 0 ]]; then
        return
    elif [[ $keepPrefix -eq 1 ]]; then
        echo "wine-run: prefix kept at $prefix" >&2
    else
        rm -rf "$prefix"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Booting apart keeps the timeout for the program alone.
wine_boot "$timeoutSeconds" || exit 125
for root in ${roots[@]+"${roots[@]}"}; do
    wine_trust_root "$root" || exit 125
done

status=0
timeout --kill-after=10 "$timeoutSeconds" env ${variables[@]+"${variables[@]}"} wine "$program" "$@" || status=$?

if [[ $status -eq 124 || $status -eq 137 ]]; then
    echo "wine-run: $program did not exit within $timeoutSeconds s" >&2
    status=124
fi
exit $status
