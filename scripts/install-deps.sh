#!/bin/sh
# Installs the Debian 12 packages that building, running and testing Quillon need.
# A no-op when everything is already there; needs root (or sudo) otherwise.
set -eu

PACKAGES="
build-essential
cmake
ninja-build
pkg-config
qt6-base-dev
qt6-base-dev-tools
libgl-dev
libsqlite3-dev
libpq-dev
libtirpc-dev
rpcsvc-proto
postgresql
sqlite3
libgtest-dev
libgmock-dev
googletest
libbenchmark-dev
clang-format
clang
libclang-rt-dev
xvfb
xauth
umockdev
libumockdev-dev
"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

echo "Installing:$missing"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
