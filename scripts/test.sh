#!/usr/bin/env bash
# Builds both targets and runs every test: the native suite and, through it, the
# Windows build under Wine. Prints CTest's summary; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh

jobs=$(nproc)
windows_exe="" windows_tests_exe="" windows_packaging=""
if [ "${HUB_SKIP_WINDOWS:-0}" != 1 ]; then
    scripts/build-windows.sh
    windows_exe="$PWD/build-windows/GlazeHub_artefacts/Release/GlazeHub.exe"
    windows_tests_exe="$PWD/build-windows/hub_windows_tests.exe"
    windows_packaging="$PWD/build-windows/packaging"
fi

# The native suite runs in checked clang builds, never in build/ (gcc, as shipped, which
# scripts/run.sh uses). build-test: AddressSanitizer and UndefinedBehaviorSanitizer over
# everything, with libFuzzer's coverage so the fuzz targets live there too; it runs every
# test but the ThreadSanitizer ones. build-tsan: ThreadSanitizer, building only the core
# and the threaded tests (request pool, install worker, closing while busy).
source tests/sanitizers/env.sh
tests/sanitizers/configure.sh build-test address,undefined -DHUB_FUZZ=ON -DHUB_FUZZ_SECONDS="${HUB_FUZZ_SECONDS:-20}" \
    -DHUB_WINDOWS_EXE="$windows_exe" -DHUB_WINDOWS_TESTS_EXE="$windows_tests_exe" -DHUB_WINDOWS_PACKAGING="$windows_packaging"
tests/sanitizers/configure.sh build-tsan thread
ninja -C build-test -j "$jobs" | { grep -v '^\[' || true; }
ninja -C build-tsan -j "$jobs" hub_net_tests | { grep -v '^\[' || true; }

# Two CTest runs, each printing its own summary; the last lines add them up the way CTest
# words its own, for whoever reads only the end.
run_ctest() {
    local dir=$1; shift
    (cd "$dir" && ctest --output-on-failure --timeout 300 -j 2 "$@") 2>&1 | tee "$dir/ctest-summary.log" || true
}

echo "==== ThreadSanitizer: the threaded tests (build-tsan)"
run_ctest build-tsan -L net
echo "==== AddressSanitizer and UndefinedBehaviorSanitizer: everything else (build-test)"
run_ctest build-test

total=0 failed=0 failures=()
for dir in build-tsan build-test; do
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$dir/ctest-summary.log" | tail -n 1 || true)
    if [ -z "$line" ]; then
        echo "$dir: CTest gave no summary"
        failed=$((failed + 1)) total=$((total + 1))
        continue
    fi
    echo "$dir: $line"
    read -r run_failed run_total < <(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/' <<<"$line")
    failed=$((failed + run_failed)) total=$((total + run_total))
    while IFS= read -r test; do failures+=("$dir: $test"); done \
        < <(sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$dir/ctest-summary.log" | grep -E '^\s+[0-9]+ - ' || true)
done

if [ ${#failures[@]} -gt 0 ]; then
    echo
    echo "The following tests FAILED:"
    printf '\t%s\n' "${failures[@]}"
fi
echo
echo "$(( total > 0 ? (total - failed) * 100 / total : 0 ))% tests passed, $failed tests failed out of $total"
[ "$failed" -eq 0 ]
