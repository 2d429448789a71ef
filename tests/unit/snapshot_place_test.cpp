// Where the snapshot goes: a portable copy beside itself, an installed copy
// (the marker file beside the program) into the user's pictures folder, as
// the real start-up and loop on the headless backend save it; and, on the
// POSIX systems, the XDG rule that finds that pictures folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/twindial.hpp"
#include "platform/backend.hpp"
#include "platform/headless/headless.hpp"
#include "platform/keyboard.hpp"
#include "platform/snapshot_place.hpp"
#include "tests/unit/snapshot_test_support.hpp"
#if !defined(_WIN32)
#include "platform/posix/user_dirs.hpp"
#endif

namespace {

using namespace snapshot_test;
namespace headless = platform::headless;
using headless::Event;

#if !defined(_WIN32)

TEST(XdgPicturesFolder, ReadsUserDirsAsTheShellWould) {
    const std::string home = "/home/ann";
    const struct {
        const char* name;
        std::optional<std::string> user_dirs;
        std::string folder;
    } cases[] = {
        {"no user-dirs.dirs", std::nullopt, "/home/ann/Pictures"},
        {"an empty file", "", "/home/ann/Pictures"},
        {"no pictures line", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/ann/Pictures"},
        {"as xdg-user-dirs writes it",
         "# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Bilder\"\nXDG_VIDEOS_DIR=\"$HOME/Videos\"\n",
         "/home/ann/Bilder"},
        {"${HOME}", "XDG_PICTURES_DIR=\"${HOME}/Images\"\n", "/home/ann/Images"},
        {"absolute, with a slash at the end", "XDG_PICTURES_DIR=\"/srv/photos/ann/\"\n", "/srv/photos/ann"},
        {"escapes inside the quotes", "XDG_PICTURES_DIR=\"$HOME/My \\\"best\\\" \\$pictures\"\n",
         "/home/ann/My \"best\" $pictures"},
        {"a space and a comment after the quotes", "XDG_PICTURES_DIR=\"$HOME/Foto s\"  # mine\n", "/home/ann/Foto s"},
        {"unquoted", "XDG_PICTURES_DIR=$HOME/Pics # mine\n", "/home/ann/Pics"},
        {"exported, indented, CR LF", "  export XDG_PICTURES_DIR=\"$HOME/Pics\"\r\n", "/home/ann/Pics"},
        {"home itself", "XDG_PICTURES_DIR=\"$HOME/\"\n", "/home/ann"},
        {"the last line counts", "XDG_PICTURES_DIR=\"$HOME/Old\"\nXDG_PICTURES_DIR=\"$HOME/New\"\n", "/home/ann/New"},
        {"a relative value is no folder", "XDG_PICTURES_DIR=\"Pictures/mine\"\n", "/home/ann/Pictures"},
        {"another variable is no folder", "XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", "/home/ann/Pictures"},
        {"a commented line", "# XDG_PICTURES_DIR=\"$HOME/Not\"\n", "/home/ann/Pictures"},
        {"another name ending alike", "MY_XDG_PICTURES_DIR=\"$HOME/Not\"\n", "/home/ann/Pictures"},
        {"an empty value", "XDG_PICTURES_DIR=\"\"\n", "/home/ann/Pictures"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::posix::xdg_pictures_folder(home, c.user_dirs), c.folder);
    }
    EXPECT_EQ(platform::posix::xdg_pictures_folder("/", std::nullopt), "/Pictures");
    EXPECT_EQ(platform::posix::xdg_pictures_folder("/", "XDG_PICTURES_DIR=\"$HOME/P\""), "/P");
}

// Sets an environment variable (or unsets it: null) for one test.
class Environment {
public:
    Environment(const char* name, const char* value) : name_(name) {
        if (const char* was = std::getenv(name)) was_ = was;
        set(value);
    }
    ~Environment() { set(was_ ? was_->c_str() : nullptr); }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    void set(const char* value) {
        if (value != nullptr)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
    }
    const char* name_;
    std::optional<std::string> was_;
};

class PicturesFolder : public TempFolder {};

TEST_F(PicturesFolder, FromTheUserDirsOfTheConfigFolder) {
    const std::string home = dir_.string();
    fs::create_directories(dir_ / ".config");
    fs::create_directories(dir_ / "config");
    const std::string dotconfig = "XDG_PICTURES_DIR=\"$HOME/Dot\"\n";
    const std::string xdgconfig = "XDG_PICTURES_DIR=\"$HOME/Xdg\"\n";
    write_file(dir_ / ".config" / "user-dirs.dirs", Bytes(dotconfig.begin(), dotconfig.end()));
    write_file(dir_ / "config" / "user-dirs.dirs", Bytes(xdgconfig.begin(), xdgconfig.end()));
    const struct {
        const char* name;
        std::optional<std::string> config_home;
        std::string folder;
    } cases[] = {
        {"~/.config", std::nullopt, home + "/Dot"},
        {"$XDG_CONFIG_HOME", home + "/config", home + "/Xdg"},
        {"an empty XDG_CONFIG_HOME", "", home + "/Dot"},
        {"a relative XDG_CONFIG_HOME", "config", home + "/Dot"},
        {"$XDG_CONFIG_HOME without the file", home + "/none", home + "/Pictures"},
    };
    Environment set_home("HOME", home.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment config("XDG_CONFIG_HOME", c.config_home ? c.config_home->c_str() : nullptr);
        std::string why;
        EXPECT_EQ(platform::backend::pictures_folder(why), c.folder);
        EXPECT_EQ(why, "");
    }
}

TEST_F(PicturesFolder, WithoutHomeTheUsersOwnFromThePasswordDatabase) {
    Environment no_home("HOME", nullptr);
    Environment no_config("XDG_CONFIG_HOME", nullptr);
    std::string why;
    const std::string folder = platform::backend::pictures_folder(why);
    EXPECT_TRUE(folder.starts_with("/") && folder.ends_with("/Pictures")) << folder << " " << why;
}

// The program run in a temporary folder, with HOME in it too.
class SnapshotPlace : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        previous_folder_ = fs::current_path();
        program_ = dir_ / "program";
        home_ = dir_ / "home";
        fs::create_directories(program_);
        fs::create_directories(home_ / ".config");
        home_env_.emplace("HOME", home_.string().c_str());
        config_env_.emplace("XDG_CONFIG_HOME", nullptr);
    }
    void TearDown() override {
        fs::current_path(previous_folder_);
        config_env_.reset();
        home_env_.reset();
        TempFolder::TearDown();
    }

