// The web backend's game controllers (web_gamepad.cpp), through the page's
// Gamepad API.
//
// A library of Emscripten's (--js-library): js_read_pads and js_listen_pads
// are called from the C++ side.
// The program's exports it calls:
/* global _twindial_pads_news */

mergeInto(LibraryManager.library, {
    // Fills `fields` numbers at `out` for each of the first `most` indices of
    // navigator.getGamepads(): whether it is there, its sticks' axes (left x,
    // y, right x, y) and its buttons as bits, bit b for the standard layout's
    // button buttons[b] (`count` of them); a controller without the standard
    // layout is as none. In a hidden tab it reads nothing and returns 0, else 1.
    js_read_pads: function(out, most, fields, buttons, count) {
        if (document.hidden) return 0;
        const pads = navigator.getGamepads ? navigator.getGamepads() : [];
        for (let i = 0; i < most; i++) {
            const pad = pads[i], at = (out >> 3) + i * fields;
            const there = !!(pad && pad.connected && pad.mapping == 'standard');
            HEAPF64[at] = there ? 1 : 0;
            for (let a = 0; a < 4; a++) HEAPF64[at + 1 + a] = there && pad.axes.length > a ? pad.axes[a] : 0;
            let bits = 0;
            for (let b = 0; there && b < count; b++) {
                const button = pad.buttons[HEAP32[(buttons >> 2) + b]];
                if (button && button.pressed) bits |= 1 << b;
            }
            HEAPF64[at + 5] = bits;
        }
        return 1;
    },

    // The browser showing the page a controller, or one going, is told to
    // the program (twindial_pads_news), which reads them again.
    js_listen_pads: function() {
        const news = () => _twindial_pads_news();
        window.addEventListener('gamepadconnected', news);
        window.addEventListener('gamepaddisconnected', news);
    },
});
