#!/usr/bin/env bash
# The desktop entry's StartupWMClass is the class the running window really carries, so the
# desktop ties the window to its menu entry and icon: the executable is started on the X
# display that xvfb-run gives, and its window's WM_CLASS is read back.
#   window_class_test.sh TREKMOOR_EXECUTABLE DESKTOP_FILE
set -uo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
bin=$1
entry=$2

wm_class="$(sed -n 's/^StartupWMClass=//p' "$entry")"
[ -n "$wm_class" ] || { fail "the desktop entry has no StartupWMClass"; finish; }

# A home of its own, so nothing of the account's is read or written.
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime"
export XDG_DATA_HOME="$scratch/home/.local/share" XDG_CACHE_HOME="$scratch/home/.cache"
export XDG_STATE_HOME="$scratch/home/.local/state"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

"$bin" --data-dir "$scratch/data" >"$scratch/app.log" 2>&1 &
app=$!
stop_app() {
    if kill -0 "$app" 2>/dev/null; then
        kill "$app" 2>/dev/null
        wait "$app" 2>/dev/null
    fi
    cleanup
}
trap stop_app EXIT

# Waits (up to 90 s, checking every tenth of a second) for the process's first window.
window=""
for _ in $(seq 900); do
    window="$(xdotool search --pid "$app" 2>/dev/null | head -1)"
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$window" ]; then
    fail "no window appeared"
    sed 's/^/    /' "$scratch/app.log" >&2
    finish
fi

# WM_CLASS(STRING) = "instance", "Class": desktops match StartupWMClass with either (and a
# Wayland app id is the instance name).
classes="$(xprop -id "$window" WM_CLASS)"
instance="$(sed -n 's/^WM_CLASS(STRING) = "\([^"]*\)", "\([^"]*\)"$/\1/p' <<<"$classes")"
[ "$instance" = "$wm_class" ] ||
    fail "the window's class is $classes; the desktop entry's StartupWMClass is $wm_class"

finish
