// The web backend's sound (web_sound.cpp): one WebAudio context, each sound
// an AudioBuffer, each play a new source node mixed by the browser.
//
// A library of Emscripten's (--js-library): each js_sound_* entry is a
// function the C++ side declares extern "C" and calls. The context is
// Module.twindialAudio.
// The library's own entry:
/* global twindialSound */

mergeInto(LibraryManager.library, {
    $twindialSound: {
        buffers: [],
        // Whether the page has had a gesture that lets its audio start.
        gesture: false,
        // The events that may grant the page its activation: a key's
        // keydown, a touch's or a pen's pointerup, the mouse's pointerdown.
        gestures: ['keydown', 'pointerdown', 'pointerup'],

        // Called for every event that may grant activation; it counts once
        // the browser has granted it (where the browser tells).
        resume: function() {
            if (navigator.userActivation && !navigator.userActivation.isActive) return;
            twindialSound.gesture = true;
            const audio = Module.twindialAudio;
            if (audio.state == 'suspended') audio.resume();
        },
    },

    // 1 if the page has a context to play in, else 0.
    js_sound_open__deps: ['$twindialSound'],
    js_sound_open: function() {
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context) return 0;
        try {
            Module.twindialAudio = new Context();
        } catch (error) {
            return 0;
        }
        for (const type of twindialSound.gestures) window.addEventListener(type, twindialSound.resume, true);
        return 1;
    },

    // A sound of `frames` frames at `rate`; `planes`: each channel's frames as
    // floats, one channel after the other. Returns its number.
    js_sound_buffer__deps: ['$twindialSound'],
    js_sound_buffer: function(planes, channels, frames, rate) {
        const buffer = Module.twindialAudio.createBuffer(channels, frames, rate);
        for (let c = 0; c < channels; c++) {
            const start = (planes >> 2) + c * frames;
            buffer.copyToChannel(HEAPF32.subarray(start, start + frames), c);
        }
        twindialSound.buffers.push(buffer);
        return twindialSound.buffers.length - 1;
    },

    // A play that comes while the context is still starting begins once it
    // runs, from its first frame; one without any gesture before it (a
    // phone shaken before it was touched) is dropped, so that no plays pile
    // up to start together later.
    js_sound_play__deps: ['$twindialSound'],
    js_sound_play: function(id) {
        const audio = Module.twindialAudio;
        const play = () => {
            const source = audio.createBufferSource();
            source.buffer = twindialSound.buffers[id];
            source.connect(audio.destination);
            source.start();
        };
        if (audio.state == 'running')
            play();
        else if (twindialSound.gesture)
            audio.resume().then(play);
    },

    js_sound_close__deps: ['$twindialSound'],
    js_sound_close: function() {
        const audio = Module.twindialAudio;
        if (!audio) return;
        for (const type of twindialSound.gestures) window.removeEventListener(type, twindialSound.resume, true);
        audio.close();
        Module.twindialAudio = null;
    },
});
