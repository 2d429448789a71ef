// What the files of the Win32 backend share: the Windows headers, text in
// UTF-16, the system's error texts and the DLLs loaded at run time.
//
// Implemented features:
//  [x] UTF-8 <-> UTF-16, FormatMessageW texts (in win32_files.cpp).
//  [x] The DLLs that may be missing loaded through one replaceable table.
// Missing features:
//  [ ] Nothing known.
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

// The window and its drawing back end, as they are now: the window (null
// before it opens) and the name of the back end in use ("Direct3D 9",
// "Direct3D 7", "OpenGL" or "GDI"; empty before start()).
HWND window();
const char* drawer_name();

// The sound's part of the exit steps.
void sound_shutdown();
// True once, after the sound device was found to have stopped mixing.
bool sound_stalled_untold();

// Releases a COM object and forgets it.
template <typename T>
void release(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

}  // namespace platform::win32
