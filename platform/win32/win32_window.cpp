// Win32 backend: the window, its messages, the pointer, the notice boxes,
// the clock, and which drawing back end shows the picture.
//
// Implemented features:
//  [x] Window: CreateWindowExW with caption, window menu and minimise box (no
//      sizing border, no maximise), sized by AdjustWindowRectExForDpi, client
//      area centred on the primary display; no icon of its own.
//  [x] Scale: per-monitor DPI aware (v2, in the manifest): the desktop's
//      scale is the monitor's DPI / 96 and its room the monitor's work area
//      less the frame; WM_DPICHANGED (moved to a monitor of another scale)
//      resizes the window around the place the system suggests.
//  [x] Events: PeekMessageA / TranslateMessage / DispatchMessageA in pump();
//      WM_(SYS)KEYDOWN / WM_(SYS)KEYUP as key events (bit 30 = auto-repeat;
//      Shift, Ctrl and Alt by side as 160-165); WM_ACTIVATE as activation,
//      telling our own boxes by their process and ignoring activation while
//      minimised; WM_CLOSE as a close request (nothing is destroyed). System
//      key-downs other than F4 (and their WM_SYSCHAR) skip DefWindowProc, so
//      Alt+Space opens no window menu while Alt+F4 still closes.
//  [x] Pointer: hidden over the client area (ShowCursor, TrackMouseEvent),
//      the show count kept at its shown or hidden level.
//  [x] Knobs: touches and pens by their pointer messages (WM_POINTERDOWN,
//      WM_POINTERUPDATE, WM_POINTERUP, WM_POINTERCAPTURECHANGED as a lift),
//      told from the mouse and the touchpad by GetPointerType and handled
//      whole, so the system makes no mouse messages of them; the mouse's
//      and the touchpad's pointer messages go to DefWindowProc. The wheel
//      (WM_MOUSEWHEEL, WM_MOUSEHWHEEL) in notches of WHEEL_DELTA, a
//      precision touchpad's fine deltas as fractions of one.
//  [x] Drawing: Direct3D 9, else DirectDraw 7, else OpenGL 1.1, else GDI
//      (present.hpp, one file each). start() loads the first whose DLL
//      offers it; the window opens with the first of the chain from there
//      that can draw into it, and a back end that fails later hands over to
//      the next. The last picture presented is kept: WM_PAINT repaints from
//      it, whatever back end draws.
//  [x] Clock: timeGetTime, Sleep, timeBeginPeriod(1) / timeEndPeriod(1).
//  [x] Notice: MessageBoxW(GetActiveWindow(), MB_OK|MB_ICONINFORMATION|
//      MB_TOPMOST), UTF-8 converted to UTF-16, focus saved and restored.
//  [x] Game controllers (win32_gamepad.cpp): read in the pump, looked for
//      again on WM_DEVICECHANGE; A closes the notice box.
//  [x] Pending: GetQueueStatus of every kind of message (Windows 7's kinds
//      where it refuses the later ones), a stalled sound device, and the
//      game controllers' news.
// Missing features:
//  [ ] Touch and pen before Windows 8: Windows 7 has no pointer messages
//      (its WM_TOUCH is not read), and its touches and pens act as the mouse,
//      which turns nothing.
// DEPENDENCIES: user32, gdi32, winmm (timeGetTime, timeBeginPeriod); shcore
// (GetDpiForMonitor) and user32's GetPointerType (Windows 8) where the
// system has them; the drawing back ends' DLLs loaded at run time
// (present.hpp).
#include "platform/win32/win32.hpp"  // windows.h first

#include <mmsystem.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.hpp"
#include "platform/win32/present.hpp"
#include "platform/win32/win32_gamepad.hpp"

namespace platform::win32 {

namespace {

constexpr wchar_t kClassName[] = L"TwindialWindow";
constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The drawing back ends, best first.
struct Link {
    const char* name;
    std::unique_ptr<Presenter> (*load)();
};
constexpr Link kChain[] = {
    {"Direct3D 9", load_d3d9},
    {"DirectDraw 7", load_ddraw},
    {"OpenGL", load_opengl},
    {"GDI", load_gdi},
};
constexpr int kLinks = int(sizeof kChain / sizeof kChain[0]);

struct State {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    bool timer_raised = false;

