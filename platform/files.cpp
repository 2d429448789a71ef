#include "platform/files.hpp"

#include <algorithm>
#include <random>
#include <string_view>

namespace platform {

namespace {
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kRandomLetters = 6;
constexpr std::string_view kSuffix = ".tmp";
}  // namespace

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string name_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string temporary_name(const std::string& name) {
    std::random_device random;
    std::string temp = name + '.';
    for (std::size_t i = 0; i < kRandomLetters; ++i) temp += kLetters[random() % kLetters.size()];
    return temp += kSuffix;
}

bool is_temporary_name(const std::string& candidate, const std::string& name) {
    const std::string_view c = candidate;
    if (c.size() != name.size() + 1 + kRandomLetters + kSuffix.size() || !c.starts_with(name) ||
        c[name.size()] != '.' || !c.ends_with(kSuffix))
        return false;
    const std::string_view letters = c.substr(name.size() + 1, kRandomLetters);
    return std::all_of(letters.begin(), letters.end(),
                       [](char l) { return kLetters.find(l) != std::string_view::npos; });
}

}  // namespace platform
