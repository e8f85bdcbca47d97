#!/usr/bin/env bash
# The Debian package that CPack makes from the install rules: its control fields, its declared
# dependencies on the runtime libraries, and its files unpacked into a scratch root.
#   deb_test.sh BUILD_DIR VERSION
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=$1
version=$2
arch="$(dpkg --print-architecture)"
keep_install_manifest "$build"

# CPack stages and packs inside the folder given with -B, here the scratch folder. A strict
# umask: the package's folders must still come out readable by everyone.
if ! (umask 027 && cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1); then
    fail "cpack failed"
    sed 's/^/    /' "$scratch/cpack.log" >&2
    finish
fi
deb="$scratch/out/trekmoor_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
    fail "no $(basename "$deb"); cpack made: $(cd "$scratch/out" && ls -1 ./*.deb 2>/dev/null | tr '\n' ' ')"
    finish
fi

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = trekmoor ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)', not $arch"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

# Each runtime library the executable links, by its Debian package (the t64 names of later
# releases accepted), with a version bound from the system's symbol files where it has one.
depends="$(field Depends)"
for pkg in libc6 'libstdc\+\+6' 'libgtk-3-0(t64)?' 'libwebkit2gtk-4\.1-0(t64)?' \
           'libjavascriptcoregtk-4\.1-0(t64)?' 'libsoup-3\.0-0' 'libglib2\.0-0(t64)?' \
           'libsodium23' 'libbrotli1'; do
    grep -Eq "(^|, )${pkg}( \([^)]*\))?(,|$)" <<<"$depends" || fail "Depends does not name ${pkg//\\/}: $depends"
done

# The archive: every entry owned by root, folders drwxr-xr-x.
listing="$(dpkg-deb -c "$deb")"
odd="$(awk '$2 != "root/root" || ($1 ~ /^d/ && $1 != "drwxr-xr-x") { print $1, $2, $6 }' <<<"$listing")"
[ -z "$odd" ] || fail "entries not owned by root or folders not 755: $odd"

# Unpacked: the same files as an installation into /usr, the executable stripped.
(umask 022 && dpkg-deb -x "$deb" "$scratch/root") || fail "dpkg-deb -x failed"
check_installed_tree "$scratch/root" /usr
if [ -f "$scratch/root/usr/bin/trekmoor" ] && readelf -S "$scratch/root/usr/bin/trekmoor" | grep -q '\.symtab'; then
    fail "the packaged executable still carries its symbol table"
fi

finish
