// The operating system's files on Linux, through the POSIX calls.
//
// Whoever can write into the target's folder can rename and replace what is
// in it, a temporary file beside the target too: swapped for a link between
// its creation and the move, the link would become the target. So the
// temporary file is made inside a folder of the program's own (mode 0700)
// in the target's folder, where nobody else can reach, and everything is
// done through handles of the two folders (openat, renameat): a private
// folder renamed or replaced meanwhile changes nothing, since the handle
// still holds ours. The private folder is locked (flock) while its save
// runs, so that another instance of the program cleaning up leftovers
// leaves it alone.
//
// Implemented features:
//  [x] Files: a new temporary file in a private folder (0700, ours, checked
//      by owner and mode once opened) beside the target, written, synced,
//      renamed over the target through folder handles, the folder synced;
//      leftovers of saves that ended halfway (files and folders of ours,
//      by name) removed, nothing else.
//  [x] Error texts: the system's words for the failed call (strerror).
// Missing features:
//  [ ] Keeping the target's owner and mode: the new file is the saving
//      user's, 0644 less the process's umask.
// DEPENDENCIES: the C library's POSIX calls (openat, mkdirat, renameat,
// fsync, flock, fdopendir).

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.hpp"
#include "platform/files.hpp"

namespace platform::backend {

namespace {

// An open file descriptor, closed with its owner.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now; the close's own error, if any.
    int reset() {
        const int error = fd_ >= 0 && ::close(fd_) != 0 && errno != EINTR ? errno : 0;
        fd_ = -1;
        return error;
    }

private:
    int fd_;
};

template <typename Call>
int retry(Call call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

Fd open_folder(int at, const std::string& path, int flags = 0) {
    return Fd(retry([&] { return ::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags); }));
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The names in an open folder (the folder itself is left open).
std::vector<std::string> names_in(int folder) {
    std::vector<std::string> names;
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (dir == nullptr) {
        if (copy >= 0) ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// A folder made by this program for one save (mode 0700, ours) may hold
// the file being written, of the folder's own name, and nothing else.
bool own_save_folder(int folder, const std::string& name, const struct stat& st) {
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) return false;
    const std::vector<std::string> inside = names_in(folder);
    return inside.empty() || (inside.size() == 1 && inside[0] == name);
}

// Removes one leftover of a save that ended halfway, if it is one of ours:
// a regular file of ours, or a folder of ours as own_save_folder() says
// with, at most, a regular file of ours in it. Links, other kinds of file
// and anything of another user's stay.
void remove_leftover(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) return;
    if (S_ISREG(st.st_mode)) {
        ::unlinkat(folder, name.c_str(), 0);
        return;
    }
    const Fd own = open_folder(folder, name, O_NOFOLLOW);
    struct stat at {};
    if (!own || ::fstat(own.get(), &at) != 0 || !same_file(at, st) || !own_save_folder(own.get(), name, at) ||
        ::flock(own.get(), LOCK_EX | LOCK_NB) != 0)  // locked: a save in progress
        return;
    struct stat inside {};
    if (::fstatat(own.get(), name.c_str(), &inside, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(inside.st_mode) || inside.st_uid != ::geteuid()) return;
        ::unlinkat(own.get(), name.c_str(), 0);
    }
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);  // only an empty folder goes
}

class PosixFile final : public OutputFile {
public:
    // `fd` is the file `own_name` in the folder `own`, which is `own_name`
    // in `folder`; the file is to become `target_name` in `folder`.
    PosixFile(Fd folder, Fd own, std::string own_name, Fd fd, std::string target_name, std::string& last_error)
        : folder_(std::move(folder)),
          own_(std::move(own)),
          own_name_(std::move(own_name)),
          fd_(std::move(fd)),
          target_name_(std::move(target_name)),
          last_error_(last_error) {}

