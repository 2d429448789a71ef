// The idle floor of the Windows build: a Win32 window of the toy's size and
// style that does what every window does and nothing more. It shows the
// toy's body colour, and each pass handles the messages waiting once
// (PeekMessage) and sleeps to the toy's frame schedule (16, 17, 17 ms), the
// timer's resolution raised to 1 ms as the program raises it.
// tools/measure.py runs it under Wine beside the program: idle, the program
// costs no more than this.
//
//     win32_floor.exe
//
// It ends when its window is closed.
#include <windows.h>
// windows.h first
#include <mmsystem.h>

#include "platform/frame_schedule.hpp"
#include "toy/toy.hpp"

namespace {

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(window, &paint);
            const HBRUSH body = CreateSolidBrush(RGB(toy::kBody.r, toy::kBody.g, toy::kBody.b));
            FillRect(dc, &paint.rcPaint, body);
            DeleteObject(body);
            EndPaint(window, &paint);
            return 0;
        }
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const bool raised = timeBeginPeriod(1) == TIMERR_NOERROR;
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = window_proc;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    window_class.lpszClassName = L"TwindialFloor";
    RegisterClassExW(&window_class);
    constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, toy::kWidth, toy::kHeight};
    AdjustWindowRect(&frame, kStyle, FALSE);
    const HWND window = CreateWindowExW(0, window_class.lpszClassName, L"Twin-Dial floor", kStyle | WS_VISIBLE,
                                        CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                                        frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    platform::FrameSchedule schedule;
    schedule.start(60, timeGetTime());
    for (bool quit = false; !quit;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            quit = quit || message.message == WM_QUIT;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        const std::int32_t wait = schedule.advance(timeGetTime());
        if (wait > 0) Sleep(DWORD(wait));
    }
    if (raised) timeEndPeriod(1);
    return 0;
}
