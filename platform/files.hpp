// Byte-mode file output, as the snapshot needs it: write a new temporary
// file, store it on the disk, then put it in the place of the previous file
// in one step that outlasts a power cut.
//
// The folder of the target may be writable by others, who can rename and
// replace what is in it. So the temporary file is made where nobody else
// can get at it, and it is that very file, never whatever may stand at its
// name by then, that is put in place.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class OutputFile {
public:
    // A file not put in place is closed and removed: the file itself, not
    // whatever may stand at its name.
    virtual ~OutputFile() = default;
    // Writes all bytes or reports failure.
    virtual bool write(const void* data, std::size_t size) = 0;
    // Stores the bytes on the disk; the file stays open. False when they
    // could not all be stored.
    virtual bool finish() = 0;
    // Puts this very file in the place of its target, replacing the file
    // there, and makes the move itself reach the disk, so that after a
    // power cut the target is either the old file or this one; then closes.
    // A target the user made read-only, or a folder, is left alone: false.
    virtual bool put_in_place() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // A new, empty temporary file that is to replace `target` ("/" separates
    // folders), in byte mode, on the target's disk. Nothing that is already
    // there is opened, followed or changed. First removes the leftovers of
    // saves to `target` that ended halfway (the process killed): this
    // program's own temporary files beside it, by their names
    // (temporary_name) and their owner, and nothing else. Never creates the
    // target's folder. Null on failure, last_error() telling why.
    virtual std::unique_ptr<OutputFile> create_temporary(const std::string& target) = 0;
    // Why the latest failed call failed, in words for a person.
    virtual std::string last_error() const = 0;
};

// The backend's file system, or the one installed by set_file_system.
FileSystem& file_system();
// Installs a replacement (tests use one that fails on demand); null
// restores the backend's own.
void set_file_system(FileSystem* files);

// The folder part of `path` ("/" separates folders): "." when there is none.
std::string folder_of(const std::string& path);
// The name part of `path`, after its last "/".
std::string name_of(const std::string& path);

// Temporary names for a file named `name`: the name, a dot, six random
// letters and digits, and ".tmp". Unpredictable, so that nobody can place
// something where the next one will be; a backend that finds one taken
// tries another, up to kTemporaryNames in all.
inline constexpr int kTemporaryNames = 100;
std::string temporary_name(const std::string& name);
bool is_temporary_name(const std::string& candidate, const std::string& name);

}  // namespace platform
