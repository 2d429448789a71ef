"""The machinery of the end-to-end suites (tests/e2e/*_e2e.py) and of the
measuring tools (tools/*.py), one concern a module:

    runner       the one main of every suite: PASS/SKIP/FAIL per case, "N passed, M failed", a watchdog
    gtest        a GoogleTest executable run as one case
    outcomes     Failure, Skip, check, poll
    toy_header   the toy's title, colours and places, read from toy/toy.hpp
    images       Image (RGB pixels), and waiting for a picture that shows the toy, stands still, or is the one wanted
    processes    every process started is ended on the way out; CPU and memory from /proc
    session      what an X and a Wayland session share: programs started in them, keys held
    program      one run of a program in a session: window, keys, pictures, notice boxes
    x11          XSession: a private Xvfb with openbox, or with another window manager (Mutter, Xfwm4,
                 Metacity, IceWM, KWin)
    xlib         the Xlib calls made through ctypes: pixels (one grab, or many through shared memory),
                 the cursor, raw keys, selections, counters
    backdrop     a plain coloured window behind every other
    first_moment a start watched every 20 ms: what the window showed first, and where
    wayland      WaylandSession: a private headless sway, the tests' virtual keyboard, grim
    bus_session  BusSession: a compositor driven over a session bus of its own (the two below)
    mutter_wayland  MutterWayland: Mutter as a headless Wayland compositor, keys over its D-Bus
    kwin_wayland KWinWayland: KWin on a virtual output of a fractional scale, its screenshots and scripts
    wine         WinePrefix, and the drawing back ends a run forces by turning DLLs off
    web          Browser: the page in headless Chromium through chromedriver; Site; the renderer's CPU
    soundserver  a private PulseAudio with a null sink, recorded from its monitor
    soundcheck   a recording measured against shake.wav
    pad          EvdevPad: a game controller SDL's Linux joystick driver reads from a named pipe
    cases/       cases and checks more than one suite runs

A suite sets sys.dont_write_bytecode before it imports from here, so that
no __pycache__ is left in the source tree; a tool puts tests/e2e on sys.path
first.
"""
