// Win32 backend, drawing back end: GDI, the last resort every Windows has.
//
// Implemented features:
//  [x] Present: SetDIBitsToDevice of the changed rectangle, straight from
//      the picture's rows, onto the window's own device context (CS_OWNDC).
//  [x] Kept content: the window repaints from the picture it keeps.
// Missing features:
//  [ ] Nothing known: GDI cannot fail short of the window going.
// DEPENDENCIES: gdi32 (SetDIBitsToDevice).
#include "platform/win32/present.hpp"

namespace platform::win32 {
namespace {

class GdiPresenter final : public Presenter {
public:
    bool open(HWND window, int, int) override {
        window_ = window;
        return true;
    }

    bool present(const PixelView& picture, const Rect& r) override {
        // A top-down DIB of the rows the rectangle spans, as wide as a row
        // of the picture is long.
        const int rows = r.y1 - r.y0;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = LONG(picture.stride);
        info.bmiHeader.biHeight = -rows;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        const HDC dc = GetDC(window_);
        SetDIBitsToDevice(dc, r.x0, r.y0, DWORD(r.x1 - r.x0), DWORD(rows), r.x0, 0, 0, UINT(rows), picture.row(r.y0),
                          &info, DIB_RGB_COLORS);
        ReleaseDC(window_, dc);
        return true;
    }

private:
    HWND window_ = nullptr;
};

}  // namespace

std::unique_ptr<Presenter> load_gdi() { return std::make_unique<GdiPresenter>(); }

}  // namespace platform::win32