    // Pointer: hide_pointer() was called; our hide is in effect; leave
    // tracking is armed.
    bool hide_over_client = false;
    bool pointer_hidden = false;
    bool tracking = false;

    // Drawing: the back end in use, its place in the chain, and the picture
    // last presented (as large as the client area), which WM_PAINT repaints
    // from.
    std::unique_ptr<Presenter> presenter;
    int link = kLinks;
    std::vector<std::uint32_t> shown;
    PixelView shown_view;

    // Scale: the DPI of the window's monitor, and where the system wants
    // the window after a move to a monitor of another DPI.
    UINT dpi = USER_DEFAULT_SCREEN_DPI;
    RECT suggested{};
    bool moved = false;

    // Knobs: user32's GetPointerType, null before Windows 8.
    BOOL(WINAPI* pointer_type)(UINT32 pointer, DWORD* type) = nullptr;
};

State& state() {
    static State s;
    return s;
}

// --- scale ---------------------------------------------------------------------

// The DPI functions of Windows 10 (1607) and 8.1, where the system has them.
UINT dpi_of(HMONITOR monitor) {
    using ForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static const auto for_monitor = [] {
        const HMODULE shcore = LoadLibraryW(L"shcore.dll");
        return shcore != nullptr ? reinterpret_cast<ForMonitor>(
                                       reinterpret_cast<void (*)()>(GetProcAddress(shcore, "GetDpiForMonitor")))
                                 : nullptr;
    }();
    UINT x = 0, y = 0;
    if (for_monitor != nullptr && SUCCEEDED(for_monitor(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x > 0) return x;
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? UINT(dpi) : USER_DEFAULT_SCREEN_DPI;
}

// The window's outer rectangle around a client rectangle, at a DPI.
RECT frame_around(RECT client, UINT dpi) {
    using Adjust = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjust = reinterpret_cast<Adjust>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (adjust == nullptr || !adjust(&client, kStyle, FALSE, 0, dpi)) AdjustWindowRect(&client, kStyle, FALSE);
    return client;
}

// The monitor the window is on; the primary one before it opens.
HMONITOR monitor() {
    const State& s = state();
    return s.window != nullptr ? MonitorFromWindow(s.window, MONITOR_DEFAULTTONEAREST)
                               : MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

// --- drawing -------------------------------------------------------------------

// Loads the first back end of the chain from `link` on that its DLL offers.
void load_from(int link) {
    State& s = state();
    s.presenter.reset();
    for (s.link = link; s.link < kLinks; ++s.link) {
        s.presenter = kChain[s.link].load();
        if (s.presenter != nullptr) return;
    }
}

// Opens the back end in use on the window, else the next ones, until one
// can draw there (GDI always can).
void open_presenter() {
    State& s = state();
    while (s.presenter != nullptr && !s.presenter->open(s.window, s.shown_view.width, s.shown_view.height)) {
        load_from(s.link + 1);
    }
}

// Shows rectangle `r` of the kept picture. A back end that fails for good
// hands over to the next, which is sent the whole picture.
void show(const Rect& r) {
    State& s = state();
    if (s.presenter == nullptr || r.empty()) return;
    if (s.presenter->present(s.shown_view, r)) return;
    load_from(s.link + 1);
    open_presenter();
    if (s.presenter != nullptr) s.presenter->present(s.shown_view, s.shown_view.bounds());
}

void repaint() {
    State& s = state();
    PAINTSTRUCT paint;
    BeginPaint(s.window, &paint);
    show(s.shown_view.bounds());
    EndPaint(s.window, &paint);
}

// --- keyboard ----------------------------------------------------------------

// The key of a key message: its place is its scan code with the extended
// bit (a key sent with no scan code, by its code alone); its code has
// Shift, Ctrl and Alt by side.
Key key_of(WPARAM wparam, LPARAM lparam) {
    const int code = int(wparam);
    const unsigned scan = unsigned(lparam >> 16) & 0xFFu;
    const bool extended = (lparam & (LPARAM{1} << 24)) != 0;
    const int place = scan != 0 ? int(scan | (extended ? 0x100u : 0u)) : 0;
    switch (code) {
        case VK_SHIFT: return {place, scan == 0x36 ? VK_RSHIFT : VK_LSHIFT};
        case VK_CONTROL: return {place, extended ? VK_RCONTROL : VK_LCONTROL};
        case VK_MENU: return {place, extended ? VK_RMENU : VK_LMENU};
        default: return {place, code};
    }
}

bool other_process(HWND other) {
    if (other == nullptr) return true;
    DWORD process = 0;
    GetWindowThreadProcessId(other, &process);
    return process != GetCurrentProcessId();
}

// --- pointer -------------------------------------------------------------------

// The show count is only ever at its shown (>= 0) or hidden (-1) level.
void set_pointer_hidden(bool hidden) {
    State& s = state();
    if (s.pointer_hidden == hidden) return;
    s.pointer_hidden = hidden;
    if (hidden) {
        while (ShowCursor(FALSE) >= 0) {}
    } else {
        while (ShowCursor(TRUE) < 0) {}
    }
}

void track_leave() {
    State& s = state();
    if (s.tracking) return;
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = s.window;
    s.tracking = TrackMouseEvent(&track) != FALSE;
}

void pointer_entered() {
    State& s = state();
    if (!s.hide_over_client || events::notice_showing()) return;
    set_pointer_hidden(true);
    track_leave();
}

// --- touch and pen ---------------------------------------------------------------

// Windows 8's pointer messages, for headers that declare them only from
// WINVER 0x0602 on (GetPointerType's POINTER_INPUT_TYPE is a DWORD).
#if WINVER < 0x0602
#define WM_POINTERUPDATE 0x0245
#define WM_POINTERDOWN 0x0246
#define WM_POINTERUP 0x0247
#define WM_POINTERCAPTURECHANGED 0x024C
#define GET_POINTERID_WPARAM(wparam) (LOWORD(wparam))
enum { PT_TOUCH = 2, PT_PEN = 3 };
#endif

// Whether the pointer of a pointer message is a touch or a pen, the ones
// that turn the knobs.
bool touch_or_pen(WPARAM wparam) {
    const State& s = state();
    DWORD type = 0;
    return s.pointer_type != nullptr && s.pointer_type(GET_POINTERID_WPARAM(wparam), &type) &&
           (type == PT_TOUCH || type == PT_PEN);
}

// A touch or a pen went down, moved, or lifted. The message's screen point
// is made a client one, at the centre of its pixel. A pen's moves while it
// hovers above the screen come too: they turn nothing, as it grabs a knob
// only when it goes down and lets go when it lifts.
void on_pointer(UINT message, WPARAM wparam, LPARAM lparam) {
    const int pointer = GET_POINTERID_WPARAM(wparam);
    if (message == WM_POINTERUP || message == WM_POINTERCAPTURECHANGED) return events::pointer_up(pointer);
    POINT at{short(LOWORD(lparam)), short(HIWORD(lparam))};
    ScreenToClient(state().window, &at);
    const double x = at.x + 0.5, y = at.y + 0.5;
    if (message == WM_POINTERDOWN)
        events::pointer_down(pointer, x, y);
    else
        events::pointer_move(pointer, x, y);
}

// --- window procedure ------------------------------------------------------------

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    State& s = state();
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            events::key_pressed(key_of(wparam, lparam), (lparam & (LPARAM{1} << 30)) != 0);
            if (message == WM_SYSKEYDOWN && wparam != VK_F4) return 0;
            break;
        case WM_SYSCHAR:
            // The character of a system key (Alt+Space would open the window menu).
            return 0;
        case WM_KEYUP:
        case WM_SYSKEYUP: events::key_released(key_of(wparam, lparam)); break;
        case WM_ACTIVATE: {
            const bool activated = LOWORD(wparam) != WA_INACTIVE;
            const bool minimised = HIWORD(wparam) != 0;
            if (!(activated && minimised)) {
                events::activation(activated, !other_process(reinterpret_cast<HWND>(lparam)));
            }
            break;
        }
        case WM_CLOSE: events::close_request(); return 0;
        case WM_MOUSEMOVE: pointer_entered(); break;
        case WM_MOUSELEAVE:
            s.tracking = false;
            set_pointer_hidden(false);
            return 0;
        case WM_POINTERDOWN:
        case WM_POINTERUPDATE:
        case WM_POINTERUP:
        case WM_POINTERCAPTURECHANGED:
            // A touch's or a pen's messages are all ours: passed on, the
            // system would make mouse messages of them.
            if (!touch_or_pen(wparam)) break;
            on_pointer(message, wparam, lparam);
            return 0;
        // Forward (away from the user) scrolls up; tilted right, right.
        case WM_MOUSEWHEEL: events::scroll(0, -double(GET_WHEEL_DELTA_WPARAM(wparam)) / WHEEL_DELTA); return 0;
        case WM_MOUSEHWHEEL: events::scroll(double(GET_WHEEL_DELTA_WPARAM(wparam)) / WHEEL_DELTA, 0); return 0;
        case WM_DEVICECHANGE: gamepad::device_changed(); break;
        case WM_PAINT: repaint(); return 0;
        case WM_ERASEBKGND: return 1;  // the whole client area is painted from the Screen
        case WM_DPICHANGED:
            s.dpi = LOWORD(wparam);
            s.suggested = *reinterpret_cast<const RECT*>(lparam);
            s.moved = true;
            events::desktop_changed();
            s.moved = false;
            return 0;
        default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

HWND window() { return state().window; }
const char* drawer_name() {
    const State& s = state();
    return s.presenter != nullptr ? kChain[s.link].name : "";
}

}  // namespace platform::win32

// --- the backend functions ------------------------------------------------------------

namespace platform::backend {

using win32::state;
using win32::State;

void enter_executable_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (n == 0) return;
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return;
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return;
    path.resize(slash == 2 && path[1] == L':' ? slash + 1 : slash);  // keep "C:\"
    SetCurrentDirectoryW(path.c_str());
}

bool start(std::string&) {
    State& s = state();
    s.instance = GetModuleHandleW(nullptr);
    s.timer_raised = timeBeginPeriod(1) == TIMERR_NOERROR;
    s.pointer_type = win32::library_function<decltype(s.pointer_type)>(win32::system_libraries().load(L"user32.dll"),
                                                                       "GetPointerType");
    win32::load_from(0);
    win32::gamepad::start();
    return true;
}

Desktop desktop() {
    State& s = state();
    const HMONITOR on = win32::monitor();
    if (s.window == nullptr) s.dpi = win32::dpi_of(on);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(on, &info);
    const RECT frame = win32::frame_around({0, 0, 0, 0}, s.dpi);
    return {s.dpi / double(USER_DEFAULT_SCREEN_DPI),
            {int(info.rcWork.right - info.rcWork.left - (frame.right - frame.left)),
             int(info.rcWork.bottom - info.rcWork.top - (frame.bottom - frame.top))}};
}

bool open_window(const std::string& caption, Size client, std::string& why) {
    State& s = state();
    const int width = client.width, height = client.height;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = win32::window_proc;
    window_class.hInstance = s.instance;
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.lpszClassName = win32::kClassName;
    RegisterClassExW(&window_class);

    // The client area centred on the primary display, the frame around it.
    RECT display{};
    GetWindowRect(GetDesktopWindow(), &display);
    const LONG left = display.right / 2 - width / 2, top = display.bottom / 2 - height / 2;
    const RECT frame = win32::frame_around({left, top, left + width, top + height}, s.dpi);

    s.shown.assign(std::size_t(width) * std::size_t(height), 0);
    s.shown_view = {s.shown.data(), width, height, std::size_t(width)};
    s.window = CreateWindowExW(0, win32::kClassName, win32::widen(caption).c_str(), win32::kStyle | WS_VISIBLE,
                               frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                               nullptr, s.instance, nullptr);
    if (s.window == nullptr) {
        why = win32::error_text(GetLastError());
        return false;
    }
    win32::open_presenter();
    return true;
}

// After a move to a monitor of another DPI the window is centred where the
// system suggests; otherwise it keeps its centre.
void resize_client(Size client) {
    State& s = state();
    s.shown.assign(std::size_t(client.width) * std::size_t(client.height), 0);
    s.shown_view = {s.shown.data(), client.width, client.height, std::size_t(client.width)};
    win32::open_presenter();
    RECT around{};
    if (s.moved)
        around = s.suggested;
    else
        GetWindowRect(s.window, &around);
    const RECT frame = win32::frame_around({0, 0, client.width, client.height}, s.dpi);
    int w = frame.right - frame.left, h = frame.bottom - frame.top;
    const auto place = [&] {
        SetWindowPos(s.window, nullptr, (around.left + around.right - w) / 2, (around.top + around.bottom - h) / 2, w,
                     h, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    place();
    // The frame may not have taken the new DPI's size yet: what the client
    // area came out as tells by how much to correct.
    RECT got{};
    GetClientRect(s.window, &got);
    if (got.right != client.width || got.bottom != client.height) {
        w += client.width - got.right;
        h += client.height - got.bottom;
        place();
    }
}

// The window is on the screen from open_window() on.
void show_window(const PixelView&) {}

void hide_pointer() {
    State& s = state();
    s.hide_over_client = true;
    if (s.window == nullptr) return;
    POINT at{};
    RECT client{};
    if (GetCursorPos(&at) && WindowFromPoint(at) == s.window && ScreenToClient(s.window, &at) &&
        GetClientRect(s.window, &client) && PtInRect(&client, at)) {
        win32::pointer_entered();
    }
}

void pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    win32::gamepad::pump();
    if (win32::sound_stalled_untold()) events::sound_lost();
}

namespace {

// Every kind of message the queue may hold or be sent; a system that knows
// some kinds not (Windows 7: touch and pointer input) refuses to be asked of
// them, and is asked of the rest.
UINT queued_kinds() {
    static const UINT kinds = [] {
        const UINT all = QS_ALLINPUT | QS_ALLPOSTMESSAGE;
        SetLastError(ERROR_SUCCESS);
        GetQueueStatus(all);
        return GetLastError() == ERROR_SUCCESS ? all : all & ~UINT(QS_TOUCH | QS_POINTER);
    }();
    return kinds;
}

}  // namespace

// What the queue holds or has been sent, by kind, asked without handling a
// message (Wine reads the X events waiting into the queue first, as a pump
// would), a lost sound device, and what the game controllers did.
bool pending() {
    return HIWORD(GetQueueStatus(queued_kinds())) != 0 || win32::sound_stall_to_tell() || win32::gamepad::pending();
}

void present(const PixelView& picture, const Rect& changed) {
    State& s = state();
    const Rect r = changed.intersect(picture.bounds()).intersect(s.shown_view.bounds());
    if (s.window == nullptr || r.empty()) return;
    for (int y = r.y0; y < r.y1; ++y) {
        std::memcpy(&s.shown[std::size_t(y) * s.shown_view.stride + std::size_t(r.x0)], picture.row(y) + r.x0,
                    std::size_t(r.x1 - r.x0) * 4);
    }
    win32::show(r);
}

bool show_notice(const std::string& caption, const std::string& text) {
    State& s = state();
    const HWND focus = GetFocus();
    // The box is ours: the pointer shows over it.
    win32::set_pointer_hidden(false);
    win32::gamepad::notice_opening();
    const int answer = MessageBoxW(GetActiveWindow(), win32::widen(text).c_str(), win32::widen(caption).c_str(),
                                   MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
    win32::gamepad::notice_closed();
    SetFocus(focus);
    if (s.tracking) {
        // Leave tracking ended with the box; the next move over the client
        // area hides the pointer again.
        TRACKMOUSEEVENT cancel{};
        cancel.cbSize = sizeof cancel;
        cancel.dwFlags = TME_LEAVE | TME_CANCEL;
        cancel.hwndTrack = s.window;
        TrackMouseEvent(&cancel);
        s.tracking = false;
    }
    return answer != 0;
}

std::uint32_t clock_ms() { return timeGetTime(); }

void sleep_ms(std::int32_t ms) {
    if (ms > 0) Sleep(DWORD(ms));
}

void shutdown() {
    State& s = state();
    s.presenter.reset();
    s.link = win32::kLinks;
    if (s.window != nullptr) {
        win32::set_pointer_hidden(false);
        DestroyWindow(s.window);
        s.window = nullptr;
        UnregisterClassW(win32::kClassName, s.instance);
    }
    if (s.timer_raised) timeEndPeriod(1);
    s.timer_raised = false;
}

}  // namespace platform::backend