    // Nobody else can reach into our folder: what is at the name there is
    // the file written. Our folder goes if it is still at its name.
    ~PosixFile() override {
        if (!placed_) ::unlinkat(own_.get(), own_name_.c_str(), 0);
        fd_.reset();
        struct stat own {
        }, at{};
        if (::fstat(own_.get(), &own) == 0 &&
            ::fstatat(folder_.get(), own_name_.c_str(), &at, AT_SYMLINK_NOFOLLOW) == 0 && same_file(own, at))
            ::unlinkat(folder_.get(), own_name_.c_str(), AT_REMOVEDIR);
    }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    bool write(const void* data, std::size_t size) override {
        if (!fd_) return fail(EBADF);
        const auto* bytes = static_cast<const unsigned char*>(data);
        while (size > 0) {
            const ssize_t written = ::write(fd_.get(), bytes, size);
            if (written < 0) {
                if (errno == EINTR) continue;
                return fail(errno);
            }
            // A regular file that takes no byte of a non-empty write is full.
            if (written == 0) return fail(ENOSPC);
            bytes += written;
            size -= std::size_t(written);
        }
        return true;
    }

    // The bytes go to the disk before the file is moved: a crash right
    // after the move must not leave an empty file where the old one was.
    bool finish() override {
        if (!fd_) return fail(EBADF);
        if (::fsync(fd_.get()) != 0 && errno != EINVAL) return fail(errno);  // EINVAL: cannot be synced
        return true;
    }

    bool put_in_place() override {
        struct stat written {
        }, at{};
        if (!fd_ || ::fstat(fd_.get(), &written) != 0) return fail(fd_ ? errno : EBADF);
        // A file the user made read-only is left alone, as writing it in
        // place would fail too; renameat alone would replace it.
        const char* target = target_name_.c_str();
        if (::faccessat(folder_.get(), target, W_OK, 0) != 0 && errno != ENOENT) return fail(errno);
        if (::fstatat(own_.get(), own_name_.c_str(), &at, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
        if (!same_file(at, written)) return fail("the file written is gone");
        if (::renameat(own_.get(), own_name_.c_str(), folder_.get(), target) != 0) return fail(errno);
        placed_ = true;
        // The new name is an entry of the folder: until the folder reaches
        // the disk, a power cut can bring the old entry back. A folder that
        // cannot be synced here (EINVAL) is not an error.
        if (::fsync(folder_.get()) != 0 && errno != EINVAL) return fail(errno);
        if (const int error = fd_.reset()) return fail(error);
        if (::fstatat(folder_.get(), target, &at, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
        return same_file(at, written) || fail("another file was put in its place");
    }

private:
    bool fail(int error) { return fail(std::strerror(error)); }
    bool fail(const char* why) {
        last_error_ = why;
        return false;
    }

    Fd folder_;
    Fd own_;
    std::string own_name_;
    Fd fd_;
    std::string target_name_;
    std::string& last_error_;
    bool placed_ = false;
};

class PosixFiles final : public FileSystem {
public:
    std::unique_ptr<OutputFile> create_temporary(const std::string& target) override {
        const std::string name = name_of(target);
        Fd folder = open_folder(AT_FDCWD, folder_of(target));
        if (!folder) return fail(errno);
        for (const std::string& leftover : names_in(folder.get()))
            if (is_temporary_name(leftover, name)) remove_leftover(folder.get(), leftover);

        for (int tries = 0; tries < kTemporaryNames; ++tries) {
            const std::string own_name = temporary_name(name);
            if (::mkdirat(folder.get(), own_name.c_str(), 0700) != 0) {
                if (errno == EEXIST) continue;
                return fail(errno);
            }
            // Someone may have put something else at the name already:
            // only a folder of our own will do, and it is ours alone.
            Fd own = open_folder(folder.get(), own_name, O_NOFOLLOW);
            struct stat st {};
            if (!own || ::fstat(own.get(), &st) != 0 || st.st_uid != ::geteuid() || ::fchmod(own.get(), 0700) != 0 ||
                ::flock(own.get(), LOCK_EX | LOCK_NB) != 0)
                continue;
            Fd fd(retry([&] {
                return ::openat(own.get(), own_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                0644);
            }));
            if (!fd) {
                const int error = errno;
                own.reset();  // unlocks it
                remove_leftover(folder.get(), own_name);
                if (error == EEXIST) continue;
                return fail(error);
            }
            return std::make_unique<PosixFile>(std::move(folder), std::move(own), own_name, std::move(fd), name,
                                               last_error_);
        }
        return fail(EEXIST);
    }

    std::string last_error() const override { return last_error_; }

private:
    std::nullptr_t fail(int error) {
        last_error_ = std::strerror(error);
        return nullptr;
    }

    std::string last_error_;
};

}  // namespace

FileSystem& native_files() {
    static PosixFiles files;
    return files;
}

}  // namespace platform::backend
