// The page's own start (--pre-js, run as the page loads, before the
// program): its "Start again" button, and, served from a web site, what
// makes it an app a phone can keep (its manifest) that starts and runs with
// no network (its service worker, which keeps this release's files). Opened
// as a file it is one file: nothing else is asked for.
(() => {
    document.getElementById('again').addEventListener('click', () => location.reload());
    if (!/^https?:$/.test(location.protocol)) return;
    const links = {'manifest': 'manifest.webmanifest', 'apple-touch-icon': 'icon-192.png'};
    for (const rel in links) {
        const link = document.createElement('link');
        link.rel = rel;
        link.href = links[rel];
        document.head.appendChild(link);
    }
    if ('serviceWorker' in navigator) {
        window.addEventListener('load', () => {
            // No worker (a private window, a browser's setting): the page
            // runs as ever, with the network.
            navigator.serviceWorker.register('service-worker.js').catch(() => {});
        });
    }
})();
