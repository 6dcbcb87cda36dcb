#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test the project (only what is missing).
set -euo pipefail
pkgs=(
  cmake
  g++
  make
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libtomlplusplus-dev
  libcli11-dev
  nlohmann-json3-dev
  python3-crcmod
  libssl-dev
  libfec-dev
  zlib1g-dev
  mtd-utils
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
