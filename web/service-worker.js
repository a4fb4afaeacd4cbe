// Service worker of the browser edition: three caches with three rules (own files answered at
// once and refreshed behind; backend reads live first with the last good answer as a fallback;
// images cache first), and push notifications that arrive while no page is in front.
// Writes are never touched: queueing them is the offline write queue's job.
"use strict";

var SHELL_CACHE = "norvik-pro-shell-v99";
var API_CACHE = "norvik-pro-api-v1";
var IMAGE_CACHE = "norvik-pro-img-v1";
var CURRENT_CACHES = [SHELL_CACHE, API_CACHE, IMAGE_CACHE];
var API_TIMEOUT_MS = 8000;
var IMAGE_LIMIT = 400;
var STAMP_HEADER = "X-Zelnar-Cached-At";
var ICON_STYLE_SHEET = "css/zelnar-icons.css";
var IMAGE_PATH = /\.(png|jpe?g|webp|gif|avif|svg|bmp|ico)$/i;

// Every script, style sheet, font and bundle the pages load in a browser, the ones they add at
// run time included (the care-session style sheet, the PDF bundle of the receipt).
var SHELL_FILES = [
  "manifest.json", "images/icons/icon-192.png", "images/icons/icon-512.png",
  "images/logo.svg", "images/logo-mark.svg", "images/tmda-mark.svg",
  "js/deployment.js", "js/api.js", "js/offline-queue.js", "js/offline-file-queue.js",
  "js/ui.js", "js/page-frame.js", "js/page-transition.js", "js/pages/dashboard-model.js",
  "js/pages/dashboard-view.js", "js/pages/pos-model.js", "js/pages/pos-catalogue.js",
  "js/pages/pos-receipts.js", "js/pages/pos-view.js", "js/zelnar-doc.js", "js/zelnar-receipt.js",
  "js/add-customer-panel.js", "js/salvira.js", "js/search-timer.js", "js/zelnar-desktop-db.js",
  "js/zelnar-money.js", "js/pages/staff-model.js", "js/pages/staff-parts.js",
  "js/pages/staff-view.js", "js/pages/staff-detail-view.js",
  "js/form-widgets-model.js", "js/dropdown.js", "js/date-picker.js", "js/calculator.js",
  "js/pages/create-grn-model.js", "js/pages/create-grn-lines.js", "js/pages/create-grn-view.js",
  "js/grn-document.js", "js/pages/grn-history-model.js", "js/pages/grn-history-view.js",
  "js/pages/inventory-model.js", "js/pages/inventory-view.js", "js/pages/inventory-detail.js",
  "js/pages/inventory-edit.js", "css/inventory.css",
  "js/wholesale-panels-model.js", "js/wholesale-panels-parts.js", "js/wholesale-panels-drafts.js",
  "js/wholesale-panels.js", "js/pages/wholesale-doc-new.js", "css/wholesale-panels.css",
  "js/pages/settings-model.js", "js/pages/settings-view.js", "js/pages/settings-profile.js",
  "js/pages/settings-run.js", "js/pages/settings-visitors.js", "css/settings.css",
  "vendor/leaflet/leaflet.js", "vendor/leaflet/leaflet.css",
  "js/pages/prescription-model.js", "js/pages/prescription-parts.js",
  "js/pages/prescription-review-view.js", "js/pages/prescription-detail-view.js",
  "css/prescriptions.css",
  "css/base.css", "css/frame.css", "css/auth.css", "css/widgets.css", "css/dashboard.css",
  "css/navigation.css", "css/pos.css", "css/zelnar-doc.css", "css/zelnar-receipt.css",
  "css/salvira.css", "css/form-widgets.css", "css/create-grn.css",
  "css/grn-history.css", "css/staff.css",
  "js/wholesale-customer-panel.js", "js/pages/wholesale-customer-model.js",
  "js/pages/wholesale-customer-parts.js", "js/pages/wholesale-customer-overview.js",
  "js/pages/wholesale-customer-forms.js", "js/pages/wholesale-customer-view.js",
  "js/pages/wholesale-customer-new-model.js", "js/pages/wholesale-customer-new-view.js",
  "css/add-customer-panel.css", "css/wholesale-customer.css",
  "js/wholesale-data.js", "js/wholesale-docs.js", "js/pages/wholesale-desk-model.js",
  "js/pages/wholesale-desk-parts.js", "js/pages/wholesale-desk-filter.js",
  "js/pages/wholesale-desk-invoice.js", "js/pages/wholesale-desk-view.js", "css/wholesale.css",
  "js/pages/messages-model.js", "js/pages/messages-parts.js", "js/pages/messages-chat.js",
  "js/pages/messages-support.js", "js/pages/messages-view.js", "css/messages.css",
  "js/pages/notifications-model.js", "js/pages/notifications-view.js", "css/notifications.css",
  "vendor/phosphor/regular/style.css", "vendor/phosphor/regular/Phosphor.woff2",
  "vendor/phosphor/fill/style.css", "vendor/phosphor/fill/Phosphor-Fill.woff2",
  "vendor/html2pdf/html2pdf.bundle.min.js",
];

