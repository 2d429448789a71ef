// The user's folders as the XDG user directories name them
// (~/.config/user-dirs.dirs, which xdg-user-dirs writes in the user's
// language: "Bilder", "Images"...).
#pragma once

#include <optional>
#include <string>

namespace platform::posix {

// The pictures folder that `user_dirs`, the text of user-dirs.dirs (none:
// there is no such file), gives for `home`: the last XDG_PICTURES_DIR line's
// value, quoted or not, with a leading "$HOME" or "${HOME}" standing for
// `home`; a value that is neither absolute nor under $HOME is no folder, and
// where there is none the folder is `home`/Pictures. Folders are separated
// by "/", with no "/" at the end.
std::string xdg_pictures_folder(const std::string& home, const std::optional<std::string>& user_dirs);

}  // namespace platform::posix
