#!/usr/bin/env bash
# Runs every built fuzz target for a bounded number of inputs, from its seeds and regressions.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$1"
runs="${FUZZ_RUNS:-30000}"
status=0
shopt -s nullglob
for fuzzer in "$build"/fuzz/*_fuzz; do
  name=$(basename "$fuzzer" _fuzz)
  work="$build/fuzz/work-$name"
  rm -rf "$work" && mkdir -p "$work/corpus" "$work/seeds"
  if [ -x "$build/fuzz/${name}_seeds" ]; then "$build/fuzz/${name}_seeds" "$work/seeds"; fi
  dirs=("$work/corpus" "$work/seeds")
  if [ -d "$root/fuzz/regressions/$name" ]; then dirs+=("$root/fuzz/regressions/$name"); fi
  echo "fuzzing $name for $runs inputs"
  if ! (cd "$work" && "$fuzzer" -runs="$runs" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 "${dirs[@]}" > "$work/log.txt" 2>&1); then
    echo "fuzz target $name failed:"; tail -n 60 "$work/log.txt"; status=1
  else
    grep -E 'stat::number_of_executed_units|Done' "$work/log.txt" | tail -n 2 || true
  fi
done
exit $status
