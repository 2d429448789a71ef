#!/usr/bin/env bash
# End-to-end test of the web page in headless Chromium:
#
#   tests/e2e/web_e2e.sh build-web/index.html build/twindial
#
# Installs Chromium, its WebDriver, Selenium, the X tools, the sound
# server and CMake when missing, then runs tests/e2e/web_e2e.py, which holds
# the page against the Linux build (its first picture, its snapshot file),
# and serves the page's build folder laid out as the web archive
# (`cmake --install`) from 127.0.0.1 for the cases of the installed app.
# Prints PASS/FAIL per case and "N passed, M failed"; non-zero on failure.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
page=${1:-build-web/index.html}
linux=${2:-build/twindial}

# shellcheck source=../../scripts/lib/apt.sh
source "$here/../../scripts/lib/apt.sh"
apt_ensure web_e2e chromium chromium-driver python3-selenium python3-numpy imagemagick pulseaudio \
    pulseaudio-utils xvfb openbox xdotool x11-utils wmctrl cmake ||
    { echo "FAIL setup: could not install the packages"; echo "0 passed, 1 failed"; exit 1; }

# Debian's own Python, which has python3-selenium and python3-numpy (another
# python3 may come first on PATH).
exec /usr/bin/python3 "$here/web_e2e.py" "$page" "$linux"
