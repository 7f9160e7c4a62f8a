#!/bin/sh
# Fails when the program given links Qt Widgets (or Qt's print support, which needs it).
set -eu
program=$1
libraries=$(ldd "$program") || { echo "links_no_widgets: ldd cannot read $program" >&2; exit 2; }
if printf '%s\n' "$libraries" | grep -E 'libQt6(Widgets|PrintSupport)'; then
    echo "links_no_widgets: $program links the libraries above; it must run without Qt Widgets" >&2
    exit 1
fi
printf '%s\n' "$libraries" | grep -q 'libQt6Core' || {
    echo "links_no_widgets: $program shows no Qt libraries at all; is it the right file?" >&2
    exit 2
}
echo "$program links Qt without Widgets"
