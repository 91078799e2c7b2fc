# Sourced by the scripts that run zig (scripts/test_cross.sh, scripts/wheels.sh): find_zig prints
# the path of the zig that requirements-zig.txt pins, installed with pip (from the project's
# .venv) into the user's cache, in a folder named by the version: once per machine, and at the
# same path for every checkout, since zig keys its own cache of each target's C and C++
# runtimes, which take minutes to build, by that path.
find_zig() {
  local pin dir staging
  pin=$(grep -m1 '^ziglang==' requirements-zig.txt)
  dir="${XDG_CACHE_HOME:-$HOME/.cache}/zelvix/${pin/==/-}"
  if [ ! -x "$dir/ziglang/zig" ]; then
    echo "zig: installing $pin into $dir" >&2
    mkdir -p "$(dirname "$dir")"
    # Into a folder of its own first, then renamed: a run beside this one sees all or nothing.
    staging=$(mktemp -d "$dir.XXXXXX")
    .venv/bin/python -m pip install -q --disable-pip-version-check --no-deps --target "$staging" "$pin" >&2
    mv -T "$staging" "$dir" 2>/dev/null || rm -rf "$staging"
  fi
  echo "$dir/ziglang/zig"
}
