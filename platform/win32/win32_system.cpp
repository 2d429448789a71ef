// Win32 backend: the helpers every file of it uses (win32_system.hpp).
//
// Implemented features:
//  [x] UTF-8 <-> UTF-16 (MultiByteToWideChar, WideCharToMultiByte).
//  [x] Error texts: FormatMessageW, in UTF-8.
//  [x] The DLLs that may be missing loaded through one replaceable table
//      (LoadLibraryW, GetProcAddress).
// Missing features:
//  [ ] Nothing known.
// DEPENDENCIES: kernel32.
#include "platform/win32/win32_system.hpp"

namespace platform::win32 {

SystemLibraries& system_libraries() {
    static SystemLibraries libraries{
        [](const wchar_t* name) { return LoadLibraryW(name); },
        [](HMODULE library, const char* name) { return GetProcAddress(library, name); },
    };
    return libraries;
}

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
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string utf8(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::string error_text(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) {
        text.pop_back();
    }
    if (text.empty()) return "error " + std::to_string(code);
    return narrow(text);
}

}  // namespace platform::win32
