#!/usr/bin/env bash
# pip alone builds and installs zelvix on a bare Debian 12: a debootstrap chroot with nothing
# but g++, Python 3.11 with its headers and venv (python3-dev, python3-venv) and the
# certificate authorities; no cmake, no ninja, no Eigen.  The sdist of dist/ (scripts/wheels.sh)
# is unpacked there and `pip install .` run in it, which fetches the build requirements from the
# package index (scikit-build-core, pybind11, Eigen's headers in cmeel-eigen, and cmake and
# ninja, which scikit-build-core adds when the system has none); then the installed package
# computes a sample and the command answers.  The chroot is made afresh in a temporary folder
# and removed at the end.
#
#   scripts/test_pip_alone.sh
set -euo pipefail
# debootstrap, mount and chroot need root.
[ "$(id -u)" -eq 0 ] || exec sudo bash "$0" "$@"
cd "$(dirname "$0")/.."

sdist=$(ls dist/zelvix-*.tar.gz 2>/dev/null) || { echo "pip-alone: no sdist in dist/ (make wheels)" >&2; exit 1; }
if ! command -v debootstrap >/dev/null; then
  echo "pip-alone: installing debootstrap"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
fi

start=$SECONDS
root=$(mktemp -d "${TMPDIR:-/tmp}/zelvix-debian.XXXXXX")
# /proc is mounted for the build; it is unmounted before the folder goes, and the removal
# stays on the folder's own file system.
trap 'umount "$root/proc" 2>/dev/null || true; rm -rf --one-file-system "$root"' EXIT
echo "pip-alone: Debian 12 with g++, python3-dev and python3-venv in $root"
debootstrap --variant=minbase --include=g++,python3-dev,python3-venv,ca-certificates bookworm "$root" \
  http://deb.debian.org/debian >"$root.log" 2>&1 || { cat "$root.log" >&2; rm -f "$root.log"; exit 1; }
rm -f "$root.log"
mount -t proc proc "$root/proc"
# The name server and the certificate authorities of this machine, which may reach the index
# through a cache or proxy of its own.
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/host-ca-certificates.crt"
mkdir -p "$root/src"
tar -xzf "$sdist" -C "$root/src" --strip-components=1

# A clean environment: nothing of this machine's PATH, pip settings or build tools.
in_chroot() {
  chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 \
    PIP_CERT=/etc/ssl/certs/host-ca-certificates.crt PIP_DISABLE_PIP_VERSION_CHECK=1 sh -ec "$1"
}
if in_chroot 'command -v cmake || command -v ninja || dpkg -s libeigen3-dev || test -e /usr/include/eigen3' >/dev/null 2>&1; then
  echo "pip-alone: the chroot has cmake, ninja or Eigen" >&2
  exit 1
fi
built=$SECONDS

echo "pip-alone: python3 -m venv /venv && cd /src && /venv/bin/pip install ."
in_chroot 'python3 -m venv /venv && cd /src && /venv/bin/pip install -q .'
echo "pip-alone: the installed package"
in_chroot 'cd / && /venv/bin/python -c "import zelvix; r = zelvix.model(zelvix.minerals.quartz, zelvix.fluids.brine, 0.2, zelvix.scenario(1), frequency=50.0); print(f\"zelvix {zelvix.__version__}: vp = {r.vp:.1f} m/s\")" && /venv/bin/zelvix --version'
echo "pip-alone: chroot $((built - start)) s, pip install and check $((SECONDS - built)) s"
