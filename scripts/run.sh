#!/bin/sh
# Installs what is missing, builds Quillon and starts it with the demo instruments
# (simulated meters served by the built-in VISA layer).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-"$ROOT/build"}

"$ROOT/scripts/install-deps.sh"
BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/build.sh"

export QUILLON_VISA_LIBRARY=builtin
export QUILLON_VISA_RESOURCES="$BUILD_DIR/bin/demo-resources.ini"

# Without a display (a bare server, CI), the window opens on a virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec xvfb-run -a "$BUILD_DIR/bin/quillon" "$@"
fi
exec "$BUILD_DIR/bin/quillon" "$@"
