#!/usr/bin/env bash
# The portable archive as a user of another distribution meets it: unpacked into a fresh
# folder, far from any build, its programs and plug-ins ask the dynamic loader only for
# libraries every Linux desktop has, carry no search path into a build folder, and its
# ombrexa-render plays its plug-in into a WAV file that holds sound.
# Usage: tests/package/portable_test.sh ARCHIVE VERSION
set -euo pipefail
archive=$(readlink -f "$1")
version=$2
here=$(cd "$(dirname "$0")" && pwd)

fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
# shellcheck source=tests/package/common.sh
source "$here/common.sh"

tar -C "$fresh" -xf "$archive"
top="$fresh/ombrexa-i-$version-linux-x86_64"
[[ -d "$top" ]] || { echo "FAIL: the archive has no folder ombrexa-i-$version-linux-x86_64" >&2; exit 1; }
for file in bin/ombrexa-render lib/vst/OmbrexaI.so share/doc/ombrexa-i/README.md \
            share/doc/ombrexa-i/CHANGELOG.md share/man/man1/ombrexa-render.1.gz; do
  [[ -s "$top/$file" ]] || fail "the archive has no $file"
done

# libc, libm and the loader; X11 with the xcb and Xext it brings; cairo. libpng16 is allowed
# because cairo itself needs it (checked below), so that it is present wherever cairo is.
allowed='^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|libX11\.so\.6|libxcb\.so\.1|libXext\.so\.6|libcairo\.so\.2|libpng16\.so\.16)$'
cairo=$(ldconfig -p | sed -n 's/^[[:space:]]*libcairo\.so\.2 (libc6,x86-64) => //p' | head -1)
if [[ -z "$cairo" ]] || ! readelf -d "$cairo" | grep -q 'NEEDED.*\[libpng16\.so\.16\]'; then
  fail "this machine's cairo does not need libpng16, so the plug-in may not either"
fi
elves=0
while IFS= read -r -d '' file; do
  readelf -h "$file" >/dev/null 2>&1 || continue
  elves=$((elves + 1))
  dynamic=$(readelf -d "$file")
  while read -r library; do
    [[ "$library" =~ $allowed ]] || fail "${file#"$top"/} needs $library"
  done < <(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
  if grep -qE '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then
    fail "${file#"$top"/} carries a library search path: $(grep -E 'RPATH|RUNPATH' <<<"$dynamic")"
  fi
done < <(find "$top" -type f -print0)
((elves >= 2)) || fail "only $elves programs or plug-ins found in the archive"

# Run from the fresh folder with a bare environment: nothing of the build's is reachable.
bare=(env -i PATH=/usr/bin:/bin HOME="$fresh/home" XDG_CONFIG_HOME="$fresh/home/.config")
mkdir -p "$fresh/home"
shown=$(cd "$fresh" && "${bare[@]}" "$top/bin/ombrexa-render" --version) || fail "ombrexa-render --version failed"
[[ "$shown" == "ombrexa-render $version" ]] || fail "ombrexa-render --version printed \"$shown\""
if (cd "$fresh" && "${bare[@]}" "$top/bin/ombrexa-render" "$top/lib/vst/OmbrexaI.so" --seed 7 \
      --length 3 -o "$fresh/render.wav" >"$fresh/render.log" 2>&1); then
  python3 "$here/check_wav.py" "$fresh/render.wav" --channels 2 --rate 48000 --frames 144000 ||
    fail "the archive's render is not the WAV file it should be"
else
  fail "the archive's ombrexa-render could not render its plug-in: $(cat "$fresh/render.log")"
fi

if ((failures)); then
  echo "$failures failures in the portable archive $archive" >&2
  exit 1
fi
echo "portable archive: $elves programs and plug-ins need only common libraries; its render holds sound"
