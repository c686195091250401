#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it; arguments go to the application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELVANE_TESTS=OFF -DSELVANE_BENCH=OFF
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
if [ ! -x "$build/app/selvane" ]; then
  echo "The desktop application is not built yet: this checkout holds the DICOM engine library only." >&2
  exit 1
fi
cd "$root"
exec "$build/app/selvane" "$@"
