# Sourced by the scripts that need CPython 3.11, 3.12 and 3.13: find_python 3.X prints the path
# of an interpreter of that version (python3.X on the PATH, under ~/.pyenv/versions, or in
# /usr/bin), or fails.
find_python() {
  local minor=$1 candidate
  for candidate in "python$minor" "$HOME"/.pyenv/versions/"$minor".*/bin/"python$minor" "/usr/bin/python$minor"; do
    # pyenv's shims exist for every version but run only the selected ones: ask each.
    if command -v "$candidate" >/dev/null 2>&1 &&
       "$candidate" -c "import sys; sys.exit(f'{sys.version_info[0]}.{sys.version_info[1]}' != '$minor')" 2>/dev/null; then
      command -v "$candidate"
      return 0
    fi
  done
  return 1
}

# The versions the wheels are built for and tested on.
PYTHON_VERSIONS=(3.11 3.12 3.13)
