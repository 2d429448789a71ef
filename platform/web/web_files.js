// The web backend's files (web_files.cpp): a finished file handed to the
// browser, as a download or to the system's share sheet.
//
// A library of Emscripten's (--js-library): js_keep and js_kept are called
// from the C++ side.
// The library's own entry:
/* global twindialFiles */

mergeInto(LibraryManager.library, {
    $twindialFiles: {
        // What became of the last file handed over: 1 kept (downloaded or
        // shared), 0 not (the share sheet closed without a choice), -1 not
        // known yet (the share sheet is up).
        outcome: 1,

        download: function(bytes, name) {
            const link = document.createElement('a');
            link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
            link.download = name;
            document.body.appendChild(link);
            link.click();
            link.remove();
            setTimeout(() => URL.revokeObjectURL(link.href), 60000);
        },

        // The share of a PNG picture as a PNG image under the name's stem,
        // where the browser can hand files to the system's share sheet and
        // the page is on a phone or a tablet (a coarse main pointer: a
        // desktop's browser that shares opens a sheet of other programs, not
        // a place to keep pictures); else null.
        shareable: function(bytes, name) {
            const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
            const png = signature.every((b, i) => bytes[i] == b);
            if (!png || !navigator.canShare || !navigator.share || !matchMedia('(pointer: coarse)').matches)
                return null;
            const dot = name.lastIndexOf('.');
            const shared = {files: [new File([bytes], (dot > 0 ? name.slice(0, dot) : name) + '.png',
                                             {type: 'image/png'})]};
            try {
                return navigator.canShare(shared) ? shared : null;
            } catch (error) {
                return null;
            }
        },
    },

    // Hands `size` bytes at `data` to the browser under `name`: a download,
    // or the share sheet (twindialFiles.shareable). The person's closing
    // the sheet without a choice keeps nothing; should the sheet fail for
    // another reason (the browser wanting a fresher gesture), the download.
    js_keep__deps: ['$twindialFiles'],
    js_keep: function(name, data, size) {
        const files = twindialFiles;
        const bytes = HEAPU8.slice(data, data + size), filename = UTF8ToString(name);
        const shared = files.shareable(bytes, filename);
        if (!shared) {
            files.download(bytes, filename);
            files.outcome = 1;
            return;
        }
        files.outcome = -1;
        navigator.share(shared).then(() => {
            files.outcome = 1;
        }, (error) => {
            if (error.name != 'AbortError') files.download(bytes, filename);
            files.outcome = error.name == 'AbortError' ? 0 : 1;
        });
    },

    // What became of the file js_keep was last handed (twindialFiles.outcome).
    js_kept__deps: ['$twindialFiles'],
    js_kept: function() {
        return twindialFiles.outcome;
    },
});
