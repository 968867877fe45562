#!/bin/sh
# The Linux and the Windows plug-in, built from the same sources, against each other:
# - the fixed render gives the same samples through both (plugin_probe compare, tolerance below);
# - a chunk saved by either restores exactly in the other: the other saves back the same bytes
#   and reports the same program, parameter bits and texts as a restore on the saving side.
# Usage: compare_builds.sh LINUX_PROBE LINUX_PLUGIN WINE WINDOWS_PROBE WINDOWS_DLL WORKDIR
set -eu
linux_probe=$1 linux_plugin=$2 wine=$3 windows_probe=$4 windows_dll=$5 work=$6
mkdir -p "$work"
cd "$work"
# wine runs the probe from the DLL's folder, so the DLL is found by name.
windows() { (cd "$(dirname "$windows_dll")" && "$wine" "$windows_probe" "$(basename "$windows_dll")" "$@"); }
linux() { "$linux_probe" "$linux_plugin" "$@"; }

# Both builds compute with the same instructions (SSE2, no contraction, no fast-math) in the
# same order; the only code that is not ours is the C library's sin, pow, fmod and floor
# (glibc on Linux, the msvcrt the DLL imports on Windows). Under wine the two renders are
# bit-identical, so they are compared exactly. On a real Windows machine msvcrt's sin and pow
# may round an ulp apart from glibc's (fmod and floor are exact everywhere); compare there with
# a tolerance of 1e-6, a few ulps of a full-scale sample and far below anything audible.
tolerance=0
echo "== the fixed render"
linux render linux.f32
windows render "$work/windows.f32"
"$linux_probe" compare linux.f32 windows.f32 "$tolerance"

for from in linux windows; do
  if [ $from = linux ]; then to=windows; else to=linux; fi
  echo "== a chunk saved on $from, restored on $to"
  $from save "$work/$from.chunk" "$work/$from.saved.state"
  $from restore "$work/$from.chunk" "$work/$from.again.chunk" "$work/$from.here.state"
  $to restore "$work/$from.chunk" "$work/$from.on-$to.chunk" "$work/$from.on-$to.state"
  # A restore applies the program number and the 97 values, not the saved name (the program
  # shows its factory name again), so the bytes before the name field come back unchanged...
  cmp -n 784 "$from.chunk" "$from.again.chunk"
  # ...and the other build restores to exactly what the saving build restores to.
  cmp "$from.again.chunk" "$from.on-$to.chunk"
  diff "$from.here.state" "$from.on-$to.state"
  echo "identical: the chunk saved back, the program, 97 parameter values and their texts"
done
cmp linux.saved.state windows.saved.state
echo "both builds saved the same sound the same way"
