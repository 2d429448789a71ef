#include "platform/snapshot_place.hpp"

#include <filesystem>
#include <system_error>

#include "platform/backend.hpp"

namespace platform {

namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 text, on Windows too.
fs::path as_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

}  // namespace

SnapshotPlace snapshot_place() {
    SnapshotPlace place;
    std::error_code ignored;
    if (!fs::exists(kInstalledMarker, ignored)) {
        place.path = kPortableSave;
        place.confirmation = "image saved to current_image, Please backup your image before starting a new one!";
        return place;
    }
    std::string why;
    const std::string pictures = backend::pictures_folder(why);
    // The system's own separator, for the person who reads the path.
    const char separator = char(fs::path::preferred_separator);
    const std::string folder = pictures.empty() ? kPicturesFolder : pictures + separator + kPicturesFolder;
    place.path = folder + separator + kPicturesName;
    place.confirmation = "image saved to " + place.path + ", Please backup your image before starting a new one!";
    if (pictures.empty()) {
        place.problem = "there is no pictures folder: " + why;
        return place;
    }
    std::error_code failed;
    fs::create_directories(as_path(folder), failed);
    if (failed) place.problem = "cannot make the folder " + folder + ": " + failed.message();
    return place;
}

}  // namespace platform
