#!/usr/bin/env bash
# Installs what building and running (and, with --test, testing) need on Debian 12, only when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

build_packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-declarative-dev qt6-webengine-dev qt6-webchannel-dev
  libqt6webenginecore6-bin libbrotli-dev libgl-dev libboost-dev libpqxx-dev libsodium-dev libgmime-3.0-dev nlohmann-json3-dev)
# Stand-ins with the same metrics for the Windows fonts the font list names: Liberation for Arial,
# Times New Roman and Courier New. The others (Segoe UI, Tahoma, Verdana, Consolas, ...) have no
# metric twin in Debian and fall back along their stacks to the served fonts.
font_packages=(fonts-liberation2)
# ./run.sh runs the local cloud backend's database (and as root lets the postgres account reach it);
# the backend tests start their own PostgreSQL cluster.
run_packages=(postgresql acl)
test_packages=(libgtest-dev chromium xvfb openbox xdotool x11-utils xauth fonts-dejavu-core openssl xdg-utils)

wanted=("${build_packages[@]}" "${font_packages[@]}" "${run_packages[@]}")
[[ "${1:-}" == "--test" ]] && wanted+=("${test_packages[@]}")
command -v node >/dev/null 2>&1 || wanted+=(nodejs)
command -v npm >/dev/null 2>&1 || wanted+=(npm)

missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=()
  [[ $EUID -ne 0 ]] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's libraries and fonts come from the npm registry, pinned by package-lock.json.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  echo "Installing npm packages"
  npm ci --no-audit --no-fund --loglevel=error
fi
