#!/usr/bin/env bash
# The Debian package on this machine: `dpkg -i` installs it; Ardour, with no VST path set,
# finds the plug-in where the package put it; `lv2ls` lists its LV2 bundle and `ombrexa
# --version` runs, when the package has them; `dpkg -r` then leaves none of its files or
# folders behind. The package is removed again however the test ends, and the test refuses
# to start when ombrexa-i is installed already (it would remove the user's copy).
# Needs root (dpkg); without it the test says it is skipped and changes nothing.
# Usage: tests/package/deb_test.sh PACKAGE.deb VERSION
set -euo pipefail
deb=$(readlink -f "$1")
version=$2
here=$(cd "$(dirname "$0")" && pwd)
package=ombrexa-i

if [[ $(id -u) -ne 0 ]]; then
  echo "SKIPPED: installing $deb needs root"
  exit 0
fi
# The package is installed system-wide, so two runs of this test on one machine (two checkouts
# checked at once) would install and remove each other's copy: each run holds this lock from
# before it looks at dpkg until it exits, the next one waiting for it.
lock_dir=/run/lock
[[ -d $lock_dir && -w $lock_dir ]] || lock_dir=/tmp
exec {lock_fd}>"$lock_dir/$package-package-test.lock"
if ! flock -w 1200 "$lock_fd"; then
  echo "FAIL: another run of this test held $lock_dir/$package-package-test.lock for 20 minutes" >&2
  exit 1
fi
status() { dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true; }
installed() { [[ "$(status)" == *" installed" ]]; }
# Known to dpkg in any state but "not-installed": half installed, or its configuration kept.
known() { [[ -n "$(status)" && "$(status)" != *not-installed ]]; }
if known; then
  echo "FAIL: $package is on this machine already ($(status)); remove it first" >&2
  exit 1
fi

# dpkg refuses to run while another dpkg or apt holds its lock (another program installing
# packages): wait for it, at most five minutes, rather than fail by chance.
run_dpkg() {
  local log deadline=$((SECONDS + 300))
  while true; do
    if log=$(dpkg "$@" 2>&1); then
      printf '%s\n' "$log"
      return 0
    fi
    if grep -q "lock" <<<"$log" && ((SECONDS < deadline)); then
      sleep 2
      continue
    fi
    printf '%s\n' "$log" >&2
    return 1
  done
}

work=$(mktemp -d)
cleanup() {
  if known; then
    run_dpkg --purge "$package" >/dev/null || echo "FAIL: could not remove $package again" >&2
  fi
  rm -rf "$work"
}
# Interrupted or stopped too (common.sh), the test removes the package on its way out.
trap cleanup EXIT
# shellcheck source=tests/package/common.sh
source "$here/common.sh"

# The package's own paths, and which of them were on the machine before (/usr/bin, say).
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$' | sort >"$work/paths"
while read -r path; do [[ -e "$path" ]] && echo "$path"; done <"$work/paths" >"$work/before"
{ env -u LV2_PATH lv2ls 2>/dev/null || true; } | sort >"$work/lv2-before"

run_dpkg -i "$deb" >/dev/null || { echo "FAIL: dpkg -i $deb" >&2; exit 1; }
installed || fail "dpkg -i left $package $(status)"

# Ardour's scanner indexes the installed file as Ardour's own scan would; headless Ardour
# then lists what its VST search path holds. No LXVST_PATH or VST_PATH: its default path.
plugins=$(grep -E '\.so$' "$work/paths" | grep '/vst/' || true)
[[ -n "$plugins" ]] || fail "the package has no VST plug-in in a vst folder"
home="$work/home"
mkdir -p "$home/.config"
ardour_env=(env -u LXVST_PATH -u VST_PATH -u DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config"
            XDG_CACHE_HOME="$home/.cache")
for plugin in $plugins; do
  "${ardour_env[@]}" LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -f -q "$plugin" ||
    fail "Ardour's scanner refused $plugin"
done
"${ardour_env[@]}" PKG_SESSION_DIR="$work/session" timeout 120 ardour7-lua "$here/list_lxvst.lua" \
  >"$work/ardour.log" 2>&1 || fail "Ardour could not list its plug-ins: $(tail -5 "$work/ardour.log")"
for plugin in $plugins; do
  grep -q "^LXVST $plugin Ombrexa I v" "$work/ardour.log" ||
    fail "Ardour does not find $plugin: $(grep '^LXVST' "$work/ardour.log" || echo 'no LXVST plug-in listed')"
done

shown=$(ombrexa-render --version) || fail "ombrexa-render --version failed"
[[ "$shown" == "ombrexa-render $version" ]] || fail "ombrexa-render --version printed \"$shown\""
if grep -qx /usr/bin/ombrexa "$work/paths"; then
  shown=$(ombrexa --version) || fail "ombrexa --version failed"
  [[ "$shown" == "ombrexa $version" ]] || fail "ombrexa --version printed \"$shown\""
else
  echo "the package has no standalone application yet"
fi
if grep -q '\.lv2$' "$work/paths"; then
  env -u LV2_PATH lv2ls 2>/dev/null | sort >"$work/lv2-after" || fail "lv2ls failed"
  comm -13 "$work/lv2-before" "$work/lv2-after" | grep -q . ||
    fail "lv2ls lists nothing new with the package's LV2 bundle installed"
else
  echo "the package has no LV2 bundle yet"
fi

run_dpkg -r "$package" >/dev/null || fail "dpkg -r $package"
while read -r path; do [[ -e "$path" ]] && echo "$path"; done <"$work/paths" >"$work/after"
# A folder the package made may have been taken up meanwhile by another package installed on
# this machine (/usr/lib/vst by another plug-in, say): it is that package's now, not left over.
left=$(comm -13 "$work/before" "$work/after" | while read -r path; do
  dpkg-query -S "$path" >/dev/null 2>&1 || echo "$path"
done)
[[ -z "$left" ]] || fail "dpkg -r left behind: $left"
gone=$(comm -23 "$work/before" "$work/after")
[[ -z "$gone" ]] || fail "dpkg -r took away what was there before: $gone"
known && fail "dpkg still knows $package: $(status)"

if ((failures)); then
  echo "$failures failures in the Debian package $deb" >&2
  exit 1
fi
echo "Debian package: installed, found by Ardour in $(dirname $plugins), removed without a trace"
