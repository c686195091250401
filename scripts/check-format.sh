#!/usr/bin/env bash
# Fails when a tracked C or C++ source differs from what clang-format 14 makes of it with the
# repository's .clang-format; clang-format's own messages name each file and line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "check-format: clang-format 14 is not installed (Debian package clang-format-14)" >&2
  exit 1
fi
# Another major version formats differently: its verdict would not be this repository's.
if ! "$format" --version | grep -q 'version 14\.'; then
  echo "check-format: $format is not clang-format 14: $("$format" --version)" >&2
  exit 1
fi

git ls-files -z -- '*.cpp' '*.h' '*.c' | xargs -0 -r -n 32 -P "$(nproc 2>/dev/null || echo 2)" \
  "$format" --style=file --dry-run --Werror
echo "check-format: every tracked source is formatted"
