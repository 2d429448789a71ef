"""Cases and checks that more than one suite runs: a suite never imports another suite.

    drawing     the pen's mark and line, the bare drawing area (X, Wayland, Wine, web)
    desktop     what a user sees and does (X, Wayland, Wine)
    fresh_keys  key presses the program must not lose (X, Wayland)
    snapshot    the snapshot on Enter and its notice (X, Wayland)
    notice      keys typed into the box, text on standard error without one (X, Wayland)
    scaled      the toy twice as large and sharp (X at 192 dpi, Wayland at scale 2)
    sound       shakes heard, a sound server that dies (Linux, Wine)
    pad         a game controller's stick, D-pad and buttons (Linux, Wine)
    page        the web page's fixture: a tab of its own, strokes, saves, the rattle (the web suites)
"""
