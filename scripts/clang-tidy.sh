#!/usr/bin/env bash
# Runs clang-tidy 16 (the repository's .clang-tidy) over our own sources as the build at $1
# compiles them, from its compile_commands.json; any finding fails. Folders or files after the
# build folder, relative to the repository, narrow the run to the sources under them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: clang-tidy.sh BUILD_DIR [FOLDER|FILE...]}" && pwd)
shift

tidy=$(command -v clang-tidy-16 || true)
if [ -z "$tidy" ]; then
  echo "clang-tidy: clang-tidy 16 is not installed (Debian package clang-tidy-16)" >&2
  exit 1
fi

# clang reads neither GCC's precompiled headers nor their -include of the header they stand for,
# clang 16 names C++23 c++2b, and only one entry per source is needed (the fuzz targets compile
# some sources again).
work="$build/clang-tidy"
mkdir -p "$work"
jq --arg root "$root/" --arg build "$build/" '
  [ .[] | select((.file | startswith($root)) and (.file | startswith($build) | not))
        | .command |= (gsub(" -Winvalid-pch"; "") | gsub(" -include [^ ]*cmake_pch\\.hxx"; "") | gsub("-std=c\\+\\+23"; "-std=c++2b")) ]
  | unique_by(.file)' "$build/compile_commands.json" > "$work/compile_commands.json"

# The sources under the given folders or files (relative to the repository), or all of them.
: > "$work/files.txt"
for source in $(jq -r '.[].file' "$work/compile_commands.json"); do
  if [ $# -eq 0 ]; then echo "$source" >> "$work/files.txt"; continue; fi
  for scope in "$@"; do
    case "$source" in "$root/${scope%/}" | "$root/${scope%/}"/*) echo "$source" >> "$work/files.txt"; break ;; esac
  done
done

# Debian's clang 16 parses libstdc++ 12's <expected> only when it takes concepts as complete.
jobs=$(nproc 2>/dev/null || echo 2)
if ! xargs -r -n 1 -P "$jobs" "$tidy" -p "$work" --quiet \
      --header-filter="^$root/(base|dicomcore|app|jpeg2000|bench|fuzz|tools|resources|scripts)/" \
      --extra-arg=-U__cpp_concepts --extra-arg=-D__cpp_concepts=202002L \
      --extra-arg=-Wno-unknown-warning-option < "$work/files.txt" > "$work/log.txt" 2>&1; then
  grep -E 'warning:|error:' -A 3 "$work/log.txt" | head -n 400
  echo "clang-tidy: findings above ($(grep -cE '(warning|error):' "$work/log.txt") in all; $work/log.txt)" >&2
  exit 1
fi
echo "clang-tidy: $(wc -l < "$work/files.txt") sources checked, no finding"
