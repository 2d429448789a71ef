// The user's pictures folder on Linux and the other XDG desktops: the
// XDG_PICTURES_DIR of user-dirs.dirs, in $XDG_CONFIG_HOME (else
// ~/.config), else ~/Pictures. $HOME, else the password database, is the
// home folder.
//
// Implemented features:
//  [x] user-dirs.dirs read as the shell would: comments, blank lines,
//      double quotes with backslash escapes, $HOME and ${HOME}, the last
//      line of a name counts.
// Missing features:
//  [ ] Other shell expansions ($USER, ~): xdg-user-dirs writes none, and
//      such a value counts as no folder.
// DEPENDENCIES: the C library's getenv and getpwuid.
#include "platform/posix/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "platform/backend.hpp"

namespace platform::posix {

namespace {

constexpr std::string_view kName = "XDG_PICTURES_DIR=";

std::string_view trim(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// A shell word: double quotes with \" \\ \$ \` escapes inside, or a bare
// word up to a blank or a comment.
std::string unquote(std::string_view value) {
    std::string word;
    if (value.empty() || value[0] != '"') {
        const std::size_t end = value.find_first_of(" \t#");
        return std::string(value.substr(0, end));
    }
    for (std::size_t i = 1; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && std::string_view("\"\\$`").find(value[i + 1]) != value.npos)
            ++i;
        word += value[i];
    }
    return word;
}

// The folder a value names: absolute, or below $HOME; empty for anything
// else.
std::string folder_of_value(const std::string& home, const std::string& value) {
    std::string folder;
    for (const std::string_view prefix : {"${HOME}", "$HOME"}) {
        if (!value.starts_with(prefix)) continue;
        const std::string rest = value.substr(prefix.size());
        if (!rest.empty() && rest[0] != '/') return {};
        folder = (home == "/" ? "" : home) + rest;
        break;
    }
    if (folder.empty()) {
        if (!value.starts_with('/')) return {};
        folder = value;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

}  // namespace

std::string xdg_pictures_folder(const std::string& home, const std::optional<std::string>& user_dirs) {
    std::string folder;
    if (user_dirs) {
        std::istringstream lines(*user_dirs);
        for (std::string line; std::getline(lines, line);) {
            std::string_view text = trim(line);
            if (text.starts_with("export ")) text = trim(text.substr(7));
            if (!text.starts_with(kName)) continue;
            folder = folder_of_value(home, unquote(text.substr(kName.size())));
        }
    }
    if (!folder.empty()) return folder;
    return (home == "/" ? "" : home) + "/Pictures";
}

}  // namespace platform::posix

namespace platform::backend {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string pictures_folder(std::string& why) {
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_dir != nullptr)
            home = user->pw_dir;
    }
    if (home.empty() || home[0] != '/') {
        why = "the home folder is not known (HOME is not set)";
        return {};
    }
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/') config = home + "/.config";
    std::optional<std::string> user_dirs;
    if (std::ifstream in(config + "/user-dirs.dirs"); in)
        user_dirs = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return posix::xdg_pictures_folder(home, user_dirs);
}

}  // namespace platform::backend
