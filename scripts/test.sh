#!/usr/bin/env bash
# Installs and builds what is missing, then runs the whole test suite:
# unit tests, the binary against real and misbehaving inspectors, and the
# GUI tests (each starts its own Xvfb); after the default suite, the same
# for the Windows build, cross-compiled and run under Wine.
#   scripts/test.sh          the default build, then the Windows build
#   scripts/test.sh asan     the same suite under AddressSanitizer + UBSan
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"
"$root/scripts/setup.sh" "$preset"
cd "$root"
ctest --preset "$preset" --output-on-failure
if [ "$preset" = default ]; then
  "$root/scripts/setup.sh" windows
  ctest --preset windows --output-on-failure
fi