// Every page of the application; a page is added here when it is built.
var PAGES = ["index.html", "welcome.html", "login.html", "navigation.html", "pos.html",
  "create-grn.html", "grn-history.html", "inventory.html", "staff.html", "staff-detail.html",
  "wholesale.html", "wholesale-invoice-new.html", "wholesale-proforma-new.html",
  "wholesale-customer.html", "wholesale-customer-new.html", "settings.html",
  "prescription-review.html", "prescription-detail.html",
  "messages.html", "notifications.html"];

// Deployment settings (image host, push configuration) come from the same file the pages
// read; it assigns to "window", which a worker does not have.
self.window = self;
try { importScripts("js/deployment.js"); } catch (e) { /* defaults below */ }
var DEPLOYMENT = self.ZELNAR_DEPLOYMENT || {};

// --- install and activate ------------------------------------------------------------------
function addEach(cache, urls) {
  return Promise.all(urls.map(function (url) {
    return cache.add(url).catch(function () { /* one missing file never fails the rest */ });
  }));
}

// The navigation and button icons are only referenced from the icon style sheet, so nothing
// would fetch them before they are needed offline: read the sheet and store what it names.
async function precacheIcons() {
  try {
    var sheetUrl = new URL(ICON_STYLE_SHEET, self.registration.scope).href;
    var res = await fetch(sheetUrl);
    if (!res.ok) return;
    var css = await res.text();
    var urls = [];
    css.replace(/url\(\s*['"]?([^'")]+)['"]?\s*\)/g, function (_, ref) {
      var abs = new URL(ref, sheetUrl).href;
      if (IMAGE_PATH.test(new URL(abs).pathname) && urls.indexOf(abs) < 0) urls.push(abs);
      return "";
    });
    await addEach(await caches.open(IMAGE_CACHE), urls);
  } catch (e) { /* icons are fetched when first shown */ }
}

self.addEventListener("install", function (event) {
  event.waitUntil((async function () {
    var shell = await caches.open(SHELL_CACHE);
    await Promise.all([addEach(shell, SHELL_FILES.concat(PAGES)), precacheIcons()]);
    await self.skipWaiting();
  })());
});

async function trimImages() {
  var cache = await caches.open(IMAGE_CACHE);
  var keys = await cache.keys();
  var excess = keys.length - IMAGE_LIMIT;
  // keys() lists in insertion order: the oldest insertions go first.
  for (var i = 0; i < excess; i++) await cache.delete(keys[i]);
}

self.addEventListener("activate", function (event) {
  event.waitUntil((async function () {
    var names = await caches.keys();
    await Promise.all(names.filter(function (n) { return CURRENT_CACHES.indexOf(n) < 0; })
      .map(function (n) { return caches.delete(n); }));
    await trimImages();
    await self.clients.claim();
  })());
});

// --- fetch ---------------------------------------------------------------------------------
function isApiRead(url) { return url.pathname.indexOf("/api/v1/") >= 0; }

function isImage(request, url) {
  return request.destination === "image" ||
    (!!DEPLOYMENT.image_host && url.hostname === DEPLOYMENT.image_host) ||
    IMAGE_PATH.test(url.pathname);
}

async function stampedCopy(response) {
  var headers = new Headers(response.headers);
  headers.set(STAMP_HEADER, new Date().toISOString());
  var body = await response.clone().blob();
  return new Response(body, {
    status: response.status, statusText: response.statusText, headers: headers,
  });
}

// Live first; the stored answer only when the network fails or takes longer than the limit.
// A late answer is dropped, neither used nor stored.
async function apiNetworkFirst(request) {
  var controller = new AbortController();
  var timer = setTimeout(function () { controller.abort(); }, API_TIMEOUT_MS);
  try {
    var live = await fetch(request, { signal: controller.signal });
    clearTimeout(timer);
    if (live.ok) {
      var copy = await stampedCopy(live);
      var cache = await caches.open(API_CACHE);
      await cache.put(request.url, copy);
    }
    return live;
  } catch (err) {
    clearTimeout(timer);
    var cached = await caches.open(API_CACHE).then(function (c) { return c.match(request.url); });
    if (cached) return cached;
    throw err;
  }
}

