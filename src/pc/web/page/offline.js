// SPDX-License-Identifier: GPL-3.0-or-later
// Working offline: the page's service worker (sw.js) keeps the page's files
// as one set, named by the build's version. A new version that came on the
// last visit takes over at the next start, before anything of the old one
// runs; the bar says when one is ready and when the page was updated.
'use strict';

(function (global) {
  const kVersionKey = 'gdsedit-version';  // the version of the page's last start

  // `observed` is what tests look at (observed.version, observed.offlineReady).
  function ShowVersion(observed, text) {
    observed.version = text;
    document.getElementById('version').textContent = text;
  }

  // The version of the set the page was served from, as its worker says.
  function AskVersion() {
    const controller = navigator.serviceWorker.controller;
    if (!controller) return Promise.resolve(null);
    return new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = (event) => resolve(event.data);
      controller.postMessage('version', [channel.port2]);
      setTimeout(() => resolve(null), 2000);
    });
  }

  // Registers the page's service worker. A new version that came on the
  // last visit takes over now: the page then starts again, whole, from the
  // new set (true is returned).
  async function TakeOffline(observed) {
    if (!navigator.serviceWorker) return false;
    let registration;
    try {
      registration = await navigator.serviceWorker.register('sw.js');
    } catch (error) {
      ShowVersion(observed, 'This page will not work offline: ' + error.message);
      return false;
    }
    const waiting = registration.waiting;
    if (waiting && navigator.serviceWorker.controller) {
      waiting.postMessage('take-over');
      // The browser may have let it take over already, as the last page
      // went away: the page starts again in either case.
      await new Promise((resolve) => {
        if (waiting.state === 'activated' || waiting.state === 'redundant') resolve();
        waiting.addEventListener('statechange', () => {
          if (waiting.state === 'activated' || waiting.state === 'redundant') resolve();
        });
        setTimeout(resolve, 5000);
      });
      location.reload();
      return true;
    }
    const version = await AskVersion();
    if (version) {
      const last = localStorage.getItem(kVersionKey);
      if (last && last !== version) ShowVersion(observed, 'The page has been updated to its new version.');
      localStorage.setItem(kVersionKey, version);
    }
    registration.addEventListener('updatefound', () => {
      const next = registration.installing;
      if (!next) return;
      next.addEventListener('statechange', () => {
        if (next.state === 'installed' && navigator.serviceWorker.controller) {
          ShowVersion(observed, 'A new version of the page is ready: it takes over the next time the page starts.');
        }
      });
    });
    navigator.serviceWorker.ready.then(() => { observed.offlineReady = true; });
    return false;
  }

  global.GdsOffline = Object.freeze({ TakeOffline });
})(self);
