// Helpers for the snapshot tests: a temporary folder, file reading, a PNG
// decoder, and a file layer that records every save and can be made to fail
// at one step.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/files.hpp"
#if defined(_WIN32)
#include "platform/win32/win32_system.hpp"
#endif

namespace snapshot_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A new folder of its own in the system's temporary folder, named `stem`, a
// dot and a random number (the test runner may run a suite in several
// processes at once); empty when none could be made.
inline fs::path make_temp_folder(const std::string& stem) {
    std::random_device random;
    for (int tries = 0; tries < 100; ++tries) {
        const fs::path dir = fs::temp_directory_path() / (stem + "." + std::to_string(random()));
        std::error_code failed;
        if (fs::create_directory(dir, failed)) return dir;
    }
    return {};
}

// What the native files must say when a file is made in a folder that is
// not there: the system's own words for that error ("No such file or
// directory" on POSIX; ERROR_PATH_NOT_FOUND's text on Windows, which Wine
// words "Path not found").
inline std::string missing_folder_words() {
#if defined(_WIN32)
    return platform::win32::error_text(ERROR_PATH_NOT_FOUND);
#else
    return std::strerror(ENOENT);
#endif
}

// The names in `dir`, sorted.
inline std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A decoded snapshot: 0x00RRGGBB per pixel, and whether every alpha was 255.
struct Decoded {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> xrgb;
    bool opaque = false;
    std::uint32_t at(int x, int y) const { return xrgb.at(std::size_t(y) * width + std::size_t(x)); }
};

inline Decoded decode(const Bytes& file) {
    Decoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return out;
    image.format = PNG_FORMAT_RGBA;
    Bytes rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return out;
    out.width = image.width;
    out.height = image.height;
    out.opaque = true;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        out.xrgb.push_back(std::uint32_t(rgba[i]) << 16 | std::uint32_t(rgba[i + 1]) << 8 | rgba[i + 2]);
        out.opaque = out.opaque && rgba[i + 3] == 255;
    }
    return out;
}

// A fresh folder per test, removed afterwards; the file layer is the
// native one again after each test.
class TempFolder : public testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_folder("snapshot_test");
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        platform::set_file_system(nullptr);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string target() const { return (dir_ / "save.bmp").string(); }
    // A path as the snapshot tells it: folders separated by "/", on Windows
    // too.
    static std::string told(const fs::path& path) { return path.generic_string(); }

    fs::path dir_;
};

enum class Fault { kNone, kCreate, kWriteNothing, kWritePartial, kFinish, kReplace };

// The native files, made to fail at one step: create, the `at_write`-th
// write (storing nothing, or half of what it was given), finish or the
// move into place. Records the content of every file put in place.
class TestFiles final : public platform::FileSystem {
public:
    explicit TestFiles(Fault fault = Fault::kNone, int at_write = 0) : fault_(fault), at_write_(at_write) {}

    const std::vector<Bytes>& saved() const { return saved_; }

    std::unique_ptr<platform::OutputFile> create_temporary(const std::string& target) override {
        if (fault_ == Fault::kCreate) {
            error_ = "Permission denied";
            return nullptr;
        }
        std::unique_ptr<platform::OutputFile> file = real().create_temporary(target);
        if (file == nullptr) {
            error_ = real().last_error();
            return nullptr;
        }
        return std::make_unique<File>(*this, std::move(file), target);
    }
    std::string last_error() const override { return error_; }

private:
    class File final : public platform::OutputFile {
    public:
        File(TestFiles& owner, std::unique_ptr<platform::OutputFile> file, std::string target)
            : owner_(owner), file_(std::move(file)), target_(std::move(target)) {}
        bool write(const void* data, std::size_t size) override {
            if (++writes_ == owner_.at_write_) {
                if (owner_.fault_ == Fault::kWritePartial) file_->write(data, size / 2);
                if (owner_.fault_ == Fault::kWriteNothing || owner_.fault_ == Fault::kWritePartial)
                    return owner_.fail("No space left on device");
            }
            return file_->write(data, size) || owner_.fail(real().last_error());
        }
        bool finish() override {
            const bool finished = file_->finish();
            if (owner_.fault_ == Fault::kFinish) return owner_.fail("Input/output error");
            return finished || owner_.fail(real().last_error());
        }
        bool put_in_place() override {
            if (owner_.fault_ == Fault::kReplace) return owner_.fail("Device or resource busy");
            if (!file_->put_in_place()) return owner_.fail(real().last_error());
            owner_.saved_.push_back(read_file(target_));
            return true;
        }

    private:
        TestFiles& owner_;
        std::unique_ptr<platform::OutputFile> file_;
        std::string target_;
        int writes_ = 0;
    };

    static platform::FileSystem& real() { return platform::backend::native_files(); }
    bool fail(const std::string& error) {
        error_ = error;
        return false;
    }

    Fault fault_;
    int at_write_;
    std::string error_;
    std::vector<Bytes> saved_;
};

}  // namespace snapshot_test
