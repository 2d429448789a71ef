// The web backend's game controllers (web_gamepad.cpp), as the page's pump
// and look for waiting events use them.
#pragma once

namespace platform::web::gamepad {

// From open_window(): the page listens for controllers being shown to it.
void listen();
// Whether a controller changed since the platform was last told: nothing
// is read while the browser shows the page no controller; then they are
// read once a pass.
bool pending();
// Tells the platform what the controllers did.
void pump();

}  // namespace platform::web::gamepad
