#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12, as root or with
# sudo), then configures and builds the given CMake preset.
# Usage: scripts/setup.sh [preset]   (default: "default")
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-default}"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
while read -r pkg; do
  case "$pkg" in ''|'#'*) continue ;; esac
  # Lines marked "windows:" serve only the Windows cross build.
  case "$pkg" in
    windows:*) [ "$preset" = windows ] || continue; pkg="${pkg#windows:}"; pkg="${pkg# }" ;;
  esac
  status="$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"
  [ "$status" = "install ok installed" ] || missing+=("$pkg")
done < "$root/scripts/packages.txt"
# Node.js may come from elsewhere than Debian; only install it when absent.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
