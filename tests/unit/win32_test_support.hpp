// Helpers for the tests of the Win32 backend: the DLL loads replaced, and
// the real window opened through the platform.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace win32_test
