#!/bin/sh
# Fails when a source file includes a header of a layer its own layer may not use, or
# reaches out of its layer folder with a relative include. Each folder under src/ is a
# layer; LAYERS below is the one place that says which layer may use which.
#
# Usage: check-layers.sh [SRC_DIR]   (default: the src/ folder beside this script)
set -eu

# Every layer after the layers it uses, with those it uses directly; a layer may also
# use whatever they use. graph and records are siblings (neither uses the other), and
# branding stands apart on platform alone.
LAYERS='
platform:
instrument: platform
scan: instrument
acquisition: scan
graph: acquisition
records: acquisition
branding: platform
shipping: records
windows: graph records shipping branding
app: windows
logger: shipping
'

SRC=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}
if ! cd "$SRC" 2>/dev/null; then
    echo "check-layers: no source folder $SRC; pass the src/ folder to check" >&2
    exit 2
fi

layer_names=" $(printf '%s\n' "$LAYERS" | sed -n 's/^\([a-z_]*\):.*/\1/p' | tr '\n' ' ')"

direct_uses() {
    printf '%s\n' "$LAYERS" | sed -n "s/^$1:[[:space:]]*//p"
}

# The table must name each layer once and only after the layers it uses, so the uses
# cannot go round in a circle.
table_problems=""
listed=" "
for name in $(printf '%s\n' "$layer_names"); do
    case "$listed" in
        *" $name "*) table_problems="$table_problems
check-layers: layer $name is listed twice in LAYERS of $0" ;;
    esac
    for used in $(direct_uses "$name"); do
        case "$listed" in
            *" $used "*) ;;
            *) table_problems="$table_problems
check-layers: $name uses $used, which is not listed above it in LAYERS of $0" ;;
        esac
    done
    listed="$listed$name "
done
if [ -n "$table_problems" ]; then
    printf '%s\n' "$table_problems" | sed '/^$/d'
    exit 2
fi

# Sets `allowed` to " <layer> <every layer it may use> ".
allowed_for() {
    allowed=" $1 "
    pending=$(direct_uses "$1")
    # shellcheck disable=SC2086 # the pending layers, one word each
    while set -- $pending && [ $# -gt 0 ]; do
        next=$1
        shift
        pending=$*
        case "$allowed" in
            *" $next "*) continue ;;
        esac
        allowed="$allowed$next "
        pending="$pending $(direct_uses "$next")"
    done
}

# Sets `resolved` to path taken from folder base (both below src/), or to "^" when it
# climbs out of src/.
resolve() {
    resolved=$1
    saved_ifs=$IFS
    IFS=/
    set -f
    for part in $2; do
        case "$part" in
            '' | .) ;;
            ..)
                if [ -z "$resolved" ]; then
                    resolved="^"
                    break
                fi
                case "$resolved" in
                    */*) resolved=${resolved%/*} ;;
                    *) resolved="" ;;
                esac
                ;;
            *) resolved=${resolved:+$resolved/}$part ;;
        esac
    done
    IFS=$saved_ifs
    set +f
}

is_layer() {
    case "$layer_names " in
        *" $1 "*) return 0 ;;
        *) return 1 ;;
    esac
}

# Prints one line per include of file (in layer, whose uses are `allowed`) that the
# layers do not permit.
check_file() {
    file=$1
    layer=$2
    folder=${file%/*}
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file" |
        sed 's/^\([0-9]*\):[[:space:]]*#[[:space:]]*include[[:space:]]*\([<"]\)\([^>"]*\).*/\1 \2 \3/' |
        while read -r line delimiter path; do
            where="src/$file:$line"
            if [ "$delimiter" = "<" ]; then shown="<$path>"; else shown="\"$path\""; fi
            if [ "$delimiter" = '"' ]; then
                # Quoted: looked up beside the file first.
                resolve "$folder" "$path"
                if [ "$resolved" = "^" ]; then
                    echo "check-layers: $where includes $shown, which climbs out of src/;" \
                        "include headers of src/ as \"<layer>/<file>\""
                    continue
                fi
                target=${resolved%%/*}
                if [ "$target" != "$layer" ]; then
                    verdict="name it \"$resolved\""
                    if is_layer "$target"; then
                        case "$allowed" in
                            *" $target "*) ;;
                            *) verdict="and $layer may not use $target" ;;
                        esac
                    fi
                    echo "check-layers: $where includes $shown, which climbs out of" \
                        "src/$layer/ to $resolved; $verdict"
                    continue
                fi
            fi
            # As seen from src/, the include path's first folder is the layer it uses.
            resolve "" "$path"
            if [ "$resolved" = "^" ]; then
                if [ "$delimiter" = "<" ]; then
                    echo "check-layers: $where includes $shown, which climbs out of the" \
                        "include folders; include headers of src/ as \"<layer>/<file>\""
                fi
                continue
            fi
            case "$resolved" in
                */*) target=${resolved%%/*} ;;
                *) continue ;;
            esac
            if ! is_layer "$target"; then
                continue
            fi
            case "$allowed" in
                *" $target "*) ;;
                *)
                    uses=$(printf '%s' "${allowed# "$layer" }" | sed 's/ $//; s/ /, /g')
                    echo "check-layers: $where includes $shown, but $layer may not use" \
                        "$target ($layer may use: ${uses:-no other layer})"
                    ;;
            esac
        done
}

problems=$(
    for entry in *; do
        if [ -f "$entry" ]; then
            case "$entry" in
                *.h | *.hpp | *.c | *.cc | *.cpp | *.cxx)
                    echo "check-layers: src/$entry lies in no layer folder; move it into one" ;;
            esac
            continue
        fi
        [ -d "$entry" ] || continue
        if ! is_layer "$entry"; then
            echo "check-layers: src/$entry is no layer; add it to LAYERS in $0"
            continue
        fi
        allowed_for "$entry"
        find "$entry" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cc' \
            -o -name '*.cpp' -o -name '*.cxx' \) | sort | while read -r file; do
            check_file "$file" "$entry"
        done
    done
)

if [ -n "$problems" ]; then
    printf '%s\n' "$problems"
    exit 1
fi
echo "check-layers: every file includes only its own layer and the layers it may use"
