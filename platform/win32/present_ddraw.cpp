// Win32 backend, drawing back end: DirectDraw 7 (DirectX 7), where
// Direct3D 9 is missing.
//
// Implemented features:
//  [x] Device: ddraw.dll loaded at run time, DirectDrawCreateEx for
//      IID_IDirectDraw7, normal cooperative level on the window (the display
//      mode is never touched).
//  [x] Surfaces: the primary surface with a clipper on the window, and an
//      off-screen surface in system memory, of the picture's size, that
//      holds the picture.
//  [x] Present: the changed rectangle is copied into the off-screen surface
//      and blitted from there to the same place in the client area, without
//      waiting for vertical sync.
//  [x] Lost surfaces: restored, then the whole picture is copied and blitted.
// Missing features:
//  [ ] Displays that are not 32 bits a pixel (the next back end draws there).
// DEPENDENCIES: ddraw.dll, loaded at run time (DirectDrawCreateEx).

#include "platform/win32/present.hpp"  // windows.h first

#include <ddraw.h>

#include <cstring>

namespace platform::win32 {
namespace {

class DdrawPresenter final : public Presenter {
public:
    DdrawPresenter(HMODULE library, IDirectDraw7* ddraw) : library_(library), ddraw_(ddraw) {}
    ~DdrawPresenter() override {
        close();
        release(ddraw_);
        FreeLibrary(library_);
    }

    bool open(HWND window, int width, int height) override {
        close();
        window_ = window;
        if (FAILED(ddraw_->SetCooperativeLevel(window, DDSCL_NORMAL))) return false;
        DDSURFACEDESC2 primary{};
        primary.dwSize = sizeof primary;
        primary.dwFlags = DDSD_CAPS;
        primary.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        if (FAILED(ddraw_->CreateSurface(&primary, &primary_, nullptr))) return false;
        // The picture's pixels are 0x00RRGGBB: blitted as they are, they
        // need a primary of that very format.
        DDPIXELFORMAT format{};
        format.dwSize = sizeof format;
        if (FAILED(primary_->GetPixelFormat(&format)) || (format.dwFlags & DDPF_RGB) == 0 ||
            format.dwRGBBitCount != 32 || format.dwRBitMask != 0xFF0000 || format.dwGBitMask != 0xFF00 ||
            format.dwBBitMask != 0xFF) {
            close();
            return false;
        }
        if (FAILED(ddraw_->CreateClipper(0, &clipper_, nullptr)) || FAILED(clipper_->SetHWnd(0, window)) ||
            FAILED(primary_->SetClipper(clipper_))) {
            close();
            return false;
        }
        DDSURFACEDESC2 picture{};
        picture.dwSize = sizeof picture;
        picture.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        picture.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        picture.dwWidth = DWORD(width);
        picture.dwHeight = DWORD(height);
        picture.ddpfPixelFormat = format;
        if (FAILED(ddraw_->CreateSurface(&picture, &picture_, nullptr))) {
            close();
            return false;
        }
        return true;
    }

    bool present(const PixelView& picture, const Rect& changed) override {
        HRESULT result = show(picture, changed);
        if (result == DDERR_SURFACELOST) {
            // Restored surfaces hold nothing: everything is sent again.
            result = ddraw_->RestoreAllSurfaces();
            if (SUCCEEDED(result)) result = show(picture, picture.bounds());
        }
        // Still lost (another program holds the display): tried again at the
        // next present. Anything else is for good.
        return SUCCEEDED(result) || result == DDERR_SURFACELOST;
    }

private:
    // Copies rectangle `r` into the off-screen surface and blits it to the
    // client area.
    HRESULT show(const PixelView& picture, const Rect& r) {
        RECT area{r.x0, r.y0, r.x1, r.y1};
        DDSURFACEDESC2 locked{};
        locked.dwSize = sizeof locked;
        HRESULT result = picture_->Lock(&area, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
        if (FAILED(result)) return result;
        auto* to = static_cast<std::uint8_t*>(locked.lpSurface);
        for (int y = r.y0; y < r.y1; ++y, to += locked.lPitch) {
            std::memcpy(to, picture.row(y) + r.x0, std::size_t(r.x1 - r.x0) * 4);
        }
        picture_->Unlock(&area);
        // The primary is the whole display: the rectangle goes where the
        // client area is now.
        POINT origin{0, 0};
        ClientToScreen(window_, &origin);
        RECT target{area.left + origin.x, area.top + origin.y, area.right + origin.x, area.bottom + origin.y};
        return primary_->Blt(&target, picture_, &area, DDBLT_WAIT, nullptr);
    }

    void close() {
        release(picture_);
        if (primary_ != nullptr) primary_->SetClipper(nullptr);
        release(clipper_);
        release(primary_);
    }

    HMODULE library_;
    IDirectDraw7* ddraw_;
    HWND window_ = nullptr;
    IDirectDrawSurface7* primary_ = nullptr;
    IDirectDrawClipper* clipper_ = nullptr;
    IDirectDrawSurface7* picture_ = nullptr;
};

}  // namespace

std::unique_ptr<Presenter> load_ddraw() {
    const HMODULE library = system_libraries().load(L"ddraw.dll");
    if (library == nullptr) return nullptr;
    using Create = HRESULT(WINAPI*)(GUID*, void**, REFIID, IUnknown*);
    const auto create = library_function<Create>(library, "DirectDrawCreateEx");
    void* ddraw = nullptr;
    if (create != nullptr && SUCCEEDED(create(nullptr, &ddraw, IID_IDirectDraw7, nullptr))) {
        return std::make_unique<DdrawPresenter>(library, static_cast<IDirectDraw7*>(ddraw));
    }
    FreeLibrary(library);
    return nullptr;
}

}  // namespace platform::win32
