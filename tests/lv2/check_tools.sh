#!/usr/bin/env bash
# Debian's LV2 tools over the built bundle: lv2ls lists the plug-in and lv2info describes it,
# neither with a word on stderr, and sord_validate finds no error in the bundle's Turtle files
# against the LV2 schemas lv2-dev installs.
# Usage: check_tools.sh FOLDER_HOLDING_THE_BUNDLE PLUGIN_URI
set -euo pipefail
# lilv takes only absolute folders (a relative one crashes lv2ls).
folder=$(realpath "$1")
uri=$2
bundle=$folder/OmbrexaI.lv2
system=/usr/lib/lv2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Only our folder and the system's bundles, never a user's ~/.lv2, and not the system's own
# copy of this plug-in (the Debian package installs one), which lilv would report as a
# duplicate of the bundle under test.
mkdir "$scratch/system"
for found in "$system"/*.lv2; do
  [[ "$(basename "$found")" == "$(basename "$bundle")" ]] || ln -s "$found" "$scratch/system/"
done
export LV2_PATH=$folder:$scratch/system
failed=0

lv2ls >"$scratch/ls.out" 2>"$scratch/ls.err"
if ! grep -qx "$uri" "$scratch/ls.out"; then
  echo "lv2ls does not list $uri" >&2
  failed=1
fi
if [[ -s "$scratch/ls.err" ]]; then
  echo "lv2ls said on stderr:" >&2
  cat "$scratch/ls.err" >&2
  failed=1
fi

lv2info "$uri" >"$scratch/info.out" 2>"$scratch/info.err"
if [[ -s "$scratch/info.err" ]]; then
  echo "lv2info said on stderr:" >&2
  cat "$scratch/info.err" >&2
  failed=1
fi
for expected in "Name:              Ombrexa I" "Class:             Instrument Plugin" \
                "Required Features: http://lv2plug.in/ns/ext/urid#map"; do
  if ! grep -qF "$expected" "$scratch/info.out"; then
    echo "lv2info lacks: $expected" >&2
    failed=1
  fi
done

schemas=("$scratch"/system/*.lv2/*.ttl)
if ! sord_validate "${schemas[@]}" "$bundle"/*.ttl >"$scratch/validate.out" 2>&1; then
  echo "sord_validate failed:" >&2
  cat "$scratch/validate.out" >&2
  failed=1
fi
summary=$(tail -n 1 "$scratch/validate.out")
if [[ "$summary" != "Found 0 errors among"* ]] || grep -qi "warning" "$scratch/validate.out"; then
  echo "sord_validate: $summary" >&2
  grep -i -B2 -A4 "error\|warning" "$scratch/validate.out" | head -40 >&2
  failed=1
fi

[[ $failed -eq 0 ]] || exit 1
echo "lv2ls, lv2info: $uri, no warning; sord_validate: $summary"
