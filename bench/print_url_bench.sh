#!/usr/bin/env bash
# How long `varnel_inspector --print-url` takes against a live node inspector,
# next to `curl -s http://ADDRESS/json` against the same inspector.
# Prints both medians and their ratio (goal: at most 0.35).
#   bench/print_url_bench.sh [runs]     (default 300; builds the default preset first)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-300}"
"$root/scripts/setup.sh" default >/dev/null
for tool in hyperfine curl; do
  command -v "$tool" >/dev/null || { apt-get install -y -q "$tool" >/dev/null || sudo apt-get install -y -q "$tool" >/dev/null; }
done

out="$(mktemp -d)"
node --inspect=127.0.0.1:0 -e 'setInterval(() => {}, 1000)' 2>"$out/node.log" &
inspector=$!
trap 'kill $inspector 2>/dev/null; rm -rf "$out"' EXIT
for _ in $(seq 100); do
  address="$(grep -o 'ws://[^/]*' "$out/node.log" | head -1 | cut -c6-)" || true
  [ -n "${address:-}" ] && break
  sleep 0.05
done

viewer="$root/build/default/varnel_inspector"
hyperfine -N --warmup 20 --runs "$runs" --export-json "$out/times.json" \
  "$viewer --print-url $address" "curl -s http://$address/json" >/dev/null
node -e '
  const r = require(process.argv[1]).results;
  const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)] * 1000; };
  const [viewer, curl] = r.map((x) => median(x.times));
  console.log(`varnel_inspector --print-url  median ${viewer.toFixed(2)} ms (${r[0].times.length} runs)`);
  console.log(`curl -s /json                 median ${curl.toFixed(2)} ms (${r[1].times.length} runs)`);
  console.log(`ratio                         ${(viewer / curl).toFixed(3)} (goal <= 0.35)`);
' "$out/times.json"
