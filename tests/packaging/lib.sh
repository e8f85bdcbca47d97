# Shared by the packaging tests: a scratch folder removed on exit, failures, and the one list
# of files an installation of Trekmoor consists of.

APP_ID=app.trekmoor.Trekmoor
ICON_SIZES=(16 24 32 48 64 128 256 512)

failures=0
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}
finish() {
    if [ "$failures" -ne 0 ]; then
        printf '%s: %d check(s) failed\n' "$(basename "$0")" "$failures" >&2
        exit 1
    fi
    printf '%s: all checks passed\n' "$(basename "$0")"
}

scratch="$(mktemp -d "${TMPDIR:-/tmp}/trekmoor-packaging.XXXXXX")"
saved_manifest=""
cleanup() {
    if [ -n "$saved_manifest" ]; then
        if [ -e "$scratch/manifest.saved" ]; then
            cp -p "$scratch/manifest.saved" "$saved_manifest"
        else
            rm -f "$saved_manifest"
        fi
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# `cmake --install` and CPack both record the installed files in the build folder; this puts
# back what was there before when the test ends.
keep_install_manifest() {
    saved_manifest="$1/install_manifest.txt"
    if [ -e "$saved_manifest" ]; then
        cp -p "$saved_manifest" "$scratch/manifest.saved"
    fi
}

# "path mode" for every file under the prefix, relative to the root of the installation.
expected_files() {
    local prefix=$1
    printf '%s 755\n' "$prefix/bin/trekmoor"
    printf '%s 644\n' "$prefix/share/applications/$APP_ID.desktop"
    printf '%s 644\n' "$prefix/share/metainfo/$APP_ID.metainfo.xml"
    printf '%s 644\n' "$prefix/share/icons/hicolor/scalable/apps/$APP_ID.svg"
    local size
    for size in "${ICON_SIZES[@]}"; do
        printf '%s 644\n' "$prefix/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
    done
}

# Width and height of a PNG, from its header.
png_size() {
    local bytes
    bytes=($(od -An -tu1 -j16 -N8 "$1"))
    [ "${#bytes[@]}" -eq 8 ] || return 1
    printf '%dx%d\n' \
        $(((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3])) \
        $(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))
}

# Checks that the tree under $root holds exactly the expected files under $prefix, with their
# modes, every folder 755, and every PNG icon of its size.
check_installed_tree() {
    local root=$1 prefix=$2
    local want got
    want="$(expected_files "$prefix" | sort)"
    got="$(cd "$root" && find . -type f -printf '/%P %m\n' | sort)"
    if [ "$want" != "$got" ]; then
        fail "installed files differ from the expected ones"
        diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") | sed 's/^/    /' >&2
    fi
    local odd
    odd="$(cd "$root" && find . -mindepth 1 \( \( -type d ! -perm 755 \) -o \( ! -type d ! -type f \) \) -printf '/%P %M\n')"
    [ -z "$odd" ] || fail "folders not 755, or entries neither files nor folders: $odd"

    local magic size
    magic="$(printf '\211PNG\r\n\032\n' | od -An -tx1)"
    for size in "${ICON_SIZES[@]}"; do
        local png="$root$prefix/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
        [ -f "$png" ] || continue
        [ "$(head -c 8 "$png" | od -An -tx1)" = "$magic" ] || fail "$png is not a PNG file"
        [ "$(png_size "$png")" = "${size}x${size}" ] || fail "$png is $(png_size "$png"), not ${size}x${size}"
    done
    local svg="$root$prefix/share/icons/hicolor/scalable/apps/$APP_ID.svg"
    [ ! -f "$svg" ] || grep -q '<svg' "$svg" || fail "$svg is not an SVG drawing"
}
