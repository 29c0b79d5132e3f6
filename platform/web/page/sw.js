// The offline copy of the site. scripts/web.sh writes the site's version (a
// hash of its files) and their names in place of the two marks below, so a
// new site is a new worker: it takes over at once and drops the copy of the
// site before it.
//
// Every request goes to the network first and the copy is refreshed from
// what comes back, so a page that can reach its host is never served an old
// file; with the network gone, the copy answers.
'use strict';

const VERSION = '@VERSION@';
const FILES = ['@FILES@'];
const CACHE = 'zvenocal-' + VERSION;

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' }))))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((n) => n.startsWith('zvenocal-') && n !== CACHE).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()),
  );
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(
    fetch(request, { cache: 'no-cache' })
      .then((response) => {
        if (response.ok) {
          const copy = response.clone();
          caches.open(CACHE).then((cache) => cache.put(request, copy)).catch(() => {});
        }
        return response;
      })
      .catch(() =>
        caches.open(CACHE).then((cache) =>
          cache.match(request, { ignoreSearch: true }).then((hit) => {
            if (hit) return hit;
            // The site's own address without a file name is its page.
            if (request.mode === 'navigate') return cache.match('index.html');
            return Response.error();
          }),
        ),
      ),
  );
});
