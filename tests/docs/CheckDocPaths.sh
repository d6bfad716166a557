#!/usr/bin/env bash
# Guides go stale quietly: this fails when a repository path that a guide
# names no longer exists, or when the data tool has a subcommand that its
# guide does not name.
#   CheckDocPaths.sh ROOT [--tool DATA_TOOL TOOL_GUIDE] GUIDE...
# Paths are the code spans that start with a folder of ROOT (not build/,
# which the build makes) or of ROOT/src (as `core/File.h`), and link targets
# (relative to their guide). Spans with a space or a <placeholder> are not
# paths.
set -uo pipefail

root=$1
shift
tool="" tool_guide=""
if [[ ${1:-} == --tool ]]; then
  tool=$2 tool_guide=$3
  shift 3
fi

failed=0
fail() {
  echo "$1"
  failed=1
}

exists() {  # exists PATH: a file or folder, or a pattern that matches one
  compgen -G "$1" >/dev/null
}

top_folders=" $(cd "$root" && find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name build -printf '%f ')"
src_folders=" $( [[ -d $root/src ]] && cd "$root/src" && find . -mindepth 1 -maxdepth 1 -type d -printf '%f ')"

for guide in "$@"; do
  if [[ ! -f $root/$guide ]]; then
    fail "$guide: the guide itself is missing"
    continue
  fi
  here=$(dirname "$root/$guide")
  while IFS= read -r match; do
    if [[ $match == \]\(* ]]; then
      target=${match#](}
      target=${target%)}
      target=${target%%#*}
      [[ -z $target || $target == *://* ]] && continue
      exists "$here/$target" || fail "$guide: the link target $target does not exist"
      continue
    fi
    path=${match//\`/}
    [[ $path == *' '* || $path == *'<'* || $path != */* ]] && continue
    first=${path%%/*}
    if [[ $top_folders == *" $first "* ]]; then
      exists "$root/${path%/}" || fail "$guide: $path does not exist"
    elif [[ $src_folders == *" $first "* ]]; then
      exists "$root/src/${path%/}" || fail "$guide: $path does not exist (in src/)"
    fi
  done < <(grep -oE '`[^`]+`|\]\([^)]+\)' "$root/$guide")
done

if [[ -n $tool ]]; then
  # The tool's help gives each subcommand as "  NAME  USAGE" on a line of
  # its own, the summary indented below it.
  while read -r name; do
    grep -qE "^\| \`$name[ \`]" "$root/$tool_guide" ||
      fail "$tool_guide: the subcommand $name is not in its table"
  done < <("$tool" help | grep -E '^  [a-z]' | awk '{print $1}')
fi

if ((failed)); then exit 1; fi
echo "the guides name only paths that exist"
