#!/usr/bin/env bash
# Installs and builds what is missing, then runs the whole test suite:
# unit tests, the binary against real and misbehaving inspectors, and the
# GUI tests (each starts its own Xvfb).
#   scripts/test.sh          the default build
#   scripts/test.sh asan     the same suite under AddressSanitizer + UBSan
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"
"$root/scripts/setup.sh" "$preset"
cd "$root"
ctest --preset "$preset" --output-on-failure
