#include "app/pen/snapshot.hpp"

#include <string>

#include "platform/keyboard.hpp"
#include "platform/platform.hpp"
#include "platform/png_save.hpp"
#include "platform/snapshot_place.hpp"

namespace app {

void snapshot_on_enter() {
    // Any number of presses since the previous pass makes one snapshot.
    if (platform::key_hit(platform::vk::kEnter) == 0) return;

    // Runs before this pass's brush stamp: the grab holds this pass's frame
    // over the trail of earlier passes.
    const platform::Pixmap SnapshotPixmap =
        platform::grab_screen(platform::screen(), 0, 0, platform::Screen::kWidth, platform::Screen::kHeight);
    const platform::SnapshotPlace place = platform::snapshot_place();
    const platform::SaveResult saved = place.problem.empty() ? platform::save_png(SnapshotPixmap, place.path)
                                                             : platform::SaveResult{false, place.path, place.problem};
    if (saved.ok) {
        platform::notice(place.confirmation);
        return;
    }
    platform::error_notice("The image was not saved to " + saved.path + ": " + saved.reason);
}

}  // namespace app
