#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when any is
# missing. Safe to run again: it does nothing when everything is present.
#
#   scripts/install-deps.sh             the Linux build and its tests
#   scripts/install-deps.sh --windows   also the Windows build: the MinGW-w64
#                                       cross compilers and Wine (64- and
#                                       32-bit, which needs the i386 packages)
set -euo pipefail

windows=false
for arg in "$@"; do
  case "$arg" in
    --windows) windows=true ;;
    *) echo "usage: $0 [--windows]" >&2; exit 2 ;;
  esac
done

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
if $windows; then
  # dpkg-dev unpacks the Debian source packages the Windows build compiles
  # (Thrift, pugixml); googletest is the source of GoogleTest.
  packages+=(
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64
    wine wine64 wine32:i386 dpkg-dev googletest
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
# The 32-bit Wine needs the i386 architecture before its packages can be
# found.
if $windows && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi

echo "Installing Debian packages: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Other installs may run at the same time; wait for their lock.
$sudo apt-get -o DPkg::Lock::Timeout=600 update -q
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
