// Win32 backend, drawing back end: OpenGL 1.1, where neither Direct3D 9
// nor DirectDraw 7 is there.
//
// Implemented features:
//  [x] Device: opengl32.dll loaded at run time; an RGBA pixel format on the
//      window's own device context and a WGL context, kept current on the
//      program's one thread.
//  [x] Picture: one texture of the next powers of two at least the
//      picture's size; each present updates only the changed rectangle with
//      glTexSubImage2D (GL_EXT_bgra: the picture's bytes as they are).
//  [x] Present: the changed texels drawn one texel to one pixel (GL_NEAREST)
//      over the same pixels of the front buffer, then glFlush. Drawing only
//      the change needs a buffer that keeps the rest, and a swap keeps
//      nothing (no pixel format promises it), so there is no swap: the
//      window itself keeps the picture, and a repaint draws all of it.
//  [x] No vertical sync: nothing waits for a swap, and wglSwapIntervalEXT(0)
//      where the driver offers it.
// Missing features:
//  [ ] Drivers without GL_EXT_bgra (OpenGL 1.2 has it; the next back end
//      draws there).
// DEPENDENCIES: opengl32.dll, loaded at run time (wgl and OpenGL 1.1).

#include "platform/win32/present.hpp"  // windows.h first

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace platform::win32 {
namespace {

// The OpenGL 1.1 functions used, from opengl32.dll.
struct Gl {
    HGLRC(WINAPI* wglCreateContext)(HDC);
    BOOL(WINAPI* wglDeleteContext)(HGLRC);
    BOOL(WINAPI* wglMakeCurrent)(HDC, HGLRC);
    PROC(WINAPI* wglGetProcAddress)(LPCSTR);
    const GLubyte*(WINAPI* glGetString)(GLenum);
    void(WINAPI* glGetIntegerv)(GLenum, GLint*);
    void(WINAPI* glDrawBuffer)(GLenum);
    void(WINAPI* glFlush)();
    void(WINAPI* glGenTextures)(GLsizei, GLuint*);
    void(WINAPI* glDeleteTextures)(GLsizei, const GLuint*);
    void(WINAPI* glBindTexture)(GLenum, GLuint);
    void(WINAPI* glTexParameteri)(GLenum, GLenum, GLint);
    void(WINAPI* glTexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    void(WINAPI* glTexSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
    void(WINAPI* glPixelStorei)(GLenum, GLint);
    void(WINAPI* glEnable)(GLenum);
    void(WINAPI* glViewport)(GLint, GLint, GLsizei, GLsizei);
    void(WINAPI* glBegin)(GLenum);
    void(WINAPI* glEnd)();
    void(WINAPI* glTexCoord2f)(GLfloat, GLfloat);
    void(WINAPI* glVertex2f)(GLfloat, GLfloat);
    GLenum(WINAPI* glGetError)();
};

bool load_functions(HMODULE library, Gl& gl) {
    bool all = true;
    const auto get = [&](auto& function, const char* name) {
        function = library_function<std::remove_reference_t<decltype(function)>>(library, name);
        all = all && function != nullptr;
    };
#define TWINDIAL_GL(name) get(gl.name, #name)
    TWINDIAL_GL(wglCreateContext);
    TWINDIAL_GL(wglDeleteContext);
    TWINDIAL_GL(wglMakeCurrent);
    TWINDIAL_GL(wglGetProcAddress);
    TWINDIAL_GL(glGetString);
    TWINDIAL_GL(glGetIntegerv);
    TWINDIAL_GL(glDrawBuffer);
    TWINDIAL_GL(glFlush);
    TWINDIAL_GL(glGenTextures);
    TWINDIAL_GL(glDeleteTextures);
    TWINDIAL_GL(glBindTexture);
    TWINDIAL_GL(glTexParameteri);
    TWINDIAL_GL(glTexImage2D);
    TWINDIAL_GL(glTexSubImage2D);
    TWINDIAL_GL(glPixelStorei);
    TWINDIAL_GL(glEnable);
    TWINDIAL_GL(glViewport);
    TWINDIAL_GL(glBegin);
    TWINDIAL_GL(glEnd);
    TWINDIAL_GL(glTexCoord2f);
    TWINDIAL_GL(glVertex2f);
    TWINDIAL_GL(glGetError);
#undef TWINDIAL_GL
    return all;
}

int power_of_two_from(int n) {
    int p = 1;
    while (p < n) p *= 2;
    return p;
}

class OpenGlPresenter final : public Presenter {
public:
    OpenGlPresenter(HMODULE library, const Gl& gl) : library_(library), gl_(gl) {}
    ~OpenGlPresenter() override {
        close();
        FreeLibrary(library_);
    }

    bool open(HWND window, int width, int height) override {
        close();
        window_ = window;
        dc_ = GetDC(window);
        if (GetPixelFormat(dc_) == 0) {
            PIXELFORMATDESCRIPTOR wanted{};
            wanted.nSize = sizeof wanted;
            wanted.nVersion = 1;
            wanted.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;  // drawn in the front buffer
            wanted.iPixelType = PFD_TYPE_RGBA;
            wanted.cColorBits = 24;
            wanted.iLayerType = PFD_MAIN_PLANE;
            const int format = ChoosePixelFormat(dc_, &wanted);
            if (format == 0 || !SetPixelFormat(dc_, format, &wanted)) return fail();
        }
        context_ = gl_.wglCreateContext(dc_);
        if (context_ == nullptr || !gl_.wglMakeCurrent(dc_, context_)) return fail();
        // BGRA pixels: OpenGL 1.2, or 1.1 with GL_EXT_bgra.
        const char* extensions = reinterpret_cast<const char*>(gl_.glGetString(GL_EXTENSIONS));
        const char* version = reinterpret_cast<const char*>(gl_.glGetString(GL_VERSION));
        int major = 0, minor = 0;
        if (version != nullptr) std::sscanf(version, "%d.%d", &major, &minor);
        const bool bgra =
            major * 10 + minor >= 12 || (extensions != nullptr && std::strstr(extensions, "GL_EXT_bgra") != nullptr);
        width_ = width;
        height_ = height;
        texture_width_ = power_of_two_from(width);
        texture_height_ = power_of_two_from(height);
        GLint largest = 0;
        gl_.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        if (!bgra || texture_width_ > largest || texture_height_ > largest) return fail();

        using SwapInterval = BOOL(WINAPI*)(int);
        const auto swap_interval =
            reinterpret_cast<SwapInterval>(reinterpret_cast<void (*)()>(gl_.wglGetProcAddress("wglSwapIntervalEXT")));
        if (swap_interval != nullptr) swap_interval(0);

        gl_.glGenTextures(1, &texture_);
        gl_.glBindTexture(GL_TEXTURE_2D, texture_);
        gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, texture_width_, texture_height_, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                         nullptr);
        gl_.glEnable(GL_TEXTURE_2D);
        gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl_.glViewport(0, 0, width, height);
        gl_.glDrawBuffer(GL_FRONT);
        if (gl_.glGetError() != GL_NO_ERROR) return fail();
        return true;
    }

    bool present(const PixelView& picture, const Rect& r) override {
        gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(picture.stride));
        gl_.glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                            picture.row(r.y0) + r.x0);
        // The changed texels over the same pixels of the client area, the
        // texture's top row at the top.
        const GLfloat u0 = GLfloat(r.x0) / GLfloat(texture_width_), u1 = GLfloat(r.x1) / GLfloat(texture_width_);
        const GLfloat v0 = GLfloat(r.y0) / GLfloat(texture_height_), v1 = GLfloat(r.y1) / GLfloat(texture_height_);
        const GLfloat x0 = 2.0f * GLfloat(r.x0) / GLfloat(width_) - 1, x1 = 2.0f * GLfloat(r.x1) / GLfloat(width_) - 1;
        const GLfloat y0 = 1 - 2.0f * GLfloat(r.y0) / GLfloat(height_),
                      y1 = 1 - 2.0f * GLfloat(r.y1) / GLfloat(height_);
        gl_.glBegin(GL_QUADS);
        gl_.glTexCoord2f(u0, v0);
        gl_.glVertex2f(x0, y0);
        gl_.glTexCoord2f(u1, v0);
        gl_.glVertex2f(x1, y0);
        gl_.glTexCoord2f(u1, v1);
        gl_.glVertex2f(x1, y1);
        gl_.glTexCoord2f(u0, v1);
        gl_.glVertex2f(x0, y1);
        gl_.glEnd();
        gl_.glFlush();
        return gl_.glGetError() == GL_NO_ERROR;
    }

private:
    bool fail() {
        close();
        return false;
    }

    void close() {
        if (context_ != nullptr) {
            if (texture_ != 0) gl_.glDeleteTextures(1, &texture_);
            gl_.wglMakeCurrent(nullptr, nullptr);
            gl_.wglDeleteContext(context_);
        }
        texture_ = 0;
        context_ = nullptr;
        if (dc_ != nullptr) ReleaseDC(window_, dc_);
        dc_ = nullptr;
    }

    HMODULE library_;
    Gl gl_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
    GLuint texture_ = 0;
    int width_ = 0, height_ = 0;
    int texture_width_ = 0, texture_height_ = 0;
};

}  // namespace

std::unique_ptr<Presenter> load_opengl() {
    const HMODULE library = system_libraries().load(L"opengl32.dll");
    if (library == nullptr) return nullptr;
    Gl gl{};
    if (load_functions(library, gl)) return std::make_unique<OpenGlPresenter>(library, gl);
    FreeLibrary(library);
    return nullptr;
}

}  // namespace platform::win32
