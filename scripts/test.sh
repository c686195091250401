#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test (sanitizers on).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# Every tracked source as clang-format 14 writes it, before anything is built.
"$root/scripts/check-format.sh"

build="$root/build/test"
jobs=$(nproc 2>/dev/null || echo 2)
# -O1 -g1: the sanitizers' reports keep file and line, and the build takes a third less time.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DSELVANE_SANITIZE=ON -DSELVANE_WERROR=ON -DSELVANE_TESTS=ON -DSELVANE_BENCH=ON -DSELVANE_FUZZ=ON
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

# clang-tidy 16 (.clang-tidy has the checks) over every source of ours, as this build compiles
# them; any finding fails.
"$root/scripts/clang-tidy.sh" "$build"

# Each job runs on a thread of its own and the engine sits behind a mutex: the engine's and the
# workspace's tests (label "threads") again under ThreadSanitizer, in a build of their own without
# the window, the benchmarks or the fuzzers.
tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DSELVANE_TSAN=ON -DSELVANE_WERROR=ON -DSELVANE_ALLOCATOR=OFF -DSELVANE_TESTS=ON -DSELVANE_BENCH=OFF -DSELVANE_FUZZ=OFF
cmake --build "$tsan" -j "$jobs" --target dicomcore_tests workspace_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/tsan.supp" \
  ctest --test-dir "$tsan" -L threads --output-on-failure -j "$jobs" --timeout 600

# The engine as a building block: an outer project adds the tree with add_subdirectory and builds
# the engine library alone, with a caller of its public header that previews a JPEG 2000 file
# through the decoder library of its own build, from a folder that holds none.
cmake -S "$root/scripts/outer" -B "$build/outer" -G Ninja -DSELVANE_ROOT="$root"
cmake --build "$build/outer" -j "$jobs" --target dicomcore engine_caller
(cd / && "$build/outer/engine_caller" "$build/testdata/compressed/j2k_mono8.dcm")

# Fuzz targets of the same build, bounded, under the same sanitizers.
"$root/scripts/run-fuzzers.sh" "$build"
