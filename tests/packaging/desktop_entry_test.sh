#!/usr/bin/env bash
# The desktop entry passes the desktop's own validator and names what the installation puts in
# place: the executable, the icon, and the window class the window shell gives its window.
#   desktop_entry_test.sh DESKTOP_FILE PATHS_HEADER
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
entry=$1
paths_header=$2

[ -f "$entry" ] || { fail "no desktop entry at $entry"; finish; }
[ "$(basename "$entry")" = "$APP_ID.desktop" ] || fail "the desktop entry is not named after the application id"

value() { sed -n "s/^$1=//p" "$entry"; }
[ "$(value Name)" = Trekmoor ] || fail "Name is '$(value Name)'"
[ "$(value Icon)" = "$APP_ID" ] || fail "Icon is '$(value Icon)', not the application id"
[ "$(value Exec)" = trekmoor ] || fail "Exec is '$(value Exec)': the program takes no files or URLs"
[ "$(value TryExec)" = trekmoor ] || fail "TryExec is '$(value TryExec)'"
[ "$(value Type)" = Application ] || fail "Type is '$(value Type)'"
[ "$(value SingleMainWindow)" = true ] || fail "SingleMainWindow is not true: one window per data folder"

# The window shell names the program (and so the X11 window class and the Wayland app id)
# after the identifier in its paths header.
program="$(sed -n 's/.*kIdentifier = "\([^"]*\)".*/\1/p' "$paths_header")"
[ -n "$program" ] || fail "no kIdentifier in $paths_header"
[ "$(value StartupWMClass)" = "$program" ] || fail "StartupWMClass is '$(value StartupWMClass)', the window's class is '$program'"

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
