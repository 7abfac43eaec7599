// Node's Network domain (node --experimental-network-inspection) sends
// requestWillBeSent without a documentURL, which the protocol has in every
// such event: a program's requests come from no document. Chromium's current
// front-end reads the initiating document's origin of each new request from
// that URL, and threw there ("undefined is not an object (evaluating
// 'url.trim')"): the request was never listed, and the Network panel stayed
// empty (in Chromium's engine too; Chromium 156's own, older front-end reads
// no such origin and lists them). The event is given an empty documentURL
// instead, which the front-end takes for an origin of no document, as it
// does for a request of an opaque one.
(() => {
  if (window !== window.top) return;

  const fillDocumentURL = (NetworkDispatcher) => {
    const dispatcher = NetworkDispatcher?.prototype;
    const requestWillBeSent = dispatcher?.requestWillBeSent;
    if (typeof requestWillBeSent !== 'function') return;
    dispatcher.requestWillBeSent = function (event, ...rest) {
      const given = event && typeof event === 'object' && typeof event.documentURL !== 'string'
        ? { ...event, documentURL: '' } : event;
      return requestWillBeSent.call(this, given, ...rest);
    };
  };

  // The front-end's entry module has run by then; requests come once it has
  // connected.
  addEventListener('DOMContentLoaded', () => {
    import(new URL('core/sdk/sdk.js', location.href))
      .then((SDK) => fillDocumentURL(SDK.NetworkManager?.NetworkDispatcher))
      .catch(() => { /* not the front-end's layout: it keeps its own */ });
  }, { once: true });
})();
