#!/usr/bin/env bash
# Runs every fuzz target for longer than the test suite's short runs: the given number of
# seconds each (default 600), two at a time, in the checked build that scripts/test.sh
# makes (build-test). Each target starts from its committed seeds and from what earlier
# runs learned (build-test/tests/fuzz/corpus/<target>/). A crash leaves its input in
# build-test/fuzz-findings/; the script then exits non-zero. Prints executions per target.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}

scripts/bootstrap.sh
source tests/sanitizers/env.sh
tests/sanitizers/configure.sh build-test address,undefined -DHUB_FUZZ=ON
targets=(account_reply service_reply session_file compare_versions download_name registry_file catalogue_document)
ninja -C build-test -j "$(nproc)" "${targets[@]/#/fuzz_}" | { grep -v '^\[' || true; }

findings=build-test/fuzz-findings
logs=build-test/fuzz-logs
mkdir -p "$findings" "$logs"

fuzz_one() {
    local target=$1 learned=build-test/tests/fuzz/corpus/$1
    mkdir -p "$learned"
    build-test/tests/fuzz/fuzz_"$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$findings/$target-" "$learned" "tests/fuzz/corpus/$target" >"$logs/$target.log" 2>&1
}

pids=() status=0
for target in "${targets[@]}"; do
    fuzz_one "$target" &
    pids+=($!)
    # Two at a time: the machine has two cores.
    if [ ${#pids[@]} -eq 2 ]; then
        for pid in "${pids[@]}"; do wait "$pid" || status=1; done
        pids=()
    fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

printf '%-18s %14s %10s %8s\n' target executions "per second" corpus
for target in "${targets[@]}"; do
    log=$logs/$target.log
    printf '%-18s %14s %10s %8s\n' "$target" \
        "$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")" \
        "$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")" \
        "$(find build-test/tests/fuzz/corpus/"$target" -type f | wc -l)"
done

if [ "$status" -ne 0 ]; then
    echo "A target failed; see $logs/ and the inputs in $findings/:"
    ls "$findings"
fi
exit "$status"
