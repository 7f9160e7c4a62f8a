#!/bin/sh
# Installs what is missing, builds Quillon and starts it with the demo instruments
# (simulated meters served by the built-in VISA layer).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-"$ROOT/build"}

JOBS=$(nproc 2>/dev/null || echo 2)

"$ROOT/scripts/install-deps.sh"
# Only the programs (the window and quillon-log) and the branding library the window
# loads: the tests and benchmarks build with ./scripts/test.sh (in the same build folder,
# reusing what is built here).
# shellcheck disable=SC2086
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja ${CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" --target quillon quillon-log emblor -j "$JOBS"

export QUILLON_VISA_LIBRARY=builtin
export QUILLON_VISA_RESOURCES="$BUILD_DIR/bin/demo-resources.ini"

# Without a display (a bare server, CI), the window opens on a virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    number=99
    while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do
        number=$((number + 1))
    done
    echo "No display here: Quillon runs on the virtual display :$number (Xvfb), which no"
    echo "screen shows. To see it, point a VNC server or screenshot tool at DISPLAY=:$number"
    echo "(for example: x11vnc -display :$number). Quit with Ctrl+C here."
    exec xvfb-run -n "$number" -s "-screen 0 1280x1024x24" "$BUILD_DIR/bin/quillon" "$@"
fi
exec "$BUILD_DIR/bin/quillon" "$@"
