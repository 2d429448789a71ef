// Web backend: files. A page cannot write the user's files: a snapshot is
// handed to the browser as a download instead.
//
// Implemented features:
//  [x] Files kept in the page's memory while they are written; putting a
//      finished one in place downloads it under the target's name
//      (save.bmp), where the browser keeps its downloads.
// Missing features:
//  [ ] Folders: the browser chooses where a download goes, so the path's
//      folder plays no part.
// DEPENDENCIES: the browser's Blob, URL.createObjectURL and a download
// link, through Emscripten.
#include <emscripten.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/files.hpp"

namespace platform::backend {
namespace {

EM_JS(void, js_download, (const char* name, const std::uint8_t* data, std::size_t size), {
    var blob = new Blob([HEAPU8.slice(data, data + size)], {
        type:
            'application/octet-stream'
    });
    var link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = UTF8ToString(name);
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(
        function() { URL.revokeObjectURL(link.href); }, 60000);
});

// A file written in the page's memory; put in place, it is downloaded under
// the target's name. Nobody else can reach it meanwhile.
class MemoryFile final : public OutputFile {
public:
    explicit MemoryFile(std::string name) : name_(std::move(name)) {}
    bool write(const void* data, std::size_t size) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
        return true;
    }
    bool finish() override { return true; }
    bool put_in_place() override {
        js_download(name_.c_str(), bytes_.data(), bytes_.size());
        return true;
    }

private:
    std::string name_;
    std::vector<std::uint8_t> bytes_;
};

class WebFiles final : public FileSystem {
public:
    std::unique_ptr<OutputFile> create_temporary(const std::string& target) override {
        return std::make_unique<MemoryFile>(name_of(target));
    }
    std::string last_error() const override { return {}; }
};

}  // namespace

FileSystem& native_files() {
    static WebFiles files;
    return files;
}

}  // namespace platform::backend
