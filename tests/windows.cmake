# The unit tests built for Windows with MinGW (scripts/build-windows --tests)
# and run under Wine by tests/e2e/wine_unit_e2e.py: the shared code and the
# headless backend as MinGW compiles them (32-bit long, 16-bit wchar_t), and
# the Win32 backend's own tests against the real window procedure.
#
# GoogleTest is built from the source Debian's googletest package ships.
set(TWINDIAL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source (Debian's googletest)")
if(NOT EXISTS ${TWINDIAL_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest source in ${TWINDIAL_GTEST_SOURCE} (apt-get install googletest)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TWINDIAL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# Not our code: its own warnings are GoogleTest's to fix.
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)

set(TWINDIAL_WINDOWS_TESTS ${CMAKE_BINARY_DIR}/tests)
function(twindial_windows_test name platform)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE gtest_main)
  twindial_link(${name} ${platform})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TWINDIAL_WINDOWS_TESTS})
endfunction()

# The shared code on the headless backend, as on Linux.
twindial_windows_test(twindial_test twindial_platform_headless ${twindial_test_sources})
twindial_windows_test(assets_test twindial_platform_headless ${assets_test_sources})
# The probe sees every allocation through the linker's wrap.
target_link_options(assets_test PRIVATE -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc)
twindial_windows_test(snapshot_test twindial_platform_headless ${snapshot_test_sources})
target_link_libraries(snapshot_test PRIVATE PNG::PNG ZLIB::ZLIB)

# The Win32 backend itself: its window procedure fed messages, the choice of
# drawing back end with the DLL loads replaced, drawing back ends that fail
# after the window opened, a lost DirectSound buffer, game controllers
# through a stand-in XInput.
twindial_windows_test(win32_test twindial_platform_win32
  unit/win32_messages_test.cpp
  unit/win32_drawing_test.cpp
  unit/win32_lost_device_test.cpp
  unit/win32_sound_test.cpp
  unit/win32_gamepad_test.cpp
)
