#!/bin/sh
# Runs a Windows program of the cross build under Wine with the build's own
# prefix (created once, on first use) and Wine's own messages off.
#   wine_run.sh <prefix dir> <program.exe> [args...]
# The program joins the prefix's running Wine session when there is one: the
# test suite starts one for all its programs (wine_session.sh), so that Wine's
# helper processes are not started here, with this program's standard error.
set -eu
prefix="$1"
shift
wine64="$(command -v wine64 || true)"
wineserver="$(command -v wineserver || true)"
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
[ -n "$wine64" ] || wine64=/usr/lib/wine/wine64
export WINEPREFIX="$prefix"
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer prompts when the prefix is made, and no
# debugger for a program that crashes: it ends at once with its exception
# code instead of waiting in winedbg.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}"
if [ ! -f "$prefix/.varnel-ready" ]; then
  mkdir -p "$prefix"
  # Tests may start in parallel: one of them makes the prefix, the others wait.
  (
    flock 9
    if [ ! -f "$prefix/.varnel-ready" ]; then
      # Made without a display: a prefix booted on the suite's display the
      # moment before its session starts gave that session no graphics
      # driver (every window failed with "Invalid window handle").
      env -u DISPLAY "$wine64" wineboot -i >/dev/null 2>&1
      "$wineserver" -w
      touch "$prefix/.varnel-ready"
    fi
  ) 9>"$prefix.lock"
fi
exec "$wine64" "$@"
