#!/usr/bin/env bash
# End-to-end tests of the web page in headless Chromium:
#
#   tests/e2e/web_e2e.sh build-web/index.html build/twindial
#
# Installs Chromium, its WebDriver, Selenium, the X tools, the sound
# server and CMake when missing, then runs the web suites, each in a
# browser of its own: tests/e2e/web_e2e.py, the toy on the page, held
# against the Linux build (its first picture, its snapshot file);
# web_layout_e2e.py, the page on any screen; web_phone_e2e.py, on a phone;
# web_input_e2e.py, input in time and game controllers; web_app_e2e.py, the
# page's build folder laid out as the web archive (`cmake --install`) and
# served from 127.0.0.1, an app.
# Prints PASS/FAIL per case and "N passed, M failed" per suite; non-zero on
# failure.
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
status=0
for suite in web_e2e web_layout_e2e web_phone_e2e web_input_e2e web_app_e2e; do
    /usr/bin/python3 "$here/$suite.py" "$page" "$linux" || status=1
done
exit $status
