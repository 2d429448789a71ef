// Drawing back ends that fail after the window opened. Lock screens, UAC
// prompts and display mode changes lose DirectDraw's surfaces, and a device
// can run out of memory or go for good; Wine does none of that, so
// DirectDrawCreateEx is replaced by a stand-in whose surfaces can be lost,
// and glGetError by one that can report GL_OUT_OF_MEMORY. The program's own
// code decides to restore, to send the picture again or to hand over to the
// next back end; whichever draws, the window must show the whole picture.
#include "tests/unit/win32_test_support.hpp"  // windows.h first

#include <GL/gl.h>
#include <ddraw.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using win32_test::differences;
using win32_test::Loads;
using win32_test::ReplacedLoads;
using win32_test::shown_when_settled;
namespace win32 = platform::win32;

// --- a stand-in DirectDraw --------------------------------------------------------

// The display the surfaces are on: whether they are lost, and what a
// restore says meanwhile (DD_OK: they are back; DDERR_SURFACELOST: not yet,
// another program holds the display; anything else: never).
struct Display {
    bool lost = false;
    HRESULT restore = DD_OK;
    int restores = 0;  // restores that brought the surfaces back
};

class Clipper final : public IDirectDrawClipper {
public:
    HWND window = nullptr;

    HRESULT WINAPI QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI GetClipList(LPRECT, LPRGNDATA, LPDWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetHWnd(HWND* got) override {
        *got = window;
        return DD_OK;
    }
    HRESULT WINAPI Initialize(LPDIRECTDRAW, DWORD) override { return DD_OK; }
    HRESULT WINAPI IsClipListChanged(WINBOOL*) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI SetClipList(LPRGNDATA, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI SetHWnd(DWORD, HWND to) override {
        window = to;
        return DD_OK;
    }
};

// The primary surface, which stands for the display: what is blitted to it
// is drawn in the client area of its clipper's window (with GDI); or a
// surface in memory of 0x00RRGGBB pixels. A lost surface refuses Lock and
// Blt; a restored one holds noise until it is written again.
class Surface final : public IDirectDrawSurface7 {
public:
    Surface(Display& display, int width, int height)
        : display_(display), width_(width), height_(height), pixels_(std::size_t(width) * std::size_t(height)) {}
    explicit Surface(Display& display) : display_(display) {}  // the primary

    void scribble() {
        for (std::uint32_t& p : pixels_) p = 0xA5A5A5;
    }

    HRESULT WINAPI QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI AddAttachedSurface(LPDIRECTDRAWSURFACE7) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI AddOverlayDirtyRect(LPRECT) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI Blt(LPRECT to, LPDIRECTDRAWSURFACE7 from_surface, LPRECT from, DWORD, LPDDBLTFX) override {
        if (display_.lost) return DDERR_SURFACELOST;
        if (clipper_ == nullptr || to == nullptr || from == nullptr) return DDERR_INVALIDPARAMS;
        const auto& source = *static_cast<Surface*>(from_surface);
        const int rows = from->bottom - from->top;
        if (to->right - to->left != from->right - from->left || to->bottom - to->top != rows)
            return DDERR_INVALIDPARAMS;  // the program never stretches
        POINT at{to->left, to->top};
        ScreenToClient(clipper_->window, &at);
        // The rows of the rectangle as a top-down DIB, as the GDI back end draws.
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = source.width_;
        info.bmiHeader.biHeight = -rows;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        const HDC dc = ::GetDC(clipper_->window);
        SetDIBitsToDevice(dc, at.x, at.y, DWORD(from->right - from->left), DWORD(rows), from->left, 0, 0, UINT(rows),
                          &source.pixels_[std::size_t(from->top) * std::size_t(source.width_)], &info, DIB_RGB_COLORS);
        ::ReleaseDC(clipper_->window, dc);
        return DD_OK;
    }
    HRESULT WINAPI BltBatch(LPDDBLTBATCH, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI BltFast(DWORD, DWORD, LPDIRECTDRAWSURFACE7, LPRECT, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI DeleteAttachedSurface(DWORD, LPDIRECTDRAWSURFACE7) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI EnumAttachedSurfaces(LPVOID, LPDDENUMSURFACESCALLBACK7) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI EnumOverlayZOrders(DWORD, LPVOID, LPDDENUMSURFACESCALLBACK7) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI Flip(LPDIRECTDRAWSURFACE7, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetAttachedSurface(LPDDSCAPS2, LPDIRECTDRAWSURFACE7*) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetBltStatus(DWORD) override { return DD_OK; }
    HRESULT WINAPI GetCaps(LPDDSCAPS2) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetClipper(LPDIRECTDRAWCLIPPER*) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetColorKey(DWORD, LPDDCOLORKEY) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetDC(HDC*) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetFlipStatus(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetOverlayPosition(LPLONG, LPLONG) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetPalette(LPDIRECTDRAWPALETTE*) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetPixelFormat(LPDDPIXELFORMAT format) override {
        format->dwFlags = DDPF_RGB;
        format->dwRGBBitCount = 32;
        format->dwRBitMask = 0xFF0000;
        format->dwGBitMask = 0xFF00;
        format->dwBBitMask = 0xFF;
        return DD_OK;
    }
    HRESULT WINAPI GetSurfaceDesc(LPDDSURFACEDESC2) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI Initialize(LPDIRECTDRAW, LPDDSURFACEDESC2) override { return DDERR_ALREADYINITIALIZED; }
    HRESULT WINAPI IsLost() override { return display_.lost ? DDERR_SURFACELOST : DD_OK; }
    HRESULT WINAPI Lock(LPRECT area, LPDDSURFACEDESC2 locked, DWORD, HANDLE) override {
        if (display_.lost) return DDERR_SURFACELOST;
        if (pixels_.empty() || area == nullptr) return DDERR_UNSUPPORTED;
        locked->lPitch = LONG(width_ * 4);
        locked->lpSurface = &pixels_[std::size_t(area->top) * std::size_t(width_) + std::size_t(area->left)];
        return DD_OK;
    }
    HRESULT WINAPI ReleaseDC(HDC) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI Restore() override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI SetClipper(LPDIRECTDRAWCLIPPER clipper) override {
        clipper_ = static_cast<Clipper*>(clipper);
        return DD_OK;
    }
    HRESULT WINAPI SetColorKey(DWORD, LPDDCOLORKEY) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI SetOverlayPosition(LONG, LONG) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI SetPalette(LPDIRECTDRAWPALETTE) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI Unlock(LPRECT) override { return DD_OK; }
    HRESULT WINAPI UpdateOverlay(LPRECT, LPDIRECTDRAWSURFACE7, LPRECT, DWORD, LPDDOVERLAYFX) override {
        return DDERR_UNSUPPORTED;
    }
    HRESULT WINAPI UpdateOverlayDisplay(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI UpdateOverlayZOrder(DWORD, LPDIRECTDRAWSURFACE7) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetDDInterface(LPVOID*) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI PageLock(DWORD) override { return DD_OK; }
    HRESULT WINAPI PageUnlock(DWORD) override { return DD_OK; }
    HRESULT WINAPI SetSurfaceDesc(LPDDSURFACEDESC2, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI SetPrivateData(REFGUID, LPVOID, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetPrivateData(REFGUID, LPVOID, LPDWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI FreePrivateData(REFGUID) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetUniquenessValue(LPDWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI ChangeUniquenessValue() override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI SetPriority(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetPriority(LPDWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI SetLOD(DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetLOD(LPDWORD) override { return DDERR_UNSUPPORTED; }

private:
    Display& display_;
    int width_ = 0, height_ = 0;
    std::vector<std::uint32_t> pixels_;
    Clipper* clipper_ = nullptr;
};

class DirectDraw final : public IDirectDraw7 {
public:
    Display display;
    std::vector<std::unique_ptr<Surface>> surfaces;
    std::vector<std::unique_ptr<Clipper>> clippers;

    HRESULT WINAPI QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG WINAPI AddRef() override { return 2; }
    ULONG WINAPI Release() override { return 1; }
    HRESULT WINAPI Compact() override { return DD_OK; }
    HRESULT WINAPI CreateClipper(DWORD, LPDIRECTDRAWCLIPPER* made, IUnknown*) override {
        *made = clippers.emplace_back(std::make_unique<Clipper>()).get();
        return DD_OK;
    }
    HRESULT WINAPI CreatePalette(DWORD, LPPALETTEENTRY, LPDIRECTDRAWPALETTE*, IUnknown*) override {
        return DDERR_UNSUPPORTED;
    }
    HRESULT WINAPI CreateSurface(LPDDSURFACEDESC2 wanted, LPDIRECTDRAWSURFACE7* made, IUnknown*) override {
        if (display.lost) return DDERR_SURFACELOST;
        *made =
            (wanted->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0
                ? surfaces.emplace_back(std::make_unique<Surface>(display)).get()
                : surfaces.emplace_back(std::make_unique<Surface>(display, int(wanted->dwWidth), int(wanted->dwHeight)))
                      .get();
        return DD_OK;
    }
    HRESULT WINAPI DuplicateSurface(LPDIRECTDRAWSURFACE7, LPDIRECTDRAWSURFACE7*) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI EnumDisplayModes(DWORD, LPDDSURFACEDESC2, LPVOID, LPDDENUMMODESCALLBACK2) override {
        return DDERR_UNSUPPORTED;
    }
    HRESULT WINAPI EnumSurfaces(DWORD, LPDDSURFACEDESC2, LPVOID, LPDDENUMSURFACESCALLBACK7) override {
        return DDERR_UNSUPPORTED;
    }
    HRESULT WINAPI FlipToGDISurface() override { return DD_OK; }
    HRESULT WINAPI GetCaps(LPDDCAPS, LPDDCAPS) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetDisplayMode(LPDDSURFACEDESC2) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetFourCCCodes(LPDWORD, LPDWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetGDISurface(LPDIRECTDRAWSURFACE7*) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetMonitorFrequency(LPDWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetScanLine(LPDWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetVerticalBlankStatus(WINBOOL*) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI Initialize(GUID*) override { return DDERR_ALREADYINITIALIZED; }
    HRESULT WINAPI RestoreDisplayMode() override { return DD_OK; }
    HRESULT WINAPI SetCooperativeLevel(HWND, DWORD) override { return DD_OK; }
    HRESULT WINAPI SetDisplayMode(DWORD, DWORD, DWORD, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI WaitForVerticalBlank(DWORD, HANDLE) override { return DD_OK; }
    HRESULT WINAPI GetAvailableVidMem(LPDDSCAPS2, LPDWORD, LPDWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI GetSurfaceFromDC(HDC, LPDIRECTDRAWSURFACE7*) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI RestoreAllSurfaces() override {
        if (FAILED(display.restore)) return display.restore;
        if (display.lost) ++display.restores;
        display.lost = false;
        for (const auto& surface : surfaces) surface->scribble();
        return DD_OK;
    }
    HRESULT WINAPI TestCooperativeLevel() override { return display.lost ? DDERR_SURFACELOST : DD_OK; }
    HRESULT WINAPI GetDeviceIdentifier(LPDDDEVICEIDENTIFIER2, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI StartModeTest(LPSIZE, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
    HRESULT WINAPI EvaluateMode(DWORD, DWORD*) override { return DDERR_UNSUPPORTED; }
};

DirectDraw* the_ddraw = nullptr;

HRESULT WINAPI create_ddraw(GUID*, void** made, REFIID, IUnknown*) {
    *made = static_cast<IDirectDraw7*>(the_ddraw);
    return DD_OK;
}

// --- an OpenGL that runs out of memory ------------------------------------------------

// Once set, glGetError reports GL_OUT_OF_MEMORY, and the device's picture is
// gone with it: the client area is blackened. (Wine keeps what OpenGL drew
// and puts all of it back in the window at each glFlush.)
bool gl_out_of_memory = false;

GLenum WINAPI gl_get_error() {
    using GetError = GLenum(WINAPI*)();
    const auto real = reinterpret_cast<GetError>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"opengl32.dll"), "glGetError")));
    const GLenum error = real();
    if (!gl_out_of_memory) return error;
    win32_test::blacken(win32::window());
    return GL_OUT_OF_MEMORY;
}

template <typename Fn>
FARPROC as_farproc(Fn* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

// --- the tests --------------------------------------------------------------------------

// A small change of the picture: a white block at (x, y).
void draw_block(int x, int y, std::vector<std::uint32_t>& want) {
    constexpr int kWidth = 24, kHeight = 16;
    const std::vector<std::uint8_t> white(std::size_t{kWidth} * kHeight * 4, 0xFF);
    platform::screen().draw(platform::Sprite::from_rgba(kWidth, kHeight, white.data()), x, y);
    for (int row = y; row < y + kHeight; ++row)
        for (int column = x; column < x + kWidth; ++column)
            want[std::size_t(row) * 800 + std::size_t(column)] = 0xFFFFFF;
}

// No Direct3D 9 and no sound; DirectDraw is the stand-in, glGetError the
// one above. The window opens and shows the pattern.
class FailingDevice : public ReplacedLoads {
protected:
    void SetUp() override {
        ReplacedLoads::SetUp();
        the_ddraw = &ddraw_;
        gl_out_of_memory = false;
        Loads::now().missing_dlls = {L"d3d9.dll", L"dsound.dll"};
        Loads::now().replaced = {{"DirectDrawCreateEx", as_farproc(create_ddraw)},
                                 {"glGetError", as_farproc(gl_get_error)}};
    }
    void TearDown() override {
        ReplacedLoads::TearDown();
        the_ddraw = nullptr;
        gl_out_of_memory = false;
    }

    // Opens the window with `chosen` drawing and shows the pattern.
    void open_with(const char* chosen) {
        open_window();
        ASSERT_STREQ(win32::drawer_name(), chosen);
        want_ = win32_test::paint_pattern();
        platform::present();
        ASSERT_EQ(differences(shown_when_settled(win32::window(), want_), want_), 0u) << "before anything failed";
    }

    // The whole picture in the window, else how much of it is not.
    void expect_whole_picture(const char* when) {
        const std::vector<std::uint32_t> seen = shown_when_settled(win32::window(), want_);
        EXPECT_EQ(differences(seen, want_), 0u) << when << ": the window does not show the whole picture";
    }

    DirectDraw ddraw_;
    std::vector<std::uint32_t> want_;  // the picture presented
};

// Surfaces lost while the pattern was shown (the lock screen or the other
// display mode blackened the display), then what a restore says at each of
// the presents that follow, each of a small block. Surfaces that come back
// are sent the whole picture; a display held by another program is tried
// again at the next present; surfaces that never come back hand over to
// OpenGL, which is sent the whole picture too.
struct Loss {
    const char* name;
    std::vector<HRESULT> restores_say;
    const char* then;  // the back end drawing at the end
    int restored;
};
void PrintTo(const Loss& c, std::ostream* os) { *os << c.name; }

class LostSurfaces : public FailingDevice, public testing::WithParamInterface<Loss> {};

TEST_P(LostSurfaces, ComeBackWithTheWholePictureOrHandOver) {
    const Loss& c = GetParam();
    open_with("DirectDraw 7");
    ddraw_.display.lost = true;
    win32_test::blacken(win32::window());

    for (std::size_t i = 0; i < c.restores_say.size(); ++i) {
        if (i > 0) {
            EXPECT_STREQ(win32::drawer_name(), "DirectDraw 7") << "present " << i << ": not handed over yet";
        }
        ddraw_.display.restore = c.restores_say[i];
        draw_block(100 + 40 * int(i), 200, want_);
        platform::present();
    }
    EXPECT_STREQ(win32::drawer_name(), c.then);
    EXPECT_EQ(ddraw_.display.restores, c.restored);
    expect_whole_picture("after the loss");
}

INSTANTIATE_TEST_SUITE_P(Restores, LostSurfaces,
                         testing::Values(Loss{"BackAtOnce", {DD_OK}, "DirectDraw 7", 1},
                                         Loss{"BackOnceAnotherProgramLetsGo",
                                              {DDERR_SURFACELOST, DDERR_SURFACELOST, DD_OK},
                                              "DirectDraw 7",
                                              1},
                                         Loss{"NeverBack", {DDERR_GENERIC}, "OpenGL", 0},
                                         Loss{"HeldThenNeverBack", {DDERR_SURFACELOST, DDERR_GENERIC}, "OpenGL", 0}),
                         [](const testing::TestParamInfo<Loss>& info) { return std::string(info.param.name); });

// OpenGL out of memory at the present of a small block: GDI takes over and
// is sent the whole picture, not only the block, since what the failed
// device leaves in the window is not the picture.
TEST_F(FailingDevice, OpenGlOutOfMemoryHandsTheWholePictureToGdi) {
    Loads::now().missing_dlls.push_back(L"ddraw.dll");
    open_with("OpenGL");
    gl_out_of_memory = true;
    draw_block(300, 400, want_);
    platform::present();
    EXPECT_STREQ(win32::drawer_name(), "GDI");
    expect_whole_picture("after OpenGL failed");
}

}  // namespace
