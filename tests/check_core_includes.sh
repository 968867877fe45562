#!/bin/sh
# The core knows no plug-in format and no GUI: no file in it may include the VST layer, the GUI
# kit, the editor or the shell. Prints every offending line and fails when there is one.
core="$1"
if [ ! -d "$core" ]; then
  echo "check_core_includes: no folder $core" >&2
  exit 2
fi
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](vst|gui|editor|shell)/' "$core")
if [ -n "$found" ]; then
  echo "$found"
  exit 1
fi
# The check itself must see the core's includes, or it proves nothing.
grep -rqE '^#include "engine/' "$core" || { echo "check_core_includes: no includes seen" >&2; exit 2; }
exit 0
