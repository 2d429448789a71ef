// Web backend: files. A page cannot write the user's files: a snapshot is
// handed to the browser instead, to keep where the person keeps pictures.
//
// Implemented features:
//  [x] Files kept in the page's memory while they are written; putting a
//      finished one in place downloads it under the target's name
//      (save.bmp), where the browser keeps its downloads.
//  [x] On a phone or a tablet whose browser shares files (Web Share), a
//      PNG put in place goes to the system's share sheet as a PNG image
//      (save.png), where the person can keep it with their photos; the
//      save waits for the sheet. Closed without a choice, the sheet keeps
//      nothing, and the save says so (Save can be pressed again); failing
//      otherwise (the browser wanting a fresher gesture), the download.
// Missing features:
//  [ ] Folders: the browser chooses where a download goes, so the path's
//      folder plays no part.
// DEPENDENCIES: the browser's Blob, URL.createObjectURL and a download
// link, navigator.canShare and navigator.share, through Emscripten
// (web_files.js, and emscripten_sleep while the share sheet is up).
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/files.hpp"

// The page's side, in JavaScript (web_files.js): hands a file to the
// browser; what became of it, 1 kept, 0 not, -1 not known yet (the share
// sheet is up).
extern "C" {
void js_keep(const char* name, const std::uint8_t* data, std::size_t size);
int js_kept();
}

namespace platform::backend {
namespace {

// How often a save waits for the share sheet's answer.
constexpr unsigned kShareSheetWaitMs = 50;

// What the person is told when they closed the share sheet without a choice.
constexpr const char* kNotShared = "the share sheet was closed, so nothing was kept; press Save to try again";

// A file written in the page's memory; put in place, it is downloaded under
// the target's name. Nobody else can reach it meanwhile.
class MemoryFile final : public OutputFile {
public:
    MemoryFile(std::string name, std::string& error) : name_(std::move(name)), error_(error) {}
    bool write(const void* data, std::size_t size) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
        return true;
    }
    bool finish() override { return true; }
    // Handed to the share sheet, the file is in place once the person has
    // chosen where it goes: the loop waits for that as for a notice box.
    bool put_in_place() override {
        js_keep(name_.c_str(), bytes_.data(), bytes_.size());
        int kept;
        while ((kept = js_kept()) < 0) emscripten_sleep(kShareSheetWaitMs);
        error_ = kept > 0 ? "" : kNotShared;
        return kept > 0;
    }

private:
    std::string name_;
    std::string& error_;
    std::vector<std::uint8_t> bytes_;
};

class WebFiles final : public FileSystem {
public:
    std::unique_ptr<OutputFile> create_temporary(const std::string& target) override {
        return std::make_unique<MemoryFile>(name_of(target), error_);
    }
    std::string last_error() const override { return error_; }

private:
    std::string error_;
};

}  // namespace

FileSystem& native_files() {
    static WebFiles files;
    return files;
}

// A page is never an installed copy: its snapshot is a download.
std::string pictures_folder(std::string& why) {
    why = "a page has no pictures folder of its own";
    return {};
}

}  // namespace platform::backend
