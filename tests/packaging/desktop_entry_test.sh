#!/usr/bin/env bash
# The desktop entry passes the desktop's own validator and names what the installation puts in
# place: the executable and the icon.
#   desktop_entry_test.sh DESKTOP_FILE
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
entry=$1

[ -f "$entry" ] || { fail "no desktop entry at $entry"; finish; }
[ "$(basename "$entry")" = "$APP_ID.desktop" ] || fail "the desktop entry is not named after the application id"

value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Name)" = Trekmoor ] || fail "Name is '$(value Name)'"
[ "$(value Icon)" = "$APP_ID" ] || fail "Icon is '$(value Icon)', not the application id"
[ "$(value Exec)" = trekmoor ] || fail "Exec is '$(value Exec)': the program takes no files or URLs"
[ "$(value TryExec)" = trekmoor ] || fail "TryExec is '$(value TryExec)'"
[ "$(value Type)" = Application ] || fail "Type is '$(value Type)'"
[ "$(value SingleMainWindow)" = true ] || fail "SingleMainWindow is not true: one window per data folder"

[ -n "$(value StartupWMClass)" ] || fail "no StartupWMClass (window_class_test.sh checks its value)"

# Validators before version 0.27 of desktop-file-utils know the format only up to 1.4, which
# lacks SingleMainWindow: a probe tells, and such a validator checks the entry without the two
# lines of 1.5 (checked above).
cat >"$scratch/probe.desktop" <<'PROBE'
[Desktop Entry]
Version=1.5
Type=Application
Name=Probe
Exec=probe
SingleMainWindow=true
PROBE
checked="$entry"
if ! desktop-file-validate "$scratch/probe.desktop" >/dev/null 2>&1; then
    [ "$(value Version)" = 1.5 ] || fail "Version is '$(value Version)', SingleMainWindow needs 1.5"
    sed -e 's/^Version=1\.5$/Version=1.4/' -e '/^SingleMainWindow=/d' "$entry" >"$scratch/$APP_ID.desktop"
    checked="$scratch/$APP_ID.desktop"
fi
if ! desktop-file-validate "$checked" >"$scratch/validate.log" 2>&1 || [ -s "$scratch/validate.log" ]; then
    fail "desktop-file-validate reports problems"
    sed 's/^/    /' "$scratch/validate.log" >&2
fi

finish
