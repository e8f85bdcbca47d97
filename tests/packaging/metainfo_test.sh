#!/usr/bin/env bash
# The AppStream metainfo passes appstreamcli's validation (without the network), carries the
# application id the other files use, and lists a release for the version being built.
#   metainfo_test.sh METAINFO_FILE VERSION
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
metainfo=$1
version=$2

[ -f "$metainfo" ] || { fail "no metainfo at $metainfo"; finish; }
[ "$(basename "$metainfo")" = "$APP_ID.metainfo.xml" ] || fail "the metainfo is not named after the application id"
if ! appstreamcli validate --no-net --pedantic "$metainfo" >"$scratch/validate.log" 2>&1; then
    fail "appstreamcli validate rejects the metainfo"
    sed 's/^/    /' "$scratch/validate.log" >&2
fi

grep -q "<id>$APP_ID</id>" "$metainfo" || fail "the component id is not $APP_ID"
grep -q "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" ||
    fail "the launchable is not $APP_ID.desktop"
grep -q "<binary>trekmoor</binary>" "$metainfo" || fail "the metainfo does not provide the trekmoor binary"
grep -Eq "<release version=\"${version//./\\.}\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\"" "$metainfo" ||
    fail "no dated release $version among the metainfo's releases"

finish
