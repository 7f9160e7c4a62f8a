#!/bin/sh
# Runs a test program under umockdev's preload library, which shows it a testbed's sysfs
# and /dev. AddressSanitizer's runtime is then not first in the preload list, which it
# must be told is fine; the other ASAN_OPTIONS stay as they are.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
exec umockdev-wrapper "$@"
