#!/usr/bin/env bash
# Builds what is missing, then runs the viewer.
#   scripts/run.sh                       opens the viewer on a demo script under node --inspect
#   scripts/run.sh ADDRESS [--print-url] runs the viewer on an inspector you started
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" default >&2
viewer="$root/build/default/varnel_inspector"

if [ $# -gt 0 ]; then
  exec "$viewer" "$@"
fi

log="$(mktemp)"
node --inspect=127.0.0.1:0 "$root/scripts/demo.js" 2>"$log" &
demo=$!
trap 'kill $demo 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 100); do
  address="$(grep -o 'ws://[^/]*' "$log" | head -1 | cut -c6-)" || true
  [ -n "${address:-}" ] && break
  sleep 0.05
done
[ -n "${address:-}" ] || { cat "$log" >&2; echo "run: the demo script did not start its inspector" >&2; exit 1; }
echo "run: demo script (pid $demo) listening on $address" >&2
"$viewer" "$address"