    void installed() {
        write_file(program_ / platform::kInstalledMarker, Bytes{'i', 'n', 's', 't', 'a', 'l', 'l', 'e', 'd', '\n'});
    }
    void user_dirs(const std::string& text) {
        write_file(home_ / ".config" / "user-dirs.dirs", Bytes(text.begin(), text.end()));
    }

    // Enter in the third pass; the notices shown. Standard error is kept.
    std::vector<std::string> snapshot() {
        headless::reset();
        headless::set_executable_folder(program_.string());
        headless::in_pass(3, Event::down(platform::vk::kEnter));
        headless::in_pass(5, Event::close());
        testing::internal::CaptureStderr();
        EXPECT_EQ(app::twindial_main(), 0);
        err_ = testing::internal::GetCapturedStderr();
        fs::current_path(previous_folder_);
        std::vector<std::string> texts;
        for (const headless::Notice& n : headless::notices()) texts.push_back(n.text);
        return texts;
    }

    static std::string saved_to(const fs::path& file) {
        return "image saved to " + file.string() + ", Please backup your image before starting a new one!";
    }

    fs::path previous_folder_, program_, home_;
    std::optional<Environment> home_env_, config_env_;
    std::string err_;
};

TEST_F(SnapshotPlace, AnInstalledCopySavesTheSameBytesIntoThePicturesFolder) {
    fs::create_directories(program_ / "current_save");
    ASSERT_EQ(snapshot(), std::vector<std::string>{
                              "image saved to current_image, Please backup your image before starting a new one!"});
    const Bytes portable = read_file(program_ / "current_save" / "save.bmp");
    ASSERT_GT(portable.size(), 1920600u);
    fs::remove(program_ / "current_save" / "save.bmp");

    const struct {
        const char* name;
        std::optional<std::string> user_dirs;
        fs::path pictures;
    } cases[] = {
        {"no user-dirs.dirs: ~/Pictures, made", std::nullopt, home_ / "Pictures"},
        {"the XDG pictures folder, made", "XDG_PICTURES_DIR=\"$HOME/Eigene Bilder\"\n", home_ / "Eigene Bilder"},
        {"a relative value: ~/Pictures", "XDG_PICTURES_DIR=\"Bilder\"\n", home_ / "Pictures"},
    };
    installed();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(home_ / ".config" / "user-dirs.dirs");
        if (c.user_dirs) user_dirs(*c.user_dirs);
        const fs::path file = c.pictures / "Twindial" / "Twindial snapshot.png";
        // An earlier snapshot there is replaced.
        if (c.user_dirs) {
            fs::create_directories(file.parent_path());
            write_file(file, Bytes{'o', 'l', 'd'});
        }
        EXPECT_EQ(snapshot(), std::vector<std::string>{saved_to(file)});
        EXPECT_EQ(err_, "");
        EXPECT_EQ(entries(file.parent_path()), std::vector<std::string>{file.filename().string()});
        EXPECT_TRUE(read_file(file) == portable) << "not the portable copy's bytes";
        EXPECT_TRUE(entries(program_ / "current_save").empty()) << "written beside the program";
        EXPECT_EQ(entries(program_), (std::vector<std::string>{"current_save", platform::kInstalledMarker}));
        fs::remove_all(c.pictures);
    }
}

