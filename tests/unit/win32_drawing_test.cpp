// Which drawing back end the Win32 backend chooses, with the DLL loads
// replaced so that a DLL or one of its functions is missing; and that the
// back end chosen shows the picture in the real window, and shows it again
// when the window must be repainted.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/unit/win32_test_support.hpp"

namespace {

using win32_test::differences;
using win32_test::Loads;
using win32_test::paint_pattern;
using win32_test::pattern;
using win32_test::ReplacedLoads;
using win32_test::shown_when_settled;
namespace win32 = platform::win32;

struct Choice {
    const char* name;
    std::vector<std::wstring> missing_dlls;
    std::vector<std::string> missing_functions;
    const char* chosen;
};
void PrintTo(const Choice& c, std::ostream* os) { *os << c.name; }

// The DLLs and functions of the case missing, and no sound.
class Win32Drawing : public ReplacedLoads, public testing::WithParamInterface<Choice> {
protected:
    void SetUp() override {
        ReplacedLoads::SetUp();
        Loads::now().missing_dlls = GetParam().missing_dlls;
        Loads::now().missing_functions = GetParam().missing_functions;
        Loads::now().missing_dlls.push_back(L"dsound.dll");
    }
};

TEST_P(Win32Drawing, TheFirstBackEndThatCanDrawIsChosenAndShowsThePicture) {
    const Choice& c = GetParam();
    platform::start();
    EXPECT_STREQ(win32::drawer_name(), c.chosen) << "chosen in start()";
    open_window();
    EXPECT_STREQ(win32::drawer_name(), c.chosen) << "and kept by the window";
    const HWND window = win32::window();

    const std::vector<std::uint32_t> want = paint_pattern();
    platform::present();
    std::vector<std::uint32_t> seen = shown_when_settled(window, want);
    ASSERT_EQ(differences(seen, want), 0u)
        << "the window does not show the picture: " << std::hex << seen[0] << " " << seen[300 * 800 + 400];

    // The content lost behind the program's back (as when uncovered): the
    // repaint shows the picture last presented, without a present.
    win32_test::blacken(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    seen = shown_when_settled(window, want);
    EXPECT_EQ(differences(seen, want), 0u) << "the repaint does not show the kept picture";
}

// Moved to a monitor of twice the DPI: the window takes twice the size
// around the place the system suggests, and shows the picture it had,
// enlarged, every pixel a 2x2 block.
TEST_P(Win32Drawing, AMonitorOfAnotherDpiResizesTheWindowAndItKeepsItsPicture) {
    const Choice& c = GetParam();
    open_window();
    const HWND window = win32::window();
    paint_pattern();
    platform::present();

    RECT suggested{300, 150, 300 + 1700, 150 + 1300};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    RECT client{};
    GetClientRect(window, &client);
    ASSERT_EQ(client.right, 1600);
    ASSERT_EQ(client.bottom, 1200);
    RECT outer{};
    GetWindowRect(window, &outer);
    EXPECT_NEAR((outer.left + outer.right) / 2, (suggested.left + suggested.right) / 2, 1);
    EXPECT_NEAR((outer.top + outer.bottom) / 2, (suggested.top + suggested.bottom) / 2, 1);
    EXPECT_STREQ(win32::drawer_name(), c.chosen) << "the same back end, at the new size";

    platform::present();
    std::vector<std::uint32_t> want(std::size_t{1600} * 1200);
    for (int y = 0; y < 1200; ++y)
        for (int x = 0; x < 1600; ++x) want[std::size_t(y) * 1600 + std::size_t(x)] = pattern(x / 2, y / 2);
    const std::vector<std::uint32_t> seen = shown_when_settled(window, want, 1600, 1200);
    EXPECT_EQ(differences(seen, want), 0u) << "the window does not show its picture enlarged";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Chain, Win32Drawing,
    testing::Values(
        Choice{"EveryDll", {}, {}, "Direct3D 9"},
        Choice{"NoD3d9Dll", {L"d3d9.dll"}, {}, "DirectDraw 7"},
        Choice{"NoDirect3DCreate9", {}, {"Direct3DCreate9"}, "DirectDraw 7"},
        Choice{"NoD3d9NorDdrawDll", {L"d3d9.dll", L"ddraw.dll"}, {}, "OpenGL"},
        Choice{"NoDirectDrawCreateEx", {L"d3d9.dll"}, {"DirectDrawCreateEx"}, "OpenGL"},
        Choice{"NoDllAtAll", {L"d3d9.dll", L"ddraw.dll", L"opengl32.dll"}, {}, "GDI"},
        Choice{"OneOpenGlFunctionMissing", {L"d3d9.dll", L"ddraw.dll"}, {"glTexSubImage2D"}, "GDI"}),
    [](const testing::TestParamInfo<Choice>& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
