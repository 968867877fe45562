#!/bin/sh
# Makes (once) and starts a wine prefix for running the Windows tests unattended:
# no crash dialog (with a display it would wait for a click forever), wine's null graphics
# driver when there is no display (windows, GDI+ and reading pixels back still work), wine's
# own fonts where GDI finds them, and one wineserver kept running for the tests that follow.
# Usage: tests/windows/wine-prefix.sh PREFIX      End with: WINEPREFIX=PREFIX wineserver -k
set -eu
export WINEPREFIX="$1"
export WINEDEBUG=-all
# No .NET or Gecko installers: nothing here needs them and they would ask for downloads.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# A server left from an earlier run of this prefix would outlive the wait below by minutes.
wineserver -k >/dev/null 2>&1 || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init </dev/null >/dev/null 2>&1 || true
fi
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
  </dev/null >/dev/null 2>&1
if [ -z "${DISPLAY:-}" ]; then
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /t REG_SZ /d null /f \
    </dev/null >/dev/null 2>&1
fi
# The editor asks for "Arial", which Windows has; here its metric twin from fonts-liberation.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ /d 'Liberation Sans' \
  /f </dev/null >/dev/null 2>&1
# Debian's wine keeps its fonts outside the prefix, where GDI does not look.
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
# Everything wine started so far ends, with the registry written: the desktop process that
# wineboot started chose its graphics driver before the setting above.
wineserver -w
# A server that outlives each test, with no hold on this script's output: otherwise every test
# waits about two seconds for the server it started to exit, and ctest waits for whoever still
# holds the output pipe. It ends by itself a while after the last wine process (or wineserver -k).
wineserver -p"${OMBREXA_WINESERVER_PERSIST:-120}" </dev/null >/dev/null 2>&1
wine cmd /c exit 0 </dev/null >/dev/null 2>&1
echo "wine prefix ready: $WINEPREFIX"
