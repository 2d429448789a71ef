// The web backend's input from the page (web_backend.cpp): touches and pens
// on the canvas, the wheel, the phone's buttons and full screen, the
// device's motion, and the desktop's changes. Each listener only hands the
// event to the program (its twindial_* exports), which queues it in the
// order it came among the keys and activation changes.
//
// A library of Emscripten's (--js-library): js_listen and js_unlisten are
// called from the C++ side.
// The library's own entries, and the program's exports it calls:
/* global twindialInput, _twindial_pointer, _twindial_scroll, _twindial_button, _twindial_motion, _twindial_desktop */

mergeInto(LibraryManager.library, {
    $twindialInput: {
        // [target, type, listener] of each listener added, for js_unlisten;
        // null once it has run.
        listeners: null,

        listen: function(target, type, listener) {
            target.addEventListener(type, listener, {passive: false});
            twindialInput.listeners.push([target, type, listener]);
        },

        // Touches and pens on the canvas, at its backing store's pixels (the
        // client area's); each is captured where it goes down, so that a
        // turn that strays off the canvas goes on turning. The mouse turns
        // nothing: its events are left to the browser.
        //
        // The wheel's deltas come in pixels, lines or pages (deltaMode, read
        // before the deltas: Firefox gives pixels to a page that does not
        // ask). A notch of a common wheel is 100 pixels in Chromium on
        // Windows (3 lines of 33 1/3), 120 on Linux (3 lines of 40) and 40 on
        // macOS (one line, the system's acceleration aside), and 3 lines in
        // Firefox on Windows and Linux (the systems' default 3 lines a notch;
        // Firefox reports about 100 pixels where it gives pixels). So 100
        // pixels or 3 lines make a notch: exact on the most common of them,
        // and no more than 1.2 notches on the others; a page is a notch (a
        // wheel set to scroll by pages). Ctrl with the wheel, and a
        // touchpad's pinch (which the browser tells as that), zoom the page
        // as always and turn nothing.
        canvas: function() {
            const listen = twindialInput.listen, canvas = document.getElementById('canvas');
            const touching = (e) => e.pointerType == 'touch' || e.pointerType == 'pen';
            const at = (e, kind) => {
                const r = canvas.getBoundingClientRect();
                _twindial_pointer(kind, e.pointerId, (e.clientX - r.left) * canvas.width / r.width,
                                  (e.clientY - r.top) * canvas.height / r.height);
            };
            const up = (e) => {
                if (touching(e)) _twindial_pointer(2, e.pointerId, 0, 0);
            };
            listen(canvas, 'pointerdown', (e) => {
                if (!touching(e)) return;
                try {
                    canvas.setPointerCapture(e.pointerId);
                } catch (error) {
                    // A pointer already gone is not captured; its up comes anyway.
                }
                at(e, 0);
            });
            listen(canvas, 'pointermove', (e) => {
                if (touching(e) && canvas.hasPointerCapture(e.pointerId)) at(e, 1);
            });
            listen(canvas, 'pointerup', up);
            listen(canvas, 'pointercancel', up);
            listen(canvas, 'wheel', (e) => {
                if (e.ctrlKey) return;
                e.preventDefault();
                const notch = e.deltaMode == 1 ? 3 : e.deltaMode == 2 ? 1 : 100;
                _twindial_scroll(e.deltaX / notch, e.deltaY / notch);
            });
        },

        // Shake and Save, under the toy on a phone or a tablet, are
        // Backspace and Enter (their Windows virtual-key codes); Full screen
        // gives the page the whole screen, where the browser can. A button
        // does its one thing and keeps no keyboard focus, so that Space and
        // Enter after a tap go to the toy and never press it again. On a
        // touch screen a long press shows no menu.
        buttons: function(backspace, enter) {
            const listen = twindialInput.listen;
            const button = (id, act) => {
                const element = document.getElementById(id);
                listen(element, 'mousedown', (e) => e.preventDefault());
                listen(element, 'click', () => {
                    element.blur();
                    act();
                });
            };
            button('shake', () => _twindial_button(backspace));
            button('save', () => _twindial_button(enter));
            // Folded, the help opens over the page and closes again.
            button('help', () => {
                const open = document.body.classList.toggle('help-open');
                document.getElementById('help').setAttribute('aria-expanded', open);
            });
            twindialInput.fullScreen(button);
            listen(document.getElementById('toy'), 'contextmenu', (e) => {
                if (matchMedia('(pointer: coarse)').matches) e.preventDefault();
            });
        },

        // The Full screen button, where the browser has the Fullscreen API.
        // In the API's full screen it leaves it, and says so; in an app that
        // its manifest opens full screen (the display mode), which the page
        // cannot leave, it is not shown.
        fullScreen: function(button) {
            const page = document.documentElement, element = document.getElementById('fullscreen');
            if (!document.fullscreenEnabled || !page.requestFullscreen) {
                element.hidden = true;
                return;
            }
            const opened = matchMedia('(display-mode: fullscreen)');
            const show = () => {
                const api = !!document.fullscreenElement;
                element.textContent = api ? 'Leave full screen' : 'Full screen';
                element.hidden = !api && opened.matches;
            };
            button('fullscreen', () => {
                const done = document.fullscreenElement ? document.exitFullscreen()
                                                        : page.requestFullscreen({navigationUI: 'hide'});
                // Refused (no gesture, a browser's setting): the page stays as it is.
                done.catch(() => {});
            });
            twindialInput.listen(document, 'fullscreenchange', show);
            twindialInput.listen(opened, 'change', show);
            show();
        },

        // The device's motion, where the browser tells it (phones, tablets).
        // Where the browser asks the user first (Safari), it is asked on the
        // first touch or click, never before; refused, the Shake button wipes.
        motion: function() {
            const listen = twindialInput.listen, listeners = twindialInput.listeners;
            const motion = (e) => {
                const a = e.accelerationIncludingGravity;
                if (a && a.x != null && a.y != null && a.z != null) _twindial_motion(e.timeStamp / 1000, a.x, a.y, a.z);
            };
            if (!window.DeviceMotionEvent) return;
            if (typeof DeviceMotionEvent.requestPermission != 'function') {
                listen(window, 'devicemotion', motion);
                return;
            }
            let asked = false;
            const ask = () => {
                if (asked) return;
                asked = true;
                DeviceMotionEvent.requestPermission().then((answer) => {
                    if (answer == 'granted' && twindialInput.listeners == listeners) listen(window, 'devicemotion', motion);
                }, () => {});
            };
            listen(window, 'touchend', ask);
            listen(window, 'click', ask);
        },

        // A change of the viewport's size or of the device pixel ratio (which
        // the browser's zoom changes too) is a change of the desktop: a
        // resize, or the media query of the ratio there was ceasing to match.
        desktop: function() {
            const listeners = twindialInput.listeners;
            twindialInput.listen(window, 'resize', () => _twindial_desktop());
            const ratio = () => {
                const query = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
                const changed = () => {
                    query.removeEventListener('change', changed);
                    if (twindialInput.listeners != listeners) return;
                    _twindial_desktop();
                    ratio();
                };
                query.addEventListener('change', changed);
            };
            ratio();
        },
    },

    js_listen__deps: ['$twindialInput'],
    js_listen: function(backspace, enter) {
        const input = twindialInput;
        input.listeners = [];
        input.canvas();
        input.buttons(backspace, enter);
        input.motion();
        input.desktop();
    },

    js_unlisten__deps: ['$twindialInput'],
    js_unlisten: function() {
        const listeners = twindialInput.listeners;
        twindialInput.listeners = null;
        for (const l of listeners) l[0].removeEventListener(l[1], l[2], {passive: false});
    },
});
