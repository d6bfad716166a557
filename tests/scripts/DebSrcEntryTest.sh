#!/usr/bin/env bash
# scripts/deb-src-entry against fake apt folders: each folder's deb sources
# become deb-src entries exactly as in its "expected" file; a folder that
# names no package source fails with a message saying so.
#   DebSrcEntryTest.sh SCRIPT
set -uo pipefail

script="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
failed=0

for folder in one-line paragraphs; do
  if ! out="$(VELVANE_APT_DIR="$here/apt/$folder" "$script")"; then
    echo "FAIL $folder: the script failed"
    failed=1
  elif ! diff <(printf '%s\n' "$out") "$here/apt/$folder/expected"; then
    echo "FAIL $folder: the entries differ from $folder/expected (diff above)"
    failed=1
  fi
done

if out="$(VELVANE_APT_DIR="$here/apt/none" "$script" 2>&1)"; then
  echo "FAIL none: succeeded without a package source: $out"
  failed=1
elif [[ "$out" != *"apt names no package source in $here/apt/none"* ]]; then
  echo "FAIL none: unclear message: $out"
  failed=1
fi

exit "$failed"
