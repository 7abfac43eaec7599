// Node's requests in the Network panel (node --experimental-network-inspection),
// as Chromium's DevTools lists them.
//
// Node has no document, so its Network.requestWillBeSent names no
// documentURL. The front-end takes each new request's initiator origin from
// that URL while it dispatches the event, and SecurityOrigin.create throws on
// undefined: the request is never recorded, the panel stays empty, and every
// request node makes is an uncaught TypeError on the page. A request without
// a document is given the empty URL, which the front-end takes for an opaque
// origin, as it does for any request of no known document.
(() => {
  if (window !== window.top) return;

  const withDocument = (SDK) => {
    const dispatcher = SDK.NetworkManager?.NetworkDispatcher?.prototype;
    const requestWillBeSent = dispatcher?.requestWillBeSent;
    if (typeof requestWillBeSent !== 'function') return;
    dispatcher.requestWillBeSent = function (event, ...rest) {
      const given = event && typeof event.documentURL !== 'string' ? { ...event, documentURL: '' } : event;
      return requestWillBeSent.call(this, given, ...rest);
    };
  };

  // The front-end's own modules have run by then, and its connection to node
  // has at most begun: node has been asked for no network events yet.
  addEventListener('DOMContentLoaded', () => {
    import(new URL('core/sdk/sdk.js', location.href).href).then(withDocument)
      .catch(() => { /* not the front-end's layout: nothing to fix */ });
  }, { once: true });
})();
