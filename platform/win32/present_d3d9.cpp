// Win32 backend, drawing back end: Direct3D 9, the first choice.
//
// Implemented features:
//  [x] Device: d3d9.dll loaded at run time; a HAL device for the desktop's
//      32-bit format, windowed, one back buffer of the picture's size, copy
//      swap effect, immediate presentation (no vertical sync).
//  [x] Present: the changed rectangle is copied into a surface in system
//      memory, from there into the back buffer (UpdateSurface), and only
//      that rectangle is presented. The back buffer is never locked: a lock
//      makes the driver read the whole buffer back from the video card.
//  [x] Lost device: reset once it can be, then the whole picture is sent
//      again; a device that cannot be reset hands over to the next back end.
// Missing features:
//  [ ] Nothing known.
// DEPENDENCIES: d3d9.dll, loaded at run time (Direct3DCreate9).

#include "platform/win32/present.hpp"  // windows.h first

#include <d3d9.h>

#include <cstring>

namespace platform::win32 {
namespace {

class D3d9Presenter final : public Presenter {
public:
    D3d9Presenter(HMODULE library, IDirect3D9* d3d) : library_(library), d3d_(d3d) {}
    ~D3d9Presenter() override {
        release(picture_);
        release(device_);
        release(d3d_);
        FreeLibrary(library_);
    }

    bool open(HWND window, int width, int height) override {
        release(picture_);
        release(device_);
        D3DPRESENT_PARAMETERS& p = parameters_;
        p = D3DPRESENT_PARAMETERS{};
        p.BackBufferWidth = UINT(width);
        p.BackBufferHeight = UINT(height);
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_COPY;
        p.hDeviceWindow = window;
        p.Windowed = TRUE;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        whole_ = true;
        return SUCCEEDED(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                            D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &p,
                                            &device_)) &&
               SUCCEEDED(device_->CreateOffscreenPlainSurface(UINT(width), UINT(height), D3DFMT_X8R8G8B8,
                                                              D3DPOOL_SYSTEMMEM, &picture_, nullptr));
    }

    bool present(const PixelView& picture, const Rect& changed) override {
        const HRESULT level = device_->TestCooperativeLevel();
        if (level == D3DERR_DEVICELOST) return true;  // not yet: shown once it is back
        if (level == D3DERR_DEVICENOTRESET) {
            const HRESULT reset = device_->Reset(&parameters_);
            if (reset == D3DERR_DEVICELOST) return true;
            if (FAILED(reset)) return false;
            whole_ = true;  // the back buffer's content is gone
        } else if (FAILED(level)) {
            return false;
        }
        const Rect r = whole_ ? picture.bounds() : changed;
        RECT area{r.x0, r.y0, r.x1, r.y1};
        D3DLOCKED_RECT locked{};
        if (FAILED(picture_->LockRect(&locked, &area, 0))) return true;
        auto* to = static_cast<std::uint8_t*>(locked.pBits);
        for (int y = r.y0; y < r.y1; ++y, to += locked.Pitch) {
            std::memcpy(to, picture.row(y) + r.x0, std::size_t(r.x1 - r.x0) * 4);
        }
        picture_->UnlockRect();
        IDirect3DSurface9* back = nullptr;
        if (FAILED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return true;
        POINT at{r.x0, r.y0};
        if (SUCCEEDED(device_->UpdateSurface(picture_, &area, back, &at))) whole_ = false;
        back->Release();
        const HRESULT shown = device_->Present(&area, &area, nullptr, nullptr);
        return SUCCEEDED(shown) || shown == D3DERR_DEVICELOST;
    }

private:
    HMODULE library_;
    IDirect3D9* d3d_;
    IDirect3DDevice9* device_ = nullptr;
    IDirect3DSurface9* picture_ = nullptr;  // in system memory: written without a read-back
    D3DPRESENT_PARAMETERS parameters_{};
    bool whole_ = true;  // the next present sends the whole picture
};

}  // namespace

// Chosen where a HAL device for the desktop's 32-bit format can draw into a
// window.
std::unique_ptr<Presenter> load_d3d9() {
    const HMODULE library = system_libraries().load(L"d3d9.dll");
    if (library == nullptr) return nullptr;
    using Create = IDirect3D9*(WINAPI*)(UINT);
    const auto create = library_function<Create>(library, "Direct3DCreate9");
    IDirect3D9* d3d = create != nullptr ? create(D3D_SDK_VERSION) : nullptr;
    D3DDISPLAYMODE mode{};
    if (d3d != nullptr && SUCCEEDED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode)) &&
        mode.Format == D3DFMT_X8R8G8B8 &&
        SUCCEEDED(d3d->CheckDeviceType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, D3DFMT_X8R8G8B8, TRUE))) {
        return std::make_unique<D3d9Presenter>(library, d3d);
    }
    release(d3d);
    FreeLibrary(library);
    return nullptr;
}

}  // namespace platform::win32
