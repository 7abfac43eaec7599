#!/bin/sh
# One Wine session for the whole Windows suite (the CTest fixture
# win_wine_session): the prefix booted once, a wineserver that stays, its
# system processes and desktop started with their output sent to a log.
#   wine_session.sh start <session dir> <prefix dir> <wine_session_keeper.exe>
#   wine_session.sh stop  <session dir> <prefix dir>
#
# Why: a Wine helper (services.exe, winedevice.exe, explorer.exe, ...)
# inherits the standard error of the program that starts it. Without this,
# Wine ends its session seconds after the last program, the next test
# program boots a new one and starts every helper with its own standard
# error, and Wine's messages (a helper's crash at start-up, "wine client
# error" from a server on its way out) land in the output the tests compare.
# Inside the session, a program's standard error carries only what it writes.
#
# The session has its own X server (Xvfb, its display in <session dir>/display):
# the desktop's explorer.exe, started once here, chooses the graphics driver
# of every program in the session, and without a display it would choose
# none. The window tests show their windows there.
# Wine's messages go to <session dir>/wine.log. Should `stop` never run (an
# interrupted suite), the next `start` ends the old session first; left
# alone, it ends within an hour (wine_session_keeper.cpp), and Xvfb with it.
set -eu
action="$1"
dir="$2"
prefix="$3"
here="$(cd "$(dirname "$0")" && pwd)"
wineserver="$(command -v wineserver || true)"
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
export WINEPREFIX="$prefix"

stop() {
  # Ends every Wine process of this prefix, the session's and any other, and
  # waits for its wineserver to be gone: a program started at once must not
  # meet it on its way out.
  if [ -d "$prefix" ]; then
    "$wineserver" -k >/dev/null 2>&1 || true
    "$wineserver" -w >/dev/null 2>&1 || true
  fi
  if [ -f "$dir/xvfb.pid" ]; then
    pid="$(cat "$dir/xvfb.pid")"
    # Only the session's own X server, should its number have been reused.
    case "$(cat "/proc/$pid/cmdline" 2>/dev/null | tr '\0' ' ')" in
      Xvfb*) kill "$pid" 2>/dev/null || true ;;
    esac
  fi
  rm -f "$dir/xvfb.pid" "$dir/display" "$dir/keeper.out"
}

fail() {
  echo "wine_session.sh: $1; the session's log, $dir/wine.log, ends with:" >&2
  tail -n 20 "$dir/wine.log" >&2 || true
  stop
  exit 1
}

# Waits at most $1 tenths of a second for file $2 to hold a line, while
# process $3 (which is to write it) runs.
wait_for_line() {
  n=0
  until grep -q . "$2" 2>/dev/null; do
    n=$((n + 1))
    [ "$n" -le "$1" ] && kill -0 "$3" 2>/dev/null || return 1
    sleep 0.1
  done
}

case "$action" in
  stop)
    stop
    ;;
  start)
    keeper="$4"
    mkdir -p "$dir"
    stop
    : >"$dir/wine.log"
    # Its own session (setsid) and no descriptor of ours: nothing holds the
    # caller's output open, and CTest's end of this script's output closes.
    # -terminate: it ends when its last client (the desktop) has gone.
    setsid Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -terminate \
      9>"$dir/display.tmp" </dev/null >>"$dir/wine.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    wait_for_line 100 "$dir/display.tmp" "$!" || fail "Xvfb gave no display within 10 s"
    display=":$(head -n 1 "$dir/display.tmp")"
    rm -f "$dir/display.tmp"
    # The keeper is the session's first program: the wineserver it starts,
    # the boot and the desktop write to the log. The prefix is made first
    # when it does not exist yet (wine_run.sh).
    DISPLAY="$display" setsid "$here/wine_run.sh" "$prefix" "$keeper" \
      </dev/null >"$dir/keeper.out" 2>>"$dir/wine.log" &
    wait_for_line 1200 "$dir/keeper.out" "$!" || fail "the session did not start within 120 s"
    grep -q "^ready" "$dir/keeper.out" || fail "the session's keeper did not start"
    echo "$display" >"$dir/display"
    ;;
  *)
    echo "usage: wine_session.sh start|stop <session dir> <prefix dir> [<keeper.exe>]" >&2
    exit 2
    ;;
esac
