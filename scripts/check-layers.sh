#!/bin/sh
# Fails when a source file includes a header of a layer above its own, or of a
# layer it does not build on (graph and records are siblings).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT/src"

allowed() {
    case "$1" in
        platform) echo "platform" ;;
        instrument) echo "platform instrument" ;;
        scan) echo "platform instrument scan" ;;
        acquisition) echo "platform instrument scan acquisition" ;;
        graph) echo "platform instrument scan acquisition graph" ;;
        records) echo "platform instrument scan acquisition records" ;;
        windows) echo "platform instrument scan acquisition graph records branding windows" ;;
        app) echo "platform instrument scan acquisition graph records branding windows app" ;;
        branding) echo "platform branding" ;;
        *) echo "" ;;
    esac
}

status=0
for layer in */; do
    layer=${layer%/}
    permitted=$(allowed "$layer")
    if [ -z "$permitted" ]; then
        echo "check-layers: unknown layer folder src/$layer (add it to $0)"
        status=1
        continue
    fi
    for file in $(find "$layer" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \)); do
        for used in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)\/.*/\1/p' "$file" | sort -u); do
            case " $permitted " in
                *" $used "*) ;;
                *)
                    echo "check-layers: src/$file includes $used/, which $layer may not use"
                    status=1
                    ;;
            esac
        done
    done
done
[ "$status" -eq 0 ] && echo "check-layers: every layer includes only the layers below it"
exit "$status"
