# Sourced by the scripts that write into a folder they are given: a script clears only a folder it
# made itself. own_folder SCRIPT DIR MARK: DIR made when missing and marked with MARK (a file in it
# naming the script); an empty folder is taken and marked; a folder that carries MARK written by
# SCRIPT is the script's own from an earlier run; anything else (a link, a file, a folder of the
# user's: the checkout, its parent, the home) is refused by name and nothing in it is touched.
# NAMES... (optional): the entries the script writes there; a folder that holds only those is an
# earlier version's output (before the mark) and is taken too.
# Returns 0 when DIR is the script's own (afterwards it carries MARK), else prints why and returns 1.
own_folder() {
  local script=$1 dir=$2 mark=$3
  shift 3
  local says="made by $script; it clears what it wrote here on its next run"
  if [ -L "$dir" ]; then
    echo "$script: $dir is a link; the output goes only into a folder of its own" >&2
    return 1
  fi
  if [ -e "$dir" ] && [ ! -d "$dir" ]; then
    echo "$script: $dir is not a folder; nothing is written there" >&2
    return 1
  fi
  # A folder whose entries cannot be listed is never taken for an empty one.
  if [ -d "$dir" ] && ! ls -A "$dir" >/dev/null 2>&1; then
    echo "$script: $dir cannot be listed, so what is in it cannot be told; nothing is written there" >&2
    return 1
  fi
  if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    if [ -f "$dir/$mark" ] && [ ! -L "$dir/$mark" ] && [ "$(head -c 200 "$dir/$mark")" = "$says" ]; then
      return 0
    fi
    local entry own=$#
    for entry in "$dir"/* "$dir"/.[!.]* "$dir"/..?*; do
      [ -e "$entry" ] || [ -L "$entry" ] || continue
      case " $* " in *" ${entry##*/} "*) [ -L "$entry" ] && own=0 ;; *) own=0 ;; esac
    done
    if [ "$own" -eq 0 ]; then
      echo "$script: $dir is not empty and was not made by $script (no $mark in it); nothing in it is" \
        "removed: give a new or an empty folder" >&2
      return 1
    fi
  fi
  mkdir -p "$dir" && printf '%s' "$says" >"$dir/$mark"
}

# build_folder SCRIPT DIR: DIR may take a build when missing, empty or a CMake build folder already
# (its CMakeCache.txt); a folder of the user's (the checkout, the home) is refused by name.
build_folder() {
  local script=$1 dir=$2
  if [ -d "$dir" ] && ! ls -A "$dir" >/dev/null 2>&1; then
    echo "$script: $dir cannot be listed; nothing is built or removed there" >&2
    return 1
  fi
  if [ -e "$dir" ] && { [ ! -d "$dir" ] || { [ -n "$(ls -A "$dir")" ] && [ ! -f "$dir/CMakeCache.txt" ]; }; }; then
    echo "$script: $dir is not a build folder (no CMakeCache.txt in it) and is not empty; nothing is" \
      "built or removed there: give a new or an empty folder" >&2
    return 1
  fi
}
