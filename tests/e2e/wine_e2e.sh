#!/usr/bin/env bash
# The Windows build under Wine, in private X sessions:
#
#   tests/e2e/wine_e2e.sh build-windows/twindial.exe [build/twindial]
#
# Installs Wine and the X tools when missing. First the unit tests built
# beside the executable (build-windows/tests/*_test.exe, from
# scripts/build-windows --tests) run under Wine (tests/e2e/wine_unit_e2e.py).
# Then tests/e2e/wine_e2e.py tests the executable end to end,
# which prepares a fresh Wine prefix for the run. Given the Linux build too,
# the Windows build's idle CPU is measured beside it and held against it,
# and a game controller is played through Wine's SDL bus with the Linux
# build's evdev_pad (build/tests/libevdev_pad.so).
# Then tests/e2e/wine_sound_e2e.py hears the program through Wine's default
# audio driver and a sound server of the test's own, in a prefix of its own.
# Last, tests/e2e/scale_e2e.py runs it on desktops of 96, 144 and 192 dpi.
# Prints PASS/FAIL per case and "N passed, M failed"; non-zero on failure.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
exe=${1:-build-windows/twindial.exe}
linux=${2:-}

# shellcheck source=../../scripts/lib/apt.sh
source "$here/../../scripts/lib/apt.sh"
apt_ensure wine_e2e wine wine64 xvfb openbox xdotool x11-utils x11-xserver-utils wmctrl imagemagick python3 libxfixes3 libxtst6 \
    binutils-mingw-w64-x86-64 pulseaudio pulseaudio-utils python3-numpy ||
    { echo "FAIL setup: could not install the packages"; echo "0 passed, 1 failed"; exit 1; }

status=0
python3 "$here/wine_unit_e2e.py" "$(dirname "$exe")/tests" || status=1
pad_shim=${linux:+$(dirname "$linux")/tests/libevdev_pad.so}
python3 "$here/wine_e2e.py" "$exe" ${linux:+--linux "$linux"} ${pad_shim:+--pad-shim "$pad_shim"} || status=1
# Debian's own Python, which has python3-numpy (another python3 may come first on PATH).
/usr/bin/python3 "$here/wine_sound_e2e.py" "$exe" || status=1
/usr/bin/python3 "$here/scale_e2e.py" --windows "$exe" || status=1
exit $status
