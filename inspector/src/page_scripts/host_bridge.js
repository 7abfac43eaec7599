// The host services the viewer gives the front-end, as Chromium's DevTools
// window does, over one channel: WebKit's "varnelHost" message handler,
// whose replies are promises, or WebView2's window.chrome.webview, whose
// replies come back as messages naming the request. Acts at document start
// in the top frame only, and only while it shows the front-end's own
// origin. Every message carries the token that only this script holds, so
// that the viewer can tell the front-end from any other frame (which may
// see the same channel). The viewer appends the call with the token and the
// origin.
//  - copyText and openInNewTab: the system clipboard and the desktop's
//    browser (WebKit refuses navigator.clipboard once a protocol round trip
//    has passed since the click, and window.open opens nothing here).
//  - loadNetworkResource for file: and http(s): the front-end's stand-in
//    calls fetch(), which cannot read file:// and meets CORS over http.
//  - data: source maps, which the front-end reads with an XMLHttpRequest
//    (React Native's build) or fetch() (Chromium's current one): the viewer
//    reads the same URL itself and answers for it, so that what it learns of
//    the map's sources comes from a map it read.
//  - A closed connection to the target, so that the viewer finds the
//    target again; an opened one, so that the window's title names it.
//  - Zoom, as Chromium's DevTools window gives it: Ctrl+= (also with Shift
//    or the keypad's +), Ctrl+- and Ctrl+0 ask the viewer to zoom the page in
//    Chromium's steps. The front-end leaves its own zoom actions out when it
//    has no embedder, so the keys are taken here, before any panel sees them.
(({ token, origin }) => {
  // A function that posts a message and gives a promise of the reply, or
  // nothing without a channel. The channel's functions are taken now,
  // before any of the page's own scripts has run.
  const channel = () => {
    const handler = window.webkit?.messageHandlers?.varnelHost;
    if (handler) return Function.prototype.call.bind(handler.postMessage, handler);
    const webview = window.chrome?.webview;
    if (!webview) return null;
    const postMessage = Function.prototype.call.bind(webview.postMessage, webview);
    // Ids name this document too, so that no reply meant for the document
    // before it settles a request of this one.
    const page = Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) => n.toString(16)).join('');
    const waiting = new Map();
    let last = 0;
    webview.addEventListener('message', (event) => {
      const reply = event.data?.varnelReply;
      const request = waiting.get(reply?.request);
      if (!request) return;
      waiting.delete(reply.request);
      if (typeof reply.error === 'string') request.reject(new Error(reply.error));
      else request.resolve(reply.value);
    });
    return (message) => new Promise((resolve, reject) => {
      const request = `${page}:${++last}`;
      waiting.set(request, { resolve, reject });
      postMessage({ ...message, request });
    });
  };

  // The document's origin, or for a page without one (file:) its URL.
  const here = location.host ? `${location.protocol}//${location.host}` : location.href.replace(/[?#][^]*$/, '');
  if (here !== origin || window !== window.top) return;
  const send = channel();
  if (!send) return;
  const post = (message) => send({ ...message, token });
  // A load's answer is the id of its text, which is read a part at a time.
  // Loads beyond the four the viewer runs at once wait here, in the page
  // that holds their URLs already: each one asked makes the viewer a copy of
  // its URL (a data: map's is the whole map), kept until its engine collects
  // it. (Asked beyond that, the viewer keeps only a bounded few waiting.)
  const MOST_ASKED = 4;
  let asked = 0;
  const turns = [];
  const load = async (url, onPart) => {
    if (asked >= MOST_ASKED) await new Promise((resolve) => turns.push(resolve));
    ++asked;
    try {
      const id = await post({ kind: 'load', url });
      for (let part; (part = await post({ kind: 'read', id })) !== null;) onPart(part);
    } finally {
      --asked;
      turns.shift()?.();
    }
  };
  const loadText = async (url) => {
    const parts = [];
    await load(url, (part) => parts.push(part));
    return parts.join('');
  };

  let leaving = false;
  addEventListener('pagehide', () => { leaving = true; });
  const NativeSocket = window.WebSocket;
  window.WebSocket = class WebSocket extends NativeSocket {
    constructor(...args) {
      super(...args);
      this.addEventListener('open', () => {
        post({ kind: 'connected', page: location.href, socket: this.url }).catch(() => {});
      });
      this.addEventListener('close', () => {
        if (!leaving) post({ kind: 'disconnected', page: location.href, socket: this.url }).catch(() => {});
      });
    }
  };

  const isDataMap = (url) => /^data:application\/json[;,]/i.test(url);
  const hostReads = new WeakMap();
  const open = XMLHttpRequest.prototype.open;
  const sendRequest = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.open = function (method, url, ...rest) {
    const text = String(url);
    if (isDataMap(text) && String(method).toUpperCase() === 'GET') hostReads.set(this, text);
    else hostReads.delete(this);
    return open.call(this, method, url, ...rest);
  };
  const settle = (xhr, status, text) => {
    for (const [name, value] of [['readyState', 4], ['status', status], ['responseText', text], ['response', text]])
      Object.defineProperty(xhr, name, { configurable: true, value });
    for (const type of ['readystatechange', status === 200 ? 'load' : 'error', 'loadend'])
      xhr.dispatchEvent(new Event(type));
  };
  XMLHttpRequest.prototype.send = function (body) {
    const url = hostReads.get(this);
    if (url === undefined) return sendRequest.call(this, body);
    loadText(url).then((text) => settle(this, 200, text), () => settle(this, 404, ''));
  };
  // A refused map fails as a data: URL that does not decode does.
  const nativeFetch = window.fetch;
  window.fetch = function fetch(input, init) {
    const url = typeof input === 'string' || input instanceof URL ? String(input) : '';
    const get = String(init?.method ?? 'GET').toUpperCase() === 'GET';
    if (!isDataMap(url) || !get) return nativeFetch.call(window, input, init);
    return loadText(url).then(
      (text) => new Response(text, { status: 200, headers: { 'content-type': 'application/json' } }),
      () => { throw new TypeError('Load failed'); });
  };

  // The page's zoom factor as the viewer last answered; the front-end reads
  // it (zoomFactor) whenever the window's size changes.
  let zoomFactor = 1;
  const zoom = (change) => {
    post({ kind: 'zoom', change }).then((factor) => {
      if (typeof factor === 'number') zoomFactor = factor;
    }, () => {});
  };
  const zoomKey = (event) => {
    if (!event.ctrlKey || event.altKey || event.metaKey) return null;
    if (event.code === 'Equal' || event.code === 'NumpadAdd' || event.key === '+') return 'in';
    if (event.code === 'Minus' || event.code === 'NumpadSubtract' || event.key === '-') return 'out';
    if ((event.code === 'Digit0' || event.code === 'Numpad0') && !event.shiftKey) return 'reset';
    return null;
  };
  zoom('current');
  addEventListener('keydown', (event) => {
    const change = zoomKey(event);
    if (!change) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    zoom(change);
  }, true);

  const adopted = new WeakSet();
  const adopt = (host) => {
    if (!host || typeof host !== 'object' || adopted.has(host)) return;
    adopted.add(host);
    // A lone surrogate goes as U+FFFD, as Chromium copies it: WebKit's UTF-8
    // of the text would end there, and the Windows viewer's JSON reader
    // refuses the message that holds one.
    host.copyText = (text) => {
      if (text !== null && text !== undefined) post({ kind: 'copy', text: String(text).toWellFormed() }).catch(() => {});
    };
    host.openInNewTab = (url) => { post({ kind: 'open', url: String(url) }).catch(() => {}); };
    host.zoomFactor = () => zoomFactor;
    host.zoomIn = () => zoom('in');
    host.zoomOut = () => zoom('out');
    host.resetZoom = () => zoom('reset');
    const fallback = host.loadNetworkResource;
    if (typeof fallback === 'function') {
      host.loadNetworkResource = function (url, headers, streamId, callback) {
        if (!/^(file|https?):/i.test(url)) return fallback.call(this, url, headers, streamId, callback);
        load(url, (part) => globalThis.InspectorFrontendAPI.streamWrite(streamId, part)).then(() => {
          callback({ statusCode: 200 });
        }, (error) => callback({ statusCode: 404, messageOverride: String(error?.message ?? error) }));
      };
    }
  };
  // The front-end makes its host object itself when no embedder gave one.
  // A page script that ran before this one may watch for it too.
  const earlier = Object.getOwnPropertyDescriptor(globalThis, 'InspectorFrontendHost');
  let current;
  Object.defineProperty(globalThis, 'InspectorFrontendHost', {
    configurable: true,
    get() { return earlier?.get ? earlier.get.call(this) : current; },
    set(value) {
      adopt(value);
      if (earlier?.set) earlier.set.call(this, value);
      else current = value;
    },
  });
})
