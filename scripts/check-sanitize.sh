#!/bin/sh
# Builds the sanitizer configuration (-DDREV_SANITIZE=ON: AddressSanitizer with leak
# checks, UndefinedBehaviorSanitizer stopping at the first error) into its own folder and
# runs the whole test suite there. Usage: check-sanitize.sh [build folder] [jobs]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-sanitize}
jobs=${2:-$(nproc)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDREV_SANITIZE=ON
cmake --build "$build" -j "$jobs"

# Leak checks are on (the default); the GL driver's own allocations are suppressed by
# library name (scripts/sanitize/).
export LSAN_OPTIONS="suppressions=$root/scripts/sanitize/lsan.supp"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cd "$build"
ctest -j "$jobs" --output-on-failure --timeout 600
