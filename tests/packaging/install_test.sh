#!/usr/bin/env bash
# `cmake --install` of a built tree into a scratch DESTDIR: the executable, the desktop entry,
# the icons and the metainfo land under the prefix with their modes, and nothing else does.
#   install_test.sh BUILD_DIR TREKMOOR_EXECUTABLE
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=$1
executable=$2

keep_install_manifest "$build"

# Any prefix works, since every path is relative to it. (Folders the install makes follow the
# installer's umask, as with any CMake install; the package sets its own, see deb_test.sh.)
n=0
for prefix in /usr /opt/trekmoor; do
    n=$((n + 1))
    root="$scratch/dest$n"
    if ! (umask 022 && DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1); then
        fail "cmake --install --prefix $prefix failed"
        sed 's/^/    /' "$scratch/install.log" >&2
        continue
    fi
    check_installed_tree "$root" "$prefix"
    cmp -s "$executable" "$root$prefix/bin/trekmoor" || fail "the installed executable is not the built one"
done

# AppStream's own check of an installed application: the metainfo, the desktop entry it
# launches and the icons, found together under the prefix.
if ! appstreamcli validate-tree --no-net "$scratch/dest1/usr" >"$scratch/tree.log" 2>&1; then
    fail "appstreamcli validate-tree rejects the installed tree"
    sed 's/^/    /' "$scratch/tree.log" >&2
fi

finish
