// Helpers for the tests of the Win32 backend: the DLL loads replaced, the
// real window opened through the platform, and what its client area shows.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/win32/win32.hpp"

namespace win32_test {

namespace win32 = platform::win32;

// The system's DLL loads, with some DLLs or functions made missing and
// some functions handed out in place of the real ones. Everything else is
// the real LoadLibraryW and GetProcAddress.
struct Loads {
    std::vector<std::wstring> missing_dlls;
    std::vector<std::string> missing_functions;
    struct Replacement {
        std::string name;
        FARPROC function;
    };
    std::vector<Replacement> replaced;

    static Loads& now() {
        static Loads loads;
        return loads;
    }
    static HMODULE load(const wchar_t* name) {
        for (const std::wstring& missing : now().missing_dlls) {
            if (missing == name) return nullptr;
        }
        return LoadLibraryW(name);
    }
    static FARPROC function(HMODULE library, const char* name) {
        for (const std::string& missing : now().missing_functions) {
            if (missing == name) return nullptr;
        }
        for (const Replacement& r : now().replaced) {
            if (r.name == name) return r.function;
        }
        return GetProcAddress(library, name);
    }
};

// Installs Loads for the test's life; the real loads again afterwards.
class ReplacedLoads : public testing::Test {
protected:
    void SetUp() override {
        real_ = win32::system_libraries();
        Loads::now() = Loads{};
        win32::system_libraries() = {Loads::load, Loads::function};
    }
    void TearDown() override {
        platform::exit_steps();
        win32::system_libraries() = real_;
    }

    // Starts the platform and opens the 800x600 window, as the program does.
    void open_window() {
        platform::start();
        platform::set_app_title("Twin-Dial");
        platform::open_window(60);
        ASSERT_NE(win32::window(), nullptr);
    }

private:
    win32::SystemLibraries real_{};
};

// The client area as the screen shows it: 0x00RRGGBB per pixel.
inline std::vector<std::uint32_t> client_pixels(HWND window, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC screen = GetDC(nullptr);
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HDC memory = CreateCompatibleDC(screen);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY);
    GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    std::vector<std::uint32_t> out(pixels, pixels + std::size_t(width) * std::size_t(height));
    for (std::uint32_t& p : out) p &= 0xFFFFFF;
    SelectObject(memory, previous);
    DeleteDC(memory);
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
    return out;
}

// The client area painted black behind the program's back: nothing tells
// the program, and the window shows black until something draws there.
inline void blacken(HWND window) {
    const HDC dc = GetDC(window);
    RECT all{};
    GetClientRect(window, &all);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(window, dc);
}

// A picture no two back ends could mistake: a gradient in every channel.
inline std::uint32_t pattern(int x, int y) {
    return platform::xrgb(std::uint8_t(x), std::uint8_t(y), std::uint8_t(x * 7 + y * 3));
}

// The Screen filled with the pattern; what it holds.
inline std::vector<std::uint32_t> paint_pattern() {
    std::uint32_t* pixels = platform::screen().edit_pixels();
    std::vector<std::uint32_t> want(std::size_t{800} * 600);
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) pixels[y * 800 + x] = want[std::size_t(y) * 800 + std::size_t(x)] = pattern(x, y);
    }
    return want;
}

// Waits up to a second for the window system to show what was drawn. The
// window's messages are handled meanwhile, as the program's loop does: Wine
// puts what GDI drew on the screen from there.
inline std::vector<std::uint32_t> shown_when_settled(HWND window, const std::vector<std::uint32_t>& want,
                                                     int width = 800, int height = 600) {
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < 20; ++i) {
        platform::close_requested();
        seen = client_pixels(window, width, height);
        if (seen == want) break;
        Sleep(50);
    }
    return seen;
}

inline std::size_t differences(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n;
}

}  // namespace win32_test
