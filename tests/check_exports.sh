#!/usr/bin/env bash
# The plug-in exports its entry point under its two names and nothing else of ours.
set -euo pipefail
plugin=$1
symbols=$(nm -D --defined-only "$plugin" | awk '{print $3}' | sort)
expected=$(printf '%s\n' VSTPluginMain main | sort)
if [[ "$symbols" != "$expected" ]]; then
  echo "unexpected exported symbols in $plugin:" >&2
  diff <(echo "$expected") <(echo "$symbols") >&2 || true
  exit 1
fi
echo "exports: VSTPluginMain main"
