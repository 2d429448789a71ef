# The real program in a private X session (tests/e2e/harness/x11.py: Xvfb,
# openbox, xdotool), read back as pixels. They hold keys for measured times,
# so they run alone rather than beside other tests.
set(e2e ${CMAKE_CURRENT_SOURCE_DIR}/e2e)

# What a user sees and does.
add_test(NAME e2e_linux COMMAND python3 ${e2e}/x11_e2e.py $<TARGET_FILE:twindial>)
# Presses the program must not lose: right after the focus comes back, from
# another program or from its own notice box, and on the keypad.
add_test(NAME e2e_linux_fresh_keys COMMAND python3 ${e2e}/x11_e2e.py --fresh-keys $<TARGET_FILE:twindial>)
# The snapshot on Enter: the file against the window, failed saves, a full disk.
add_test(NAME e2e_snapshot COMMAND python3 ${e2e}/snapshot_e2e.py $<TARGET_FILE:twindial>)
set_tests_properties(e2e_linux e2e_linux_fresh_keys e2e_snapshot PROPERTIES
  TIMEOUT 300 LABELS e2e RUN_SERIAL TRUE)

# Under window managers that composite every window: the first picture whole
# at each of many starts under GNOME's Mutter and under Xfwm4, the picture
# kept when covered, minimised or the window manager replaced; the first
# moment of the window under openbox, Xfwm4, Metacity, IceWM, KWin and
# Mutter (never black or see-through, never at a second place); the user's
# cases under KWin; and the native Wayland build on Mutter as a Wayland
# compositor (keys through its remote-desktop interface, which needs
# Debian's python3-gi).
add_test(NAME e2e_compositors COMMAND /usr/bin/python3 ${e2e}/compositor_e2e.py $<TARGET_FILE:twindial>)
set_tests_properties(e2e_compositors PROPERTIES TIMEOUT 600 LABELS e2e RUN_SERIAL TRUE)

# Without a display the program says so in one line and ends with status 1
# instead of running unseen or waiting.
add_test(NAME e2e_no_display COMMAND python3 ${e2e}/no_display_e2e.py $<TARGET_FILE:twindial>)
set_tests_properties(e2e_no_display PROPERTIES TIMEOUT 60 LABELS e2e)

# The notice box: the desktop's GTK dialog (owned, on top, icon, text, keys),
# and the fallbacks to SDL's box and to standard error.
add_test(NAME e2e_notice COMMAND python3 ${e2e}/notice_e2e.py $<TARGET_FILE:twindial>)
set_tests_properties(e2e_notice PROPERTIES TIMEOUT 360 LABELS e2e RUN_SERIAL TRUE)

# The shake rattle through a sound server of the test's own (PulseAudio with
# a null sink, recorded from its monitor), another device that comes and
# goes (the rattle plays on), a server that dies (hundreds of
# shakes after it keep nothing: the heap is read through heap_probe, loaded
# into the program), and no server.
# Debian's own Python, which has the python3-numpy package the analysis needs
# (another python3 may come first on PATH).
add_library(heap_probe MODULE ${e2e}/heap_probe.c)
add_test(NAME e2e_sound COMMAND /usr/bin/python3 ${e2e}/sound_e2e.py $<TARGET_FILE:twindial>
  $<TARGET_FILE:heap_probe>)
set_tests_properties(e2e_sound PROPERTIES TIMEOUT 360 LABELS e2e RUN_SERIAL TRUE)

# A game controller: SDL's own Linux joystick driver reads a named pipe as
# a pad's event node, evdev_pad (loaded into the program) answering the
# node's requests as the kernel would, since the kernel here makes no input
# devices (no /dev/uinput). The Wine suite uses the same pad.
add_library(evdev_pad MODULE ${e2e}/evdev_pad.c)
target_link_libraries(evdev_pad PRIVATE ${CMAKE_DL_LIBS})
add_test(NAME e2e_pad COMMAND python3 ${e2e}/pad_e2e.py $<TARGET_FILE:twindial> $<TARGET_FILE:evdev_pad>)
set_tests_properties(e2e_pad PROPERTIES TIMEOUT 180 LABELS e2e RUN_SERIAL TRUE)

# Faults: the X server dies, SIGTERM and SIGINT, links planted where the
# snapshot is written; the program's behaviour, then what it left on disk.
add_test(NAME e2e_faults COMMAND python3 ${e2e}/faults_e2e.py $<TARGET_FILE:twindial>)
set_tests_properties(e2e_faults PROPERTIES TIMEOUT 300 LABELS e2e RUN_SERIAL TRUE)

# A minute of scripted use (arrows, shakes, snapshots): the program keeps
# running and its resident memory stays within 1 MiB of the warm-up's.
# tools/long_run.py runs the same for 10 minutes.
add_test(NAME e2e_long_run COMMAND python3 ${PROJECT_SOURCE_DIR}/tools/long_run.py --seconds 60 $<TARGET_FILE:twindial>)
set_tests_properties(e2e_long_run PROPERTIES TIMEOUT 300 LABELS e2e RUN_SERIAL TRUE)

# The same on a Wayland desktop: a headless sway of the test's own with no X
# server, keys from the tests' own virtual keyboard (wayland/test_client.c),
# the window read back with grim.
# (The program's build has found wayland-client, xkbcommon and the protocols.)
find_program(SWAY sway)
if(SWAY)
  add_executable(wayland_test_client ${e2e}/wayland/test_client.c)
  twindial_wayland_protocol(wayland_test_client ${e2e}/wayland/virtual-keyboard-unstable-v1.xml)
  twindial_wayland_protocol(wayland_test_client ${e2e}/wayland/wlr-virtual-pointer-unstable-v1.xml)
  twindial_wayland_protocol(wayland_test_client ${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml)
  # KWin's fake input (plasma-wayland-protocols, which scripts/install-deps --test
  # installs with sway): keys and touches on KWin.
  find_package(PlasmaWaylandProtocols REQUIRED)
  twindial_wayland_protocol(wayland_test_client ${PLASMA_WAYLAND_PROTOCOLS_DIR}/fake-input.xml)
  target_link_libraries(wayland_test_client PRIVATE PkgConfig::WAYLAND)
  add_test(NAME e2e_wayland COMMAND /usr/bin/python3 ${e2e}/wayland_e2e.py $<TARGET_FILE:twindial>
    $<TARGET_FILE:wayland_test_client>)
  set_tests_properties(e2e_wayland PROPERTIES TIMEOUT 420 LABELS e2e RUN_SERIAL TRUE)
else()
  message(STATUS "sway missing: no Wayland end-to-end test (scripts/install-deps --test)")
endif()

# The toy on a scaled desktop (Xft.dpi): twice as large and sharp at 200%,
# nearest neighbour at 150%, the largest window that fits on a small screen,
# the GTK box scaled with it, the snapshot always the Screen. Debian's own
# Python, which has python3-numpy.
add_test(NAME e2e_scale COMMAND /usr/bin/python3 ${e2e}/scale_e2e.py --linux $<TARGET_FILE:twindial>)
set_tests_properties(e2e_scale PROPERTIES TIMEOUT 300 LABELS e2e RUN_SERIAL TRUE)
