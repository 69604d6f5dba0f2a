#!/usr/bin/env bash
# The Windows programs name no folder of the machine that built them: not the source
# tree, the build tree, the cache the libraries were built in, nor the builder's home.
# Two builds of one commit on two machines should differ in nothing of the sort.
#
#   no-build-paths.sh EXE_FOLDER SOURCE_DIR
set -euo pipefail

exe_folder="$(cd "$1" && pwd)"
source_dir="$(cd "$2" && pwd)"
deps="${HUB_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/glaze-hub/windows-deps}"
build_dir="$(cd "$exe_folder/../.." && pwd)"

found=0
for exe in "$exe_folder/GlazeHub.exe" "$exe_folder/GlazeHubCli.exe"; do
    test -f "$exe" || { echo "FAIL: no $exe"; exit 1; }
    for folder in "$source_dir" "$build_dir" "$(dirname "$deps")" "$HOME/"; do
        if strings -n 6 "$exe" | grep -F -- "$folder" | head -n 3 | sed "s|^|FAIL: $(basename "$exe") names $folder: |" | grep .; then
            found=1
        fi
    done
done

[[ $found -eq 0 ]] || exit 1
echo "PASS: no folder of this machine in GlazeHub.exe or GlazeHubCli.exe"
