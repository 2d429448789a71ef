// Win32 backend: the operating system's files, under the snapshot.
//
// Implemented features:
//  [x] Files: a new file by CreateFileW(CREATE_NEW) in byte mode, moved over
//      the old one by MoveFileExW(MOVEFILE_REPLACE_EXISTING|MOVEFILE_WRITE_THROUGH).
//  [x] Error texts: FormatMessageW, in UTF-8.
// Missing features:
//  [ ] Nothing known.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/backend.hpp"
#include "platform/win32/win32.hpp"

namespace platform::win32 {

std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), n);
    return wide;
}

std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0) return {};
    std::string utf8(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), n, nullptr,
                        nullptr);
    return utf8;
}

std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) return "error " + std::to_string(code);
    return narrow(text);
}

namespace {

class Win32File final : public OutputFile {
public:
    Win32File(HANDLE handle, DWORD* error) : handle_(handle), error_(error) {}
    ~Win32File() override {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }

    bool write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        while (size > 0) {
            const DWORD chunk = size > 0x40000000u ? 0x40000000u : DWORD(size);
            DWORD written = 0;
            if (!WriteFile(handle_, bytes, chunk, &written, nullptr) || written == 0) {
                *error_ = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL
                                                                           : GetLastError();
                return false;
            }
            bytes += written;
            size -= written;
        }
        return true;
    }

    // The bytes reach the disk before the close reports success: the caller
    // moves this file over the previous save next.
    bool close() override {
        if (handle_ == INVALID_HANDLE_VALUE) {
            *error_ = ERROR_INVALID_HANDLE;
            return false;
        }
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        const bool flushed = FlushFileBuffers(handle) != FALSE;
        if (!flushed) *error_ = GetLastError();
        if (!CloseHandle(handle)) {
            if (flushed) *error_ = GetLastError();
            return false;
        }
        return flushed;
    }

private:
    HANDLE handle_;
    DWORD* error_;
};

class Win32Files final : public FileSystem {
public:
    std::unique_ptr<OutputFile> create_new(const std::string& path, bool& taken) override {
        // CREATE_NEW: only a file made by this call is opened; anything at
        // the name, a link included, makes it fail.
        const HANDLE handle = CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            error_ = GetLastError();
            taken = error_ == ERROR_FILE_EXISTS || error_ == ERROR_ALREADY_EXISTS;
            return nullptr;
        }
        return std::make_unique<Win32File>(handle, &error_);
    }

    // MOVEFILE_WRITE_THROUGH: returns once the move has reached the disk.
    bool replace(const std::string& from, const std::string& to) override {
        if (MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        error_ = GetLastError();
        return false;
    }

    bool remove(const std::string& path) override {
        if (DeleteFileW(widen(path).c_str())) return true;
        error_ = GetLastError();
        return false;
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

}  // namespace platform::backend
