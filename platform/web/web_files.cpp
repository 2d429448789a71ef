// Web backend: files. A page cannot write the user's files: a snapshot is
// handed to the browser as a download instead.
//
// Implemented features:
//  [x] Files kept in the page's memory while they are written; replacing a
//      file with a finished one downloads it under the target's name
//      (save.bmp), where the browser keeps its downloads.
// Missing features:
//  [ ] Folders: the browser chooses where a download goes, so the path's
//      folder plays no part.
#include <emscripten.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/files.hpp"

namespace platform::backend {
namespace {

EM_JS(void, js_download, (const char* name, const std::uint8_t* data, std::size_t size), {
    var blob = new Blob([HEAPU8.slice(data, data + size)], {type : 'application/octet-stream'});
    var link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = UTF8ToString(name);
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function() { URL.revokeObjectURL(link.href); }, 60000);
});

using Bytes = std::vector<std::uint8_t>;

class MemoryFile final : public OutputFile {
public:
    explicit MemoryFile(Bytes& bytes) : bytes_(bytes) {}
    bool write(const void* data, std::size_t size) override {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
        return true;
    }
    bool close() override { return true; }

private:
    Bytes& bytes_;
};

class WebFiles final : public FileSystem {
public:
    std::unique_ptr<OutputFile> create_new(const std::string& path, bool& taken) override {
        taken = files_.count(path) != 0;
        if (taken) {
            error_ = "a file of that name is being written";
            return nullptr;
        }
        return std::make_unique<MemoryFile>(files_[path]);
    }

    bool replace(const std::string& from, const std::string& to) override {
        const auto file = files_.find(from);
        if (file == files_.end()) return fail("no such file");
        const std::size_t slash = to.rfind('/');
        js_download(to.substr(slash == std::string::npos ? 0 : slash + 1).c_str(), file->second.data(),
                    file->second.size());
        files_.erase(file);
        return true;
    }

    bool remove(const std::string& path) override {
        return files_.erase(path) != 0 || fail("no such file");
    }

    std::string last_error() const override { return error_; }

private:
    bool fail(const char* why) {
        error_ = why;
        return false;
    }

    std::map<std::string, Bytes> files_;
    std::string error_;
};

}  // namespace

FileSystem& native_files() {
    static WebFiles files;
    return files;
}

}  // namespace platform::backend
