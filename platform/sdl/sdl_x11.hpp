// The SDL backend's X11 part (sdl_x11.cpp): what SDL 2 tells too late or
// not at all on X11, read from the raw X events of SDL's own connection.
//  - Focus: changes to and from other programs as they happen, and those
//    our own notice box causes, told apart by the requests made around it.
//  - Keys: presses and releases by their X key codes, and the keys held
//    when the focus came back (KeymapNotify). SDL lets go of every key
//    itself when the focus goes, drops their real releases and makes up
//    presses for the modifiers (Shift, Ctrl, Alt) it finds held on return.
//  - The desktop's scale (Xft.dpi) and the end of a lost connection.
//  - Presents as frames a compositing window manager shows whole, and the
//    whole picture again when it first draws the window after a map (SDL 2
//    takes no part in the window manager's frame synchronisation).
//  - The window's first moment: placed inside the frame the window manager
//    tells before the map, and showing its first picture as it appears.
#pragma once

#include <SDL.h>

#include "platform/screen.hpp"

namespace platform::sdl::x11 {

// From backend::start(): a lost connection to the X server ends the
// program with one line on standard error and status 1.
void end_on_lost_connection();

// Xft.dpi / 96 in the X server's resource database (GNOME, KDE and Xfce
// set it with their scale); 1.0 where it is not set. Before the window,
// asked on a connection of its own.
double desktop_scale();

// Follows the raw events of a window SDL shows through X11, offers the
// window manager to synchronise its frames (see begin_frame()) and asks it
// for the frame it will put around the window. Called before the window is
// shown. False when it is no X11 window.
bool attach(SDL_Window* window);
// The window's X id.
unsigned long window();

// The sides of the window manager's frame around the client area.
struct Extents {
    int left = 0, right = 0, top = 0, bottom = 0;
};
// The frame the window manager told (_NET_FRAME_EXTENTS): before the map
// once it has answered attach()'s question, else once it framed the window.
// False while it has told none.
bool frame_extents(Extents& frame);
// Waits up to `ms` milliseconds for the answer to attach()'s question;
// false at once where the window manager takes no such questions.
bool await_frame_extents(int ms);
// Puts the window on the screen, its client area at (x, y) on the root
// window inside the frame told, and showing `picture` (as large as the
// client area) from the first moment: the X server paints it as the
// window's background at the map, until the window has been painted and a
// present has followed. Returns once the window manager has mapped it in
// its frame (or after 2 s). Presents before show() send nothing. False
// where no frame was told before the map: the window manager may move it
// then.
bool show(const PixelView& picture, int x, int y);

// Shows rectangle `r` of `picture` (as large as the client area) in the
// window: the pixels go with the request, and nothing waits for the server
// (SDL's window surface waits for it at every update). False where the
// window's visual is not the Screen's XRGB8888: SDL's surface shows it then.
bool present(const PixelView& picture, const Rect& r);
// Around what one present sends, whichever way: a compositing window
// manager shows none of it before end_frame(), and not the window at all
// before the first. end_frame() is called after every present, one that
// sent nothing too: it answers what the window manager asked meanwhile.
// Nothing is sent for a present that sent nothing and had nothing asked.
void begin_frame();
void end_frame();

// Whether an X event waits for SDL's next pump: one Xlib has read already,
// or one the server sent that is not read yet (or the connection broke).
// One poll of the connection, no request sent. True when not attached.
bool pending();

// A window system event SDL passed on (SDL_SYSWMEVENT): a raw X event.
void on_event(const SDL_SysWMmsg& message);
// SDL's key press: told with the X key code of the KeyPress just seen;
// one SDL made up with no KeyPress before it (a modifier found held when
// the focus came back, which KeymapNotify has told already) is dropped.
void on_key_down(int code, bool repeat);

// Around our notice box: the focus changes the server numbers between the
// two calls are the box's, however late they are handled. notice_opening()
// tells whether the window had the focus; notice_closed() waits for the
// window manager to give it back and takes it back where it does not.
bool notice_opening();
void notice_closed(bool had_focus);

void detach();

}  // namespace platform::sdl::x11
