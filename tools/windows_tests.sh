#!/usr/bin/env bash
# Cross-builds the library, the tool and the tests for 64-bit Windows with
# mingw-w64 and runs the tests under Wine (the windows workflow preset).
# Wine runs headless in a scratch prefix and home folder of its own, never
# the real home folder; its server is kept running for the tests and
# stopped at the end. Run from the source folder after the Linux tests, whose
# run leaves the Python references' answers in build/python-answers.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build

tools/build_bzip2_mingw.sh build/bzip2-work build/mingw-prefix

scratch=$(realpath -m build/wine)
rm -rf "$scratch"
mkdir -p "$scratch/prefix" "$scratch/home"
export WINEPREFIX=$scratch/prefix HOME=$scratch/home WINEDEBUG=-all,err+module
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineserver -p
wine wineboot -i </dev/null >/dev/null 2>&1

cmake --workflow --preset windows
