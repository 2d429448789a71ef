// The drawing back ends of the Win32 backend, one file each: Direct3D 9
// (present_d3d9.cpp), DirectDraw 7 (present_ddraw.cpp), OpenGL 1.1
// (present_opengl.cpp) and GDI (present_gdi.cpp). The window tries them in
// this order, from start(), and keeps the first that works.
//
// A back end knows nothing of the Screen: it takes its size from the window
// it is opened on and the picture it is handed.
//
// Implemented features:
//  [x] One interface for every drawing back end: opened on a window at a
//      size (again at a new size), a present of a rectangle of the picture.
// Missing features:
//  [ ] Nothing known.
#pragma once

#include <memory>

#include "platform/screen.hpp"
#include "platform/win32/win32_system.hpp"

namespace platform::win32 {

class Presenter {
public:
    virtual ~Presenter() = default;  // releases the device and the DLL

    // Makes the device or surfaces that show a width x height picture in
    // the client area of `window`. Called again with a new size when the
    // client area changes; false: this back end cannot draw there.
    virtual bool open(HWND window, int width, int height) = 0;

    // Shows rectangle `r` of `picture` (as large as the client area) one to
    // one and leaves the rest of the client area as it was. Never waits for
    // vertical sync and never handles window messages. False: the device is
    // gone for good and the next back end must take over.
    virtual bool present(const PixelView& picture, const Rect& r) = 0;
};

// Each loads its DLL and checks that the system offers what it needs; null
// where it does not. GDI is always there.
std::unique_ptr<Presenter> load_d3d9();
std::unique_ptr<Presenter> load_ddraw();
std::unique_ptr<Presenter> load_opengl();
std::unique_ptr<Presenter> load_gdi();

}  // namespace platform::win32
