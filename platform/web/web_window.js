// The web backend's window (web_backend.cpp): the canvas on the page, the
// page's layout around it, the browser's alert and the page's end.
//
// A library of Emscripten's (--js-library): each js_* entry is a function
// the C++ side declares extern "C" and calls; twindialWindow holds what
// they share.
// The library's own entry:
/* global twindialWindow */

mergeInto(LibraryManager.library, {
    $twindialWindow: {
        // The toy's size at 100%, in CSS pixels: the Screen's, told at start.
        toy: [1, 1],
        // The page's margin all round, in CSS pixels (shell.html's body).
        margin: 8,
        // A desktop's layouts, tried in this order for the first in which the
        // toy is shown at its full size: the help under the toy, beside it,
        // both in smaller type, and last folded behind a Help button. Where
        // none leaves room for the full size, of the first two the one that
        // gives the larger toy.
        layouts: [[], ['beside'], ['small'], ['beside', 'small'], ['folded']],
        // How many of them, from the first, shrink the toy where it must.
        shrinking: 2,

        // The room the page has for the canvas in the layout it has now, in
        // CSS pixels: the viewport less the margin, less what goes beside or
        // under the toy (the help, and on a phone or a tablet its buttons),
        // so that all of it is in view with no scrolling.
        room: function() {
            const page = document.documentElement, controls = document.getElementById('controls');
            const margin = twindialWindow.margin;
            let width = page.clientWidth - 2 * margin, height = page.clientHeight - 2 * margin;
            const box = controls.getBoundingClientRect(), style = getComputedStyle(controls);
            // Beside the toy or under it, after a gap (its margin on the other
            // sides is what centres the two).
            if (getComputedStyle(document.body).flexDirection == 'row')
                width -= box.width + parseFloat(style.marginLeft);
            else
                height -= box.height + parseFloat(style.marginTop);
            return [Math.max(width, 1), Math.max(height, 1)];
        },

        // The share of its full size that a room gives the toy, at most all.
        share: function(room) {
            const toy = twindialWindow.toy;
            return Math.min(room[0] / toy[0], room[1] / toy[1], 1);
        },

        lay: function(classes) {
            const body = document.body;
            for (const name of ['beside', 'small', 'folded']) body.classList.toggle(name, classes.includes(name));
        },

        // Lays the page out and returns the room it leaves the toy. A phone's
        // or a tablet's layout is the page's own (shell.html).
        layOut: function() {
            const w = twindialWindow;
            if (matchMedia('(pointer: coarse)').matches) {
                w.lay([]);
                return w.room();
            }
            let best = null;
            for (let i = 0; i < w.layouts.length; i++) {
                w.lay(w.layouts[i]);
                const room = w.room();
                if (w.share(room) >= 1) return room;
                if (i < w.shrinking && (!best || w.share(room) > w.share(best.room)))
                    best = {classes: w.layouts[i], room: room};
            }
            w.lay(best.classes);
            return best.room;
        },

        // The canvas's size on the page: its backing store's pixels one to
        // one on the device's, so the picture is shown as it is, never
        // smoothed; where that does not fit (a backing store never smaller
        // than the Screen, on a device of few pixels), the largest of its
        // shape that does.
        //
        // Centred on the page, the toy may start between two device pixels,
        // and be drawn shifted across both: it is moved by a few CSS pixels at
        // the most to start on a whole one. Browsers lay pages out in fractions of CSS
        // pixels and draw a canvas at the device pixel nearest to where it
        // starts; Chromium's DevTools, which play a device's scale, draw it at
        // the nearest whole CSS pixel instead. Where the scale is a simple
        // fraction (1.25 is 5 device pixels to 4 CSS pixels, 1.1 is 11 to
        // 10), the toy starts where both are whole.
        fit: function() {
            const canvas = document.getElementById('canvas'), toy = document.getElementById('toy');
            const scale = window.devicePixelRatio || 1, room = twindialWindow.layOut();
            const width = canvas.width / scale, height = canvas.height / scale;
            const fit = Math.min(1, room[0] / width, room[1] / height);
            canvas.style.width = width * fit + 'px';
            canvas.style.height = height * fit + 'px';
            let step = 1;
            for (let device = 12; device >= 1; device--)
                if (Math.abs(device / scale - Math.round(device / scale)) < 1e-6) step = device;
            const r = canvas.getBoundingClientRect();
            const left = r.left - (parseFloat(toy.style.left) || 0), top = r.top - (parseFloat(toy.style.top) || 0);
            const snap = (css) => Math.round(css * scale / step) * step / scale - css + 'px';
            toy.style.left = snap(left);
            toy.style.top = snap(top);
        },
    },

    // The toy's size at 100%, width x height CSS pixels.
    js_start_window__deps: ['$twindialWindow'],
    js_start_window: function(width, height) {
        twindialWindow.toy = [width, height];
    },

    js_fit_canvas__deps: ['$twindialWindow'],
    js_fit_canvas: function() {
        twindialWindow.fit();
    },

    // The device pixels a CSS pixel has (*scale) and the room the page lays
    // out for the canvas, in device pixels (room[0] x room[1]).
    js_desktop__deps: ['$twindialWindow'],
    js_desktop: function(scale, room) {
        const ratio = window.devicePixelRatio || 1, css = twindialWindow.layOut();
        HEAPF64[scale >> 3] = ratio;
        HEAP32[room >> 2] = Math.floor(css[0] * ratio);
        HEAP32[(room >> 2) + 1] = Math.floor(css[1] * ratio);
    },

    js_open_canvas: function(caption, width, height) {
        document.title = UTF8ToString(caption);
        const canvas = document.getElementById('canvas');
        canvas.width = width;
        canvas.height = height;
        Module.twindialContext = canvas.getContext('2d', {alpha: false});
    },

    js_size_canvas: function(width, height) {
        const canvas = document.getElementById('canvas');
        canvas.width = width;
        canvas.height = height;
    },

    // Puts width x height RGBA pixels at (x, y) on the canvas.
    js_put: function(rgba, x, y, width, height) {
        const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
        Module.twindialContext.putImageData(new ImageData(pixels, width, height), x, y);
    },

    js_hide_pointer: function() {
        document.getElementById('canvas').style.cursor = 'none';
    },

    js_alert: function(text) {
        alert(UTF8ToString(text));
    },

    js_ended: function() {
        document.getElementById('ended').hidden = false;
        document.getElementById('buttons').style.visibility = 'hidden';
    },
});
