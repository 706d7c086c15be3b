#!/usr/bin/env bash
# Installs every build and test dependency from Debian packages. Safe to run again.
set -euo pipefail

packages=(
  build-essential g++ cmake pkg-config
  libboost1.74-dev libboost-system1.74-dev libboost-thread1.74-dev
  libboost-date-time1.74-dev libboost-filesystem1.74-dev libboost-regex1.74-dev
  libpugixml-dev libcjson-dev libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 curl openssl
  # The fuzz targets (build-fuzz/): libFuzzer and the sanitizers come with clang.
  clang libclang-rt-14-dev
  # The port-mapping test's gateway: the daemon alone (no service is started), in
  # network namespaces the test makes.
  iproute2 nftables miniupnpd-nftables
  # The dashboard's browser test: the system's browser, driven from Node.
  chromium nodejs
)
# npm comes with some Node builds and as its own package with Debian's.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