TEST_F(SnapshotPlace, APicturesFolderThatCannotBeUsedIsToldAndTheLastSnapshotKept) {
    installed();
    const fs::path blocked = home_ / "Pictures";
    const fs::path file = home_ / "Bilder" / "Twindial" / "Twindial snapshot.png";
    const auto not_saved = [](const fs::path& f, const std::string& why) {
        return "The image was not saved to " + f.string() + ": " + why;
    };
    // A file where the folder would be made.
    write_file(blocked, Bytes{'f'});
    std::vector<std::string> told = snapshot();
    const std::string cannot_make = not_saved(blocked / "Twindial" / "Twindial snapshot.png",
                                              "cannot make the folder " + (blocked / "Twindial").string() + ": ");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].starts_with(cannot_make)) << told[0];
    EXPECT_GT(told[0].size(), cannot_make.size()) << "the system's words follow";
    EXPECT_EQ(err_, told[0] + "\n");
    EXPECT_EQ(read_file(blocked), Bytes{'f'});

    // A folder that takes no file keeps the snapshot there.
    user_dirs("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    fs::create_directories(file.parent_path());
    write_file(file, Bytes{'o', 'l', 'd'});
    TestFiles files(Fault::kCreate);
    platform::set_file_system(&files);
    EXPECT_EQ(snapshot(), std::vector<std::string>{not_saved(
                              file, "cannot create a file in " + file.parent_path().string() + ": Permission denied")});
    platform::set_file_system(nullptr);
    EXPECT_EQ(read_file(file), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(entries(file.parent_path()), std::vector<std::string>{file.filename().string()});
    EXPECT_EQ(entries(program_), std::vector<std::string>{platform::kInstalledMarker});
}

#else

TEST(PicturesFolder, IsTheUsersPicturesKnownFolder) {
    std::string why;
    const std::string folder = platform::backend::pictures_folder(why);
    EXPECT_EQ(why, "");
    ASSERT_FALSE(folder.empty());
    std::error_code failed;
    EXPECT_TRUE(fs::is_directory(fs::path(std::u8string(folder.begin(), folder.end())), failed)) << folder;
    EXPECT_TRUE(folder.ends_with("\\Pictures") || folder.ends_with("\\My Pictures")) << folder;
}

#endif

}  // namespace
