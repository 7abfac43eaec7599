#!/usr/bin/env bash
# Moves the upstream front-end's pins to another release of
# chrome-devtools-frontend, then rebuilds that front-end and runs its checks.
# Usage: scripts/update-frontend.sh [--pins-only] VERSION   (e.g. 1.0.1771501)
#
# devtools-protocol and esbuild move with it as
# inspector/tools/upstream_frontend/pins.mjs decides; npm rewrites the
# lockfile with the registry's SHA-512 of each. The pins change only once
# both files are written, so a version the registry lacks changes nothing.
# --pins-only stops there. UPSTREAM_PINS_DIR (the folder holding
# package.json) and UPSTREAM_BUILD_DIR (build/default) can be set.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
pins_only=false
if [ "${1:-}" = --pins-only ]; then pins_only=true; shift; fi
if [ $# -ne 1 ]; then
  echo "usage: scripts/update-frontend.sh [--pins-only] VERSION" >&2
  exit 2
fi
version="$1"
tools="$root/inspector/tools/upstream_frontend"
pins="${UPSTREAM_PINS_DIR:-$tools}"
build="${UPSTREAM_BUILD_DIR:-$root/build/default}"
say() { echo "update-frontend: $*" >&2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$pins/package.json" "$pins/package-lock.json" "$work/"
node "$tools/pins.mjs" "$work" "$version" >"$work/moved" || exit 1
if ! (cd "$work" && npm install --package-lock-only --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null); then
  say "npm could not write the lockfile for $(cat "$work/moved"); the pins are unchanged"
  exit 1
fi
if cmp -s "$work/package.json" "$pins/package.json" && cmp -s "$work/package-lock.json" "$pins/package-lock.json"; then
  say "the pins are already $(cat "$work/moved")"
else
  cp "$work/package.json" "$work/package-lock.json" "$pins/"
  say "pinned $(cat "$work/moved")"
fi
$pins_only && exit 0

if [ ! -f "$build/CMakeCache.txt" ]; then
  say "no build folder at $build: run scripts/setup.sh default, then this again"
  exit 1
fi
undo="git -C $root checkout -- ${pins#$root/}/package.json ${pins#$root/}/package-lock.json"
if ! cmake --build "$build" --target varnel_upstream_frontend; then
  say "the build or its check failed for $version (above); the pins stay moved, '$undo' puts them back"
  exit 1
fi
if ! ctest --test-dir "$build" -R '^upstream_frontend$' --output-on-failure; then
  say "the upstream front-end's tests failed for $version (above); the pins stay moved, '$undo' puts them back"
  exit 1
fi
say "$version is built and checked in $build/upstream_frontend/front_end"
