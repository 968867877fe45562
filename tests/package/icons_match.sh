#!/usr/bin/env bash
# The committed icons (packaging/icons) are what the artwork generator draws now: no hand edits,
# and no drawing change left uncommitted. Regenerate with: ombrexa-artwork --icons packaging/icons
# Usage: tests/package/icons_match.sh OMBREXA_ARTWORK COMMITTED_ICONS_FOLDER
set -euo pipefail
artwork=$1
committed=$2
drawn=$(mktemp -d)
trap 'rm -rf "$drawn"' EXIT
"$artwork" --icons "$drawn" >/dev/null
if ! diff -r "$committed" "$drawn" >"$drawn.diff" 2>&1; then
  echo "FAIL: the icons in $committed differ from what $artwork draws:" >&2
  cat "$drawn.diff" >&2
  rm -f "$drawn.diff"
  exit 1
fi
rm -f "$drawn.diff"
echo "the $(find "$committed" -type f | wc -l) committed icons are the generator's"
