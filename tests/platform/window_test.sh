#!/usr/bin/env bash
# The window shell, for real, on the X display xvfb-run gives us:
#  1. trekmoor starts with a fresh data folder and its page reaches the host (the host says so
#     on stderr when the first call arrives through the window bridge);
#  2. a screenshot of the screen is not blank;
#  3. a second launch on the same data folder hands over and exits at once, with status 0,
#     and the first copy is the only one left;
#  4. the window's size is saved, and restored by the next run;
#  5. the web view keeps no files of its own: nothing of the page is written under the data
#     and cache folders of the account (this test gives the program a home of its own).
# Every process started here is ended here, also on failure.
set -euo pipefail
bin="$1"
work="$(mktemp -d)"
first=""
second=""
first_group=""
# A window copy runs in a process group of its own, which its web view's helper processes
# join: stopping the copy ends them too, before anything they write can outlive the test.
group_gone() { ! kill -0 -- "-$1" 2>/dev/null; }
stop_copy() {
  kill -- "-$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  local i=0
  until group_gone "$1"; do
    i=$((i + 1))
    if [ "$i" -ge 100 ]; then kill -KILL -- "-$1" 2>/dev/null || true; fi
    [ "$i" -lt 200 ] || break
    sleep 0.1
  done
}
cleanup() {
  for pid in $second $first; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  for pid in $first_group; do stop_copy "$pid"; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.log; do [ -f "$f" ] && { echo "--- $f" >&2; tail -20 "$f" >&2; }; done
  exit 1
}

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" XDG_STATE_HOME="$work/home/.local/state"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
data="$work/data"

# waits up to $1 seconds for the command in the rest of the arguments to succeed
wait_until() {
  local limit=$(( $1 * 10 )) i=0
  shift
  until "$@"; do
    i=$((i + 1))
    [ "$i" -lt "$limit" ] || return 1
    sleep 0.1
  done
}

setsid "$bin" --data-dir "$data" 2>"$work/first.log" &
first=$!
first_group=$first

reached() { grep -q "the interface reached the host" "$work/first.log" || ! kill -0 "$first" 2>/dev/null; }
wait_until 90 reached || fail "the page did not reach the host within 90 s"
kill -0 "$first" 2>/dev/null || fail "the first copy ended"
grep -q "first call: app_info" "$work/first.log" || fail "the page's first call was not app_info"

# The page draws after its first call; wait until the screen shows more than one colour.
colours() { import -window root "$work/shot.png" 2>/dev/null && [ "$(convert "$work/shot.png" -format '%k' info:)" -gt 20 ]; }
wait_until 30 colours || fail "the screenshot is blank ($(convert "$work/shot.png" -format '%k' info: 2>/dev/null) colours)"
[ -f "$data/sync-device.json" ] || fail "the data folder has no device identity"

# A second launch hands over to the first and exits at once.
start=$(date +%s%N)
set +e
timeout 20 "$bin" --data-dir "$data" >"$work/second.log" 2>&1 &
second=$!
wait "$second"
status=$?
set -e
second=""
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$status" -eq 0 ] || fail "the second launch exited with status $status"
[ "$elapsed_ms" -lt 10000 ] || fail "the second launch took ${elapsed_ms} ms"
kill -0 "$first" 2>/dev/null || fail "the first copy ended after the second launch"
count="$(pgrep -f -x -- "$bin --data-dir $data" | wc -l)"
[ "$count" -eq 1 ] || fail "$count copies are running"

# A second --serve on the same folder refuses with a sentence instead of opening the data.
set +e
timeout 20 "$bin" --serve --port 0 --data-dir "$data" >"$work/serve.log" 2>&1
status=$?
set -e
[ "$status" -eq 1 ] || fail "a second --serve exited with status $status"
grep -q "already running" "$work/serve.log" || fail "a second --serve did not say why it stopped"

# The size and position are remembered (saved as the window appears and changes) ...
state="$XDG_CONFIG_HOME/com.qorvel.trekmoor/window-state.json"
wait_until 10 test -f "$state" || fail "the window's size and position were not saved"
grep -q '"width":1280' "$state" || fail "the saved width is not the default 1280: $(cat "$state")"
stop_copy "$first"
first=""
first_group=""

# ... and restored by the next run.
printf '{"width":1000,"height":700,"x":40,"y":30,"maximized":false}' >"$state"
setsid "$bin" --data-dir "$data" 2>"$work/third.log" &
first=$!
first_group=$first
third_reached() { grep -q "the interface reached the host" "$work/third.log" || ! kill -0 "$first" 2>/dev/null; }
wait_until 90 third_reached || fail "the third run's page did not reach the host"
size_of_window() { xdotool search --onlyvisible --name '^Trekmoor$' getwindowgeometry 2>/dev/null | sed -n 's/.*Geometry: //p' | head -1; }
restored() { [ "$(size_of_window)" = "1000x700" ]; }
wait_until 10 restored || fail "the window was not restored to 1000x700 but is $(size_of_window)"
[ -n "${TREKMOOR_WINDOW_SHOT:-}" ] && cp "$work/shot.png" "$TREKMOOR_WINDOW_SHOT"
stop_copy "$first"
first=""
first_group=""

# The data lives in --data-dir alone: the web view wrote nothing of the page (storage, caches,
# HSTS, media keys) under the account's folders.
for own in "$XDG_DATA_HOME/com.qorvel.trekmoor" "$XDG_CACHE_HOME/com.qorvel.trekmoor" \
           "$XDG_DATA_HOME/webkitgtk" "$XDG_CACHE_HOME/webkitgtk"; do
  if [ -e "$own" ]; then
    fail "the web view wrote files of its own: $(cd "$(dirname "$own")" && find "$(basename "$own")" | head -20 | tr '\n' ' ')"
  fi
done
echo "window test passed (second launch handed over in ${elapsed_ms} ms)"
