// The Win32 backend's game controllers (win32_gamepad.cpp), as the window's
// pump and look for waiting messages use them.
#pragma once

#include "platform/win32/win32_system.hpp"  // windows.h first

namespace platform::win32::gamepad {

// An empty slot is looked at once in this many passes (2 s; its look is
// slow), and at once after device_changed().
inline constexpr int kLookEveryPasses = 120;

// From backend::start(): XInput is loaded (where there is none, the toy
// runs without controllers).
void start();
// Whether a controller changed since the platform was last told: the
// connected ones read when the platform says a read is due (once a pass),
// the empty slots when their look is due.
bool pending();
// Tells the platform what the controllers did.
void pump();
// WM_DEVICECHANGE: a device came or went; the empty slots are looked at
// with the next read.
void device_changed();
// Around our message box: while it is up, a timer of its own loop reads
// the controllers, tells what they did, and closes the box as its OK
// button does once South was pressed.
void notice_opening();
void notice_closed();

}  // namespace platform::win32::gamepad
