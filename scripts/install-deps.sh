#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when any is
# missing. Safe to run again: it does nothing when everything is present.
set -euo pipefail

packages=(
  cmake g++ make pkg-config clang clang-format
  libthrift-dev thrift-compiler libboost-dev
  libcurl4-openssl-dev libssl-dev libproxy-dev
  libpugixml-dev libcpp-httplib-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth openssl binutils ca-certificates
  python3 libjpeg-turbo-progs chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing Debian packages: ${missing[*]}" >&2
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