async function imageCacheFirst(event) {
  var request = event.request;
  var cache = await caches.open(IMAGE_CACHE);
  var cached = await cache.match(request);
  var refresh = fetch(request).then(function (res) {
    // Opaque cross-origin answers still render in an image element.
    if (res.ok || res.type === "opaque") return cache.put(request, res.clone()).then(function () {
      return res;
    });
    return res;
  });
  if (cached) {
    event.waitUntil(refresh.catch(function () { /* keep the stored copy */ }));
    return cached;
  }
  return refresh;
}

// Own files are answered from the shell cache at once and fetched again behind. Fetching a
// page's twenty-odd files again on every navigation held the browser's few connections to the
// server while the page's first backend reads waited, so a file fetched within the last
// REFRESH_MS is not fetched again. The navigated page itself is always fetched again: when it
// comes back changed, a new version has been deployed, and every other file is fetched again
// on its next use.
var REFRESH_MS = 60 * 1000;
var refreshedAt = new Map();

function refreshDue(url, navigation) {
  var last = refreshedAt.get(url);
  return navigation || last === undefined || Date.now() - last >= REFRESH_MS;
}

function newVersionServed(stored, fresh) {
  var before = stored && stored.headers.get("ETag");
  var after = fresh.headers.get("ETag");
  return !!(before && after && before !== after);
}

async function shellStaleWhileRevalidate(event) {
  var request = event.request;
  var cache = await caches.open(SHELL_CACHE);
  var navigation = request.mode === "navigate";
  var cached = await cache.match(request, { ignoreSearch: navigation });
  var refresh = function () {
    refreshedAt.set(request.url, Date.now());
    return fetch(request).then(function (res) {
      if (!res.ok) return res;
      if (navigation && newVersionServed(cached, res)) refreshedAt.clear();
      return cache.put(request, res.clone()).then(function () { return res; });
    }, function (err) {
      refreshedAt.delete(request.url);
      throw err;
    });
  };
  if (cached) {
    if (refreshDue(request.url, navigation)) {
      event.waitUntil(refresh().catch(function () { /* offline: the stored copy stands */ }));
    }
    return cached;
  }
  try {
    return await refresh();
  } catch (err) {
    if (navigation) {
      var index = await cache.match(new URL("index.html", self.registration.scope).href);
      if (index) return index;
    }
    throw err;
  }
}

self.addEventListener("fetch", function (event) {
  var request = event.request;
  if (request.method !== "GET") return;
  var url = new URL(request.url);
  if (url.protocol !== "http:" && url.protocol !== "https:") return;
  if (isApiRead(url)) {
    event.respondWith(apiNetworkFirst(request));
  } else if (isImage(request, url)) {
    event.respondWith(imageCacheFirst(event));
  } else if (url.origin === self.location.origin) {
    event.respondWith(shellStaleWhileRevalidate(event));
  }
});

// --- push in the background ----------------------------------------------------------------
var FIREBASE_SDK = "https://www.gstatic.com/firebasejs/10.14.1/";

function pushConfigured() {
  var config = DEPLOYMENT.firebase_config || {};
  return !!(DEPLOYMENT.web_push_public_key && config.apiKey && config.messagingSenderId);
}

if (pushConfigured()) {
  try {
    importScripts(FIREBASE_SDK + "firebase-app-compat.js",
      FIREBASE_SDK + "firebase-messaging-compat.js");
    self.firebase.initializeApp(DEPLOYMENT.firebase_config);
    self.firebase.messaging().onBackgroundMessage(function (payload) {
      var n = (payload && payload.notification) || {};
      return self.registration.showNotification(n.title || "Zelnar Pro", {
        body: n.body || "",
        icon: "images/icons/icon-192.png",
        badge: "images/icons/icon-192.png",
        data: (payload && payload.data) || {},
      });
    });
  } catch (e) {
    // Push stays off in the background; everything else works.
  }
}

self.addEventListener("notificationclick", function (event) {
  event.notification.close();
  event.waitUntil((async function () {
    var windows = await self.clients.matchAll({ type: "window", includeUncontrolled: true });
    if (windows.length) return windows[0].focus();
    return self.clients.openWindow("index.html");
  })());
});
