# Runtime options of the checked builds, sourced by scripts/test.sh and scripts/fuzz.sh.
# Every report ends the program that made it and fails its test: the builds compile with
# -fno-sanitize-recover, and halt_on_error covers the one check left recoverable. The
# suppression files name third-party code only.
sanitizers=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
symbolizer=external_symbolizer_path=/usr/lib/llvm-14/bin/llvm-symbolizer
export ASAN_OPTIONS=$symbolizer:halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=$symbolizer:suppressions=$sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=$symbolizer:halt_on_error=1:print_stacktrace=1:suppressions=$sanitizers/ubsan.supp:print_suppressions=0
export TSAN_OPTIONS=$symbolizer:halt_on_error=1:second_deadlock_stack=1:suppressions=$sanitizers/tsan.supp:print_suppressions=0
unset sanitizers symbolizer
