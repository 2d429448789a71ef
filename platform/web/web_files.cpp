// Web backend: files. A page cannot write the user's files: a snapshot is
// handed to the browser instead, to keep where the person keeps pictures.
//
// Implemented features:
//  [x] Files kept in the page's memory while they are written; putting a
//      finished one in place downloads it under the target's name
//      (save.bmp), where the browser keeps its downloads.
//  [x] On a phone or a tablet whose browser shares files (Web Share), a
//      PNG put in place goes to the system's share sheet as a PNG image
//      (save.png), where the person can keep it with their photos.
// Missing features:
//  [ ] Folders: the browser chooses where a download goes, so the path's
//      folder plays no part.
// DEPENDENCIES: the browser's Blob, URL.createObjectURL and a download
// link, navigator.canShare and navigator.share, through Emscripten.
#include <emscripten.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/files.hpp"

namespace platform::backend {
namespace {

// A download of the bytes under `name`; where the browser can hand files to
// the system's share sheet on a phone or a tablet (navigator.canShare) and
// the bytes are a PNG picture, they are offered there instead, as a PNG
// image under the name's stem, so that the person can keep them with their
// photos. Should the sheet fail for another reason than the person's
// cancelling it (the browser wanting a fresher gesture), the download.
EM_JS(void, js_keep, (const char* name, const std::uint8_t* data, std::size_t size), {
    var bytes = HEAPU8.slice(data, data + size), filename = UTF8ToString(name);
    var download = function() {
        var link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([bytes], {
            type:
                'application/octet-stream'
        }));
        link.download = filename;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(
            function() { URL.revokeObjectURL(link.href); }, 60000);
    };
    var png = [ 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a ].every(function(b, i) { return bytes[i] == b; });
    if (png && navigator.canShare && navigator.share && matchMedia('(pointer: coarse)').matches) {
        var dot = filename.lastIndexOf('.');
        var png_name = (dot > 0 ? filename.slice(0, dot) : filename) + '.png';
        var shared = {
            files : [new File([bytes], png_name,
                              {
                                  type:
                                      'image/png'
                              })]
        };
        var can = false;
        try {
            can = navigator.canShare(shared);
        } catch (error) {}
        if (can) {
            navigator.share(shared).catch(function(error) {
                if (error.name != 'AbortError') download();
            });
            return;
        }
    }
    download();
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
        js_keep(name_.c_str(), bytes_.data(), bytes_.size());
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

// A page is never an installed copy: its snapshot is a download.
std::string pictures_folder(std::string& why) {
    why = "a page has no pictures folder of its own";
    return {};
}

}  // namespace platform::backend
