#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# Runs apt-get only if something is missing, as root or through sudo.
set -eu

PACKAGES="cmake make g++ pkg-config libcfitsio-dev libglib2.0-dev zlib1g-dev libbz2-dev \
swig python3-dev libgtest-dev python3-astropy python3-numpy python3-pytest \
pybind11-dev fitsverify clang libclang-rt-14-dev python3-pandas"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
    || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
if [ "$(id -u)" = 0 ]; then
  SUDO=""
elif command -v sudo >/dev/null 2>&1; then
  SUDO="sudo"
else
  echo "error: missing packages:$missing (run as root, or install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
# shellcheck disable=SC2086
$SUDO apt-get install -y $missing
