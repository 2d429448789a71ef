// What the web backend's files share.
#pragma once

namespace platform::web {

// Stops the sound: the page's audio is closed (from backend::shutdown).
void sound_close();

}  // namespace platform::web
