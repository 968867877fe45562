#!/bin/sh
# Checks a Windows plug-in DLL as a user's machine would load it: it may import only DLLs that
# every Windows installation has (a runtime DLL from the cross compiler, libstdc++ or zlib, say,
# is missing there, and wine hides that by shipping some of them), and it must export the entry
# point under both names.
# Usage: scripts/check-imports.sh OBJDUMP FILE.dll
set -eu
objdump=$1
dll=$2
headers=$("$objdump" -p "$dll")

imports=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p')
if [ -z "$imports" ]; then
  echo "$dll: no import table found" >&2
  exit 1
fi
echo "imports: $(echo $imports)"
system='^(kernel32|user32|gdi32|gdiplus|msvcrt|ole32|oleaut32|shlwapi|shell32|advapi32|comctl32|comdlg32|uxtheme|winmm|version|msimg32|dwmapi|windowscodecs)\.dll$'
foreign=$(printf '%s\n' "$imports" | grep -viE "$system" || true)
if [ -n "$foreign" ]; then
  echo "$dll imports DLLs a Windows machine does not have: $(echo $foreign)" >&2
  exit 1
fi

# The export name table lists "[ n] name" lines; exactly our two names, nothing else.
exports=$(printf '%s\n' "$headers" |
  sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
expected=$(printf '%s\n' VSTPluginMain main | sort)
if [ "$exports" != "$expected" ]; then
  echo "$dll exports [$(echo $exports)], expected [$(echo $expected)]" >&2
  exit 1
fi
echo "exports: VSTPluginMain main"
