// Win32 backend: the operating system's files, under the snapshot.
//
// Implemented features:
//  [x] Files: a new temporary file by CreateFileW(CREATE_NEW) in byte mode,
//      open with no sharing, renamed over the old one through its handle
//      (SetFileInformationByHandle, FileRenameInfo); the leftovers of saves
//      that ended halfway, files of its own, removed through their handles.
//  [x] The user's Pictures known folder (SHGetKnownFolderPath).
// Missing features:
//  [ ] Nothing known.
// DEPENDENCIES: kernel32, advapi32 (the owner of a leftover file), shell32
// and ole32 (the Pictures folder).
#include "platform/win32/win32_system.hpp"

#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.hpp"

namespace platform::win32 {

namespace {

// Deletes the file `handle` is open on (with DELETE access) by the handle:
// that file, whatever name it has by now.
bool delete_by_handle(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// Whether the file `handle` is open on (with READ_CONTROL access) is owned
// by this process's user: the user itself, or the owner it gives new files
// (the administrators, when elevated).
bool owned_by_us(HANDLE handle) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR security = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &security) != ERROR_SUCCESS)
        return false;
    bool ours = false;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
            DWORD size = 0;
            GetTokenInformation(token, kind, nullptr, 0, &size);
            std::vector<std::uint8_t> buffer(size);
            if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size)) continue;
            // TOKEN_USER starts with the user's SID_AND_ATTRIBUTES, TOKEN_OWNER with the owner's SID.
            const PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                               : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
            ours = ours || EqualSid(owner, sid);
        }
        CloseHandle(token);
    }
    LocalFree(security);
    return ours;
}

// The path of what `handle` is open on, links resolved; empty if unknown.
std::wstring final_path(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(handle, path.data(), DWORD(path.size()), FILE_NAME_NORMALIZED);
        if (n == 0) return {};
        const bool fits = n < path.size();
        path.resize(n);
        if (fits) return path;
    }
}

// Removes what saves to `name` that ended halfway (the process killed) left
// in `folder`: regular files of a temporary name of `name` owned by us.
// Links, folders and anything of another user's stay; so does the file of a
// save in progress, which no one else can open. A link is told by its
// attributes (a reparse point) and, where the system shows a link as the
// file it points to (a POSIX link under Wine), by the path of what was
// opened: that file elsewhere, not the name in the folder.
void remove_leftovers(const std::string& folder, const std::string& name) {
    const HANDLE opened = CreateFileW(widen(folder).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return;
    const std::wstring in = final_path(opened);
    CloseHandle(opened);
    WIN32_FIND_DATAW found{};
    const HANDLE search = in.empty() ? INVALID_HANDLE_VALUE : FindFirstFileW(widen(folder + "/*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string leftover = narrow(found.cFileName);
        if (!is_temporary_name(leftover, name)) continue;
        const HANDLE file = CreateFileW(widen(folder + "/" + leftover).c_str(), DELETE | READ_CONTROL,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        const std::wstring expected = in + L"\\" + found.cFileName;
        const std::wstring path = final_path(file);
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(file, &info) &&
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
            CompareStringOrdinal(path.c_str(), int(path.size()), expected.c_str(), int(expected.size()), TRUE) ==
                CSTR_EQUAL &&
            owned_by_us(file))
            delete_by_handle(file);
        CloseHandle(file);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// A temporary file, open with no sharing: while it is open nobody can open,
// rename or delete it, so nobody can swap it for something else. It is
// put in place by renaming the open file itself.
class Win32File final : public OutputFile {
public:
    Win32File(HANDLE handle, std::wstring target, DWORD* error)
        : handle_(handle), target_(std::move(target)), error_(error) {}
    ~Win32File() override {
        if (handle_ == INVALID_HANDLE_VALUE) return;
        delete_by_handle(handle_);
        CloseHandle(handle_);
    }

    bool write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        while (size > 0) {
            const DWORD chunk = size > 0x40000000u ? 0x40000000u : DWORD(size);
            DWORD written = 0;
            if (!WriteFile(handle_, bytes, chunk, &written, nullptr) || written == 0) {
                *error_ = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
                return false;
            }
            bytes += written;
            size -= written;
        }
        return true;
    }

    // The bytes reach the disk before the file is put in place.
    bool finish() override {
        if (FlushFileBuffers(handle_)) return true;
        *error_ = GetLastError();
        return false;
    }

    // Renames the open file over the target; a read-only target or a
    // folder there makes it fail. The flush after it takes the new name to
    // the disk with the file's metadata.
    bool put_in_place() override {
        std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + target_.size() * sizeof(wchar_t));
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = TRUE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = DWORD(target_.size() * sizeof(wchar_t));
        std::memcpy(rename->FileName, target_.c_str(), (target_.size() + 1) * sizeof(wchar_t));
        if (!SetFileInformationByHandle(handle_, FileRenameInfo, rename, DWORD(buffer.size())) ||
            !FlushFileBuffers(handle_)) {
            *error_ = GetLastError();
            return false;
        }
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        if (CloseHandle(handle)) return true;
        *error_ = GetLastError();
        return false;
    }

private:
    HANDLE handle_;
    std::wstring target_;  // full path
    DWORD* error_;
};

class Win32Files final : public FileSystem {
public:
    std::unique_ptr<OutputFile> create_temporary(const std::string& target) override {
        // The rename takes a full path.
        const std::wstring wide = widen(target);
        std::wstring full(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = GetFullPathNameW(wide.c_str(), DWORD(full.size()), full.data(), nullptr);
            if (n == 0) {
                error_ = GetLastError();
                return nullptr;
            }
            const bool fits = n < full.size();
            full.resize(n);
            if (fits) break;
        }
        const std::string folder = folder_of(target);
        const std::string name = name_of(target);
        remove_leftovers(folder, name);
        for (int tries = 0; tries < kTemporaryNames; ++tries) {
            // CREATE_NEW: only a file made by this call is opened; anything
            // at the name, a link included, makes it fail.
            const HANDLE handle =
                CreateFileW(widen(folder + "/" + temporary_name(name)).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE) return std::make_unique<Win32File>(handle, full, &error_);
            error_ = GetLastError();
            if (error_ != ERROR_FILE_EXISTS && error_ != ERROR_ALREADY_EXISTS) return nullptr;
        }
        return nullptr;
    }

    std::string last_error() const override { return error_text(error_); }

private:
    DWORD error_ = ERROR_SUCCESS;
};

}  // namespace
}  // namespace platform::win32

namespace platform::backend {

FileSystem& native_files() {
    static win32::Win32Files files;
    return files;
}

std::string pictures_folder(std::string& why) {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_DEFAULT, nullptr, &path);
    std::string folder;
    if (SUCCEEDED(result) && path != nullptr) folder = win32::narrow(path);
    CoTaskMemFree(path);
    if (folder.empty()) why = "Windows knows no Pictures folder: " + win32::error_text(DWORD(result));
    return folder;
}

}  // namespace platform::backend
