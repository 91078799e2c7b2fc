#!/usr/bin/env bash
# What building and checking the documentation needs, on top of scripts/setup.sh: the pinned
# documentation packages in .venv (requirements-docs.txt), Debian's KaTeX with node to run it
# (docs/_ext/katex_math.py typesets the formulas as the site is built), and Debian's chromium,
# which tests/docs/test_site.py drives headless to look at the built site.  Safe to run again:
# apt is called only when a package is missing, pip only changes what differs from the pins.
#
#   scripts/docs_setup.sh            all of it
#   scripts/docs_setup.sh browser    chromium only (what the site test asks for when it is missing)
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-all}
case "$what" in
  all | browser) ;;
  *) echo "usage: $0 [browser]" >&2; exit 2 ;;
esac

missing=()
# chromium for the site test; DejaVu so that headless pages render text in a known font.
packages=(chromium fonts-dejavu-core)
# KaTeX (its script, stylesheet and fonts) for the build, and node to run it where the
# machine has none of its own.
[ "$what" = browser ] || packages+=(libjs-katex fonts-katex)
[ "$what" = browser ] || command -v node >/dev/null 2>&1 || packages+=(nodejs)
for pkg in "${packages[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "docs-setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
[ "$what" = browser ] && exit 0

if [ ! -x .venv/bin/python ]; then
  echo "docs-setup: no .venv yet; run scripts/setup.sh (make setup) first" >&2
  exit 1
fi
.venv/bin/python -m pip install -q --disable-pip-version-check -r requirements-docs.txt
