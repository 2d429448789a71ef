// What the files of the Win32 backend tell each other: the window, the
// drawing back end in use and the state of the sound device.
#pragma once

#include "platform/win32/win32_system.hpp"  // windows.h first

namespace platform::win32 {

// The window and its drawing back end, as they are now: the window (null
// before it opens) and the name of the back end in use ("Direct3D 9",
// "DirectDraw 7", "OpenGL" or "GDI"; empty before start()). From
// win32_window.cpp.
HWND window();
const char* drawer_name();

// True once, after the sound device was found to have stopped mixing. From
// win32_sound.cpp.
bool sound_stalled_untold();
// True while that is still to be told.
bool sound_stall_to_tell();

}  // namespace platform::win32
