// What every file of the Win32 backend uses: the Windows headers, text in
// UTF-16, the system's error texts, the DLLs loaded at run time and COM
// objects' release.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace platform::win32 {

// UTF-8 to UTF-16 and back; empty where the text cannot be converted.
std::wstring widen(const std::string& text);
std::string narrow(const std::wstring& text);
// The system's words for an error code, without the closing full stop.
std::string error_text(DWORD code);

// The DLLs that may be missing (d3d9, ddraw, opengl32, dsound) are loaded
// through this table, so the program starts where any of them is missing.
// Tests replace an entry to make a DLL or one of its functions missing, or
// to hand out a function of their own in its place.
struct SystemLibraries {
    HMODULE (*load)(const wchar_t* name);
    FARPROC (*function)(HMODULE library, const char* name);
};
SystemLibraries& system_libraries();

// A function of a loaded DLL as the type it really has; null where missing.
template <typename Fn>
Fn library_function(HMODULE library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(system_libraries().function(library, name)));
}

// Releases a COM object and forgets it.
template <typename T>
void release(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

}  // namespace platform::win32
