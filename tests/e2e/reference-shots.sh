#!/usr/bin/env bash
# Screenshot mode against our reference images: for each state, the regions that matter
# are cut out, brought to design size and compared with a tolerance, so a changed layout,
# colour or face fails while antialiasing and the animated bars do not.
#   reference-shots.sh <GlazeHub> <hub_png_diff> [--update]
# --update rewrites tests/e2e/reference/ from the current build: run it after an
# intended change of look, then look at the new images before committing them.
set -u
app=$1 diff=$2 update=${3:-}
references=$(cd "$(dirname "$0")" && pwd)/reference
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME" "$references"
failures=0

# name, state, page, region in design pixels (x y w h)
cases=(
    "signin-form signin 0 330 280 440 260"
    "signin-error-block signin-error 0 330 450 440 130"
    "demo-rail demo 0 0 0 236 720"
    "demo-home-hero demo 0 276 56 784 400"
    "demo-home-strip demo 0 276 478 784 160"
    "demo-products-row demo 1 276 102 784 300"
    "demo-updates-rows demo 2 276 26 784 290"
    "demo-help-cards demo 3 276 102 784 410"
    "demo-account-card demo 4 276 102 784 224"
    "installing-panel installing 0 770 220 270 110"
    "success-overlay success 0 320 195 460 330"
)

declare -A shot_done
for entry in "${cases[@]}"; do
    read -r name state page x y w h <<<"$entry"
    shot=$work/$state-$page.png
    if [ -z "${shot_done[$shot]:-}" ]; then
        GV_HUB_SHOT=$shot GV_HUB_STATE=$state GV_HUB_PAGE=$page timeout 20 xvfb-run -a -s "-screen 0 1280x800x24" "$app" \
            || { echo "FAIL $name: the Hub did not render $state/$page"; failures=$((failures + 1)); continue; }
        shot_done[$shot]=1
    fi

    # The shot is at twice the design size; the comparison runs at design size.
    convert "$shot" -crop "$((w * 2))x$((h * 2))+$((x * 2))+$((y * 2))" +repage -resize 50% "$work/$name.png"

    if [ "$update" = --update ]; then
        cp "$work/$name.png" "$references/$name.png"
        echo "updated $name"
        continue
    fi

    if "$diff" "$references/$name.png" "$work/$name.png" --max-mean 3 --max-bad 0.02 --bad-level 64 >"$work/out" 2>&1; then
        echo "ok   $name: $(cat "$work/out")"
    else
        echo "FAIL $name: $(cat "$work/out")"
        failures=$((failures + 1))
    fi
done

exit $failures
