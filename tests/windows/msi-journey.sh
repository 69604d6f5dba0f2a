#!/usr/bin/env bash
# The MSI as a studio's deployment tool uses it, under Wine: a silent per-machine install,
# the programs running from Program Files, the detection rules IT tools check (the
# product's state, its uninstall entry's DisplayVersion, the program's file version), a
# higher version upgrading in place, a lower one refused, and a silent removal that leaves
# nothing of ours. Exit codes are read on the Windows side (probe.exe), since Wine passes
# the Linux side only their low byte.
#   msi-journey.sh <GlazeHub.msi> <GlazeHub.exe> <probe.exe> <version>
set -u
msi=$1 exe=$2 probe=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
repo=$here/../..
# shellcheck source=tests/e2e/lib.sh
source "$here/../e2e/lib.sh"
# shellcheck source=scripts/wine-env.sh
source "$here/../../scripts/wine-env.sh"
trap 'wine_stop; e2e_cleanup' EXIT

upgrade_code="{AE5CA80B-AAF9-44A1-9234-D2D8A86F0E2C}"
grep -q "UpgradeCode=\"${upgrade_code:1:36}\"" "$repo/packaging/windows/GlazeHub.wxs" || fail "the test's upgrade code is not the package's"
for f in "$msi" "$exe" "$probe"; do [ -f "$f" ] || fail "missing $f: run scripts/build-windows.sh"; done

probe() { wine "$probe" "$@" 2>/dev/null | tr -d '\r'; }
msiexec_code() { probe run msiexec "$@" | sed -n 's/^exit //p'; }
installed_product() { probe product "$upgrade_code"; }

# The same package at the versions either side of this one, and rebuilt at this one.
IFS=. read -r major minor patch <<<"$version"
higher=$major.$minor.$((patch + 1))
if [ "$patch" -gt 0 ]; then lower=$major.$minor.$((patch - 1))
elif [ "$minor" -gt 0 ]; then lower=$major.$((minor - 1)).99
else lower=$((major - 1)).99.99; fi
for v in "$higher" "$lower" "$version"; do
    "$repo/packaging/windows/make-msi.sh" "$v" "$exe" "$(dirname "$exe")/GlazeHubCli.exe" "$e2e_work/GlazeHub-$v.msi" \
        || fail "could not build the $v package"
done
hub_version() { wine reg query 'HKLM\Software\VOCALGLAZE Hub' /v Version /reg:64 2>/dev/null | tr -d '\r' | awk '/Version/ { print $3 }'; }

e2e_start_display
wine_use_prefix "$e2e_work/prefix"
wine_boot 120 || fail "no Wine prefix"
program_files="$WINEPREFIX/drive_c/Program Files/Glaze Hub"
# Windows puts a per-machine package's shortcut in the common Start menu; Wine 8 puts it in
# the installing user's, whatever ALLUSERS says. Either is the Start menu.
start_menus() {
    ls -d "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Glaze Hub" \
          "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs/"Glaze Hub" 2>/dev/null
}

step "msiexec /i GlazeHub.msi /qn"
code=$(msiexec_code /i "$(wine_path "$msi")" /qn)
[ "$code" = 0 ] || fail "the install ended with $code"
[ -f "$program_files/GlazeHub.exe" ] && [ -f "$program_files/GlazeHubCli.exe" ] || fail "the programs are not in Program Files: $(ls "$program_files" 2>&1)"
[ -f "$(start_menus | head -1)/Glaze Hub.lnk" ] || fail "no Start-menu shortcut"

step "the programs run from Program Files"
wine "C:\\Program Files\\Glaze Hub\\GlazeHubCli.exe" --help >"$e2e_work/help" 2>&1 || fail "the command line did not run: $(cat "$e2e_work/help")"
grep -q -- "--update-all" "$e2e_work/help" || fail "the command line said no help: $(cat "$e2e_work/help")"
shot=$e2e_work/shot.png
GV_HUB_SHOT=$(wine_path "$shot") timeout 60 wine "C:\\Program Files\\Glaze Hub\\GlazeHub.exe" >/dev/null 2>&1
[ -s "$shot" ] || fail "the Hub did not start from Program Files and paint its window"

step "what IT tools detect: the product's state, DisplayVersion and the file version are $version"
read -r _ product _ state _ product_version <<<"$(installed_product)"
[ "$state" = 5 ] && [ "$product_version" = "$version" ] || fail "product state '$(installed_product)'"
display_version=$(wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product" /v DisplayVersion /reg:64 2>/dev/null | tr -d '\r' | awk '/DisplayVersion/ { print $3 }')
[ "$display_version" = "$version" ] || fail "DisplayVersion '$display_version'"
file_version=$(probe file-version "C:\\Program Files\\Glaze Hub\\GlazeHub.exe")
[ "$file_version" = "file-version $version.0" ] || fail "GlazeHub.exe's $file_version"
[ "$(hub_version)" = "$version" ] || fail "the Hub reads its own version as '$(hub_version)'"

step "the same version, rebuilt, replaces the one installed instead of joining it"
code=$(msiexec_code /i "$(wine_path "$e2e_work/GlazeHub-$version.msi")" /qn)
[ "$code" = 0 ] || fail "the rebuilt package ended with $code"
read -r _ rebuilt _ state _ product_version <<<"$(installed_product)"
[ "$rebuilt" != "$product" ] && [ "$product_version" = "$version" ] || fail "after the rebuilt package: '$(installed_product)'"
wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product" /reg:64 >/dev/null 2>&1 && fail "two entries of one version"
product=$rebuilt

step "a higher version ($higher) upgrades in place"
code=$(msiexec_code /i "$(wine_path "$e2e_work/GlazeHub-$higher.msi")" /qn)
[ "$code" = 0 ] || fail "the upgrade ended with $code"
read -r _ upgraded _ state _ product_version <<<"$(installed_product)"
[ "$state" = 5 ] && [ "$product_version" = "$higher" ] || fail "after the upgrade: '$(installed_product)'"
[ "$upgraded" != "$product" ] || fail "the upgrade kept the old product code"
wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$product" /reg:64 >/dev/null 2>&1 && fail "the old version's entry is still there"
[ -f "$program_files/GlazeHub.exe" ] || fail "the upgrade left no program"
[ "$(hub_version)" = "$higher" ] || fail "after the upgrade the Hub reads its own version as '$(hub_version)'"

step "a lower version ($lower) is refused"
code=$(msiexec_code /i "$(wine_path "$e2e_work/GlazeHub-$lower.msi")" /qn)
[ "$code" = 1603 ] || fail "the downgrade ended with $code, expected 1603"
read -r _ _ _ state _ product_version <<<"$(installed_product)"
[ "$product_version" = "$higher" ] || fail "after the refused downgrade: '$(installed_product)'"

step "msiexec /x /qn leaves nothing of ours"
code=$(msiexec_code /x "$upgraded" /qn)
[ "$code" = 0 ] || fail "the removal ended with $code"
[ "$(installed_product)" = "product none" ] || fail "still installed: '$(installed_product)'"
[ ! -e "$program_files" ] || fail "left behind: $(find "$program_files")"
[ -z "$(start_menus)" ] || fail "left behind: $(start_menus)"
wine reg query 'HKLM\Software\VOCALGLAZE Hub' /reg:64 >/dev/null 2>&1 && fail "left behind: HKLM\\Software\\VOCALGLAZE Hub"
wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$upgraded" /reg:64 >/dev/null 2>&1 && fail "left behind: the uninstall entry"

echo "ok: the MSI installs, upgrades, refuses a downgrade and uninstalls under Wine"
