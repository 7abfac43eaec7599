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

# Deno, the suite's second inspector, from npm: the version and integrity are
# pinned in scripts/test-tools/package-lock.json and checked by npm ci. The
# package's install script only copies the binary that its platform package
# already holds, so no script is run and build/tools/bin/deno points at that
# binary. The Windows suite does not use it.
install_deno() {
  local tools="$root/build/tools" lock="$root/scripts/test-tools/package-lock.json" arch
  case "$(uname -m)" in
    x86_64) arch=x64 ;;
    aarch64) arch=arm64 ;;
    *) echo "setup: npm has no Deno for $(uname -m); the Deno tests stay disabled" >&2; return ;;
  esac
  local deno="$tools/node_modules/@deno/linux-$arch-glibc/deno"
  if ! [ -x "$deno" ] || ! cmp -s "$lock" "$tools/package-lock.json"; then
    echo "setup: installing Deno from npm into $tools"
    rm -rf "$tools"
    mkdir -p "$tools"
    cp "$root/scripts/test-tools/package.json" "$lock" "$tools/"
    npm ci --prefix "$tools" --ignore-scripts --no-audit --no-fund --loglevel=error
    # npm leaves out an optional package that fails its integrity check
    # instead of failing, so its absence is the error.
    [ -x "$deno" ] || { echo "setup: npm did not install $deno" >&2; exit 1; }
  fi
  mkdir -p "$tools/bin"
  ln -sfn "../node_modules/@deno/linux-$arch-glibc/deno" "$tools/bin/deno"
}
[ "$preset" = windows ] || install_deno

cd "$root"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
