#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it; arguments go to the application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELVANE_TESTS=OFF -DSELVANE_BENCH=OFF
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
# Started from its installed layout (bin/, lib/selvane/), the program finds its JPEG 2000 decoder
# from any folder; the caller's folder stays the working one, so relative file arguments hold.
cmake --install "$build" --prefix "$build/install" >/dev/null
# Without a display (a server, CI) Qt's offscreen platform draws the window into memory.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec "$build/install/bin/selvane" "$@"
