#!/bin/sh
# Tests of the layer check: a tree whose layers use only what they may passes, and each
# way of reaching a layer that may not be used fails with one line naming the file and
# the line of the include.
#
# Usage: test_check_layers.sh CHECKER   (the path of scripts/check-layers.sh)
set -eu
CHECKER=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
tree="$WORK/case"

failures=0
report() {
    if [ "$1" = ok ]; then
        echo "ok   - $2"
    else
        echo "FAIL - $2: $3"
        failures=$((failures + 1))
    fi
}

# Writes a file below root/src/ with the given lines.
add() {
    root=$1
    file=$2
    shift 2
    mkdir -p "$root/src/$(dirname "$file")"
    printf '%s\n' "$@" >"$root/src/$file"
}

# Every layer using what it may: layers below it (directly and further down), in plain,
# angle-bracket and spaced forms; system headers, one named like a layer; includes
# beside the file and relative ones that stay inside the layer folder.
CLEAN="$WORK/clean"
add "$CLEAN" platform/clock.h '#pragma once' '#include <QString>' '#include <vector>'
add "$CLEAN" instrument/transport.h '#include "platform/clock.h"' '#include <dlfcn.h>'
add "$CLEAN" scan/settings.h '#include "instrument/transport.h"' '#include "platform/clock.h"'
add "$CLEAN" acquisition/run.h '#include "scan/settings.h"' '#include "instrument/transport.h"'
add "$CLEAN" graph/trend.h '#include "acquisition/run.h"'
add "$CLEAN" graph/trend.cpp '#include "graph/trend.h"' '#include "trend.h"' '#include <cmath>'
add "$CLEAN" graph/detail/walk.h '#include "../trend.h"' '#include "./step.h"' \
    '#include "../detail/step.h"'
add "$CLEAN" records/db.cpp '  #  include   "acquisition/run.h"' '#include <sqlite3.h>'
add "$CLEAN" branding/brand.cpp '#include "platform/clock.h"' '#include "brand.h"'
add "$CLEAN" windows/form.cpp '#include <graph/trend.h>' '#include "records/db.h"' \
    '#include "branding/brand.h"' '#include "platform/clock.h"' '#include <windows.h>'
add "$CLEAN" app/main.cpp '#include "windows/form.h"' '#include "scan/settings.h"'

# Runs the checker over a tree; sets `status` and `output`.
check() {
    status=0
    output=$(sh "$CHECKER" "$1" 2>&1) || status=$?
}

check "$CLEAN/src"
if [ "$status" -eq 0 ]; then
    report ok "a tree that keeps its layers passes"
else
    report fail "a tree that keeps its layers passes" "status $status: $output"
fi

# One offending file each: name | file below src/ | its third line.
while IFS='|' read -r name file include; do
    [ -n "$name" ] || continue
    rm -rf "$tree"
    cp -R "$CLEAN" "$tree"
    add "$tree" "$file" '// A file of its layer.' '#include <vector>' "$include"
    check "$tree/src"
    lines=$(printf '%s\n' "$output" | grep -c . || true)
    if [ "$status" -ne 1 ]; then
        report fail "$name" "status $status, expected 1: $output"
    elif [ "$lines" -ne 1 ]; then
        report fail "$name" "expected one line, got: $output"
    else
        case "$output" in
            *"src/$file:3 "*) report ok "$name" ;;
            *) report fail "$name" "src/$file:3 not named: $output" ;;
        esac
    fi
done <<'CASES'
a higher layer|scan/bad.cpp|#include "windows/form.h"
the layer right above|platform/bad.h|#include "instrument/transport.h"
a sibling, graph to records|graph/bad.cpp|#include "records/db.h"
a sibling, records to graph|records/bad.h|#include "graph/trend.h"
branding beyond platform|branding/bad.cpp|#include "scan/settings.h"
angle brackets|acquisition/bad.h|#include <graph/trend.h>
angle brackets from a subfolder|graph/detail/bad.h|#include <windows/form.h>
indented and spaced|instrument/bad.cpp|   #   include   "scan/settings.h"
a C file|platform/bad.c|#include "scan/settings.h"
relative, to a layer it may not use|graph/bad.cpp|#include "../records/db.h"
relative, to a layer it may use|graph/bad.cpp|#include "../acquisition/run.h"
relative from a subfolder|graph/detail/bad.h|#include "../../windows/form.h"
relative out of src|platform/bad.cpp|#include "../../tests/support/fake.h"
through a permitted layer's folder|graph/bad.cpp|#include "acquisition/../records/db.h"
angle brackets out of src|scan/bad.cpp|#include <../src/windows/form.h>
CASES

# Folders and files outside every layer.
expect_named() {
    name=$1
    named=$2
    check "$tree/src"
    case "$status:$output" in
        "1:"*"$named"*) report ok "$name" ;;
        *) report fail "$name" "status $status, $named not named: $output" ;;
    esac
}
rm -rf "$tree"
cp -R "$CLEAN" "$tree"
add "$tree" extras/tool.h '#include "platform/clock.h"'
expect_named "a folder that is no layer" "src/extras "
rm -rf "$tree"
cp -R "$CLEAN" "$tree"
add "$tree" stray.cpp '#include "platform/clock.h"'
expect_named "a source file outside every layer folder" "src/stray.cpp "

# The layer table itself: a layer may use only layers listed above it, so a misspelt,
# later or circular use is refused before any file is read.
while IFS='|' read -r name from to; do
    [ -n "$name" ] || continue
    sed "s/^$from\$/$to/" "$CHECKER" >"$WORK/checker.sh"
    if cmp -s "$CHECKER" "$WORK/checker.sh"; then
        report fail "$name" "no line \"$from\" in the checker's table"
        continue
    fi
    status=0
    output=$(sh "$WORK/checker.sh" "$CLEAN/src" 2>&1) || status=$?
    case "$status:$output" in
        "2:"*"not listed above it"*) report ok "$name" ;;
        *) report fail "$name" "status $status: $output" ;;
    esac
done <<'TABLES'
a misspelt layer in the table|scan: instrument|scan: instrumnet
a use of a layer listed later|graph: acquisition|graph: acquisition records
uses that go round|platform:|platform: app
TABLES

check "$WORK/missing"
if [ "$status" -eq 2 ]; then
    report ok "a missing source folder is reported"
else
    report fail "a missing source folder is reported" "status $status: $output"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "all passed"
