// A source map (or a source it names) at an http(s) URL, for a target with
// no page: node and deno. Chromium's current front-end loads such a file
// through the target first (Network.loadNetworkResource), and when that
// fails it gives up unless a page's content security policy is known to
// allow the load; a node target has no page and so no policy to ask, and
// node 20 has no loadNetworkResource: no http map of a node program loaded
// at all (Chromium's own, older DevTools loads them through its host). So
// a load that failed for a target without a page is made again through the
// host, as the front-end does for any load it does not give its target;
// the viewer's own rules decide what it loads there.
(() => {
  if (window !== window.top) return;

  const loadAgainThroughHost = (SDK, Host) => {
    const Loader = SDK.PageResourceLoader?.PageResourceLoader;
    const loadResource = Loader?.prototype.loadResource;
    const load = Host.ResourceLoader?.load;
    const pageModel = SDK.ResourceTreeModel?.ResourceTreeModel;
    if (typeof loadResource !== 'function' || typeof load !== 'function' || !pageModel) return;

    const pageless = (initiator) => {
      const target = initiator?.target ?? SDK.TargetManager.TargetManager.instance().primaryPageTarget();
      return Boolean(target) && !target.model(pageModel);
    };
    const throughHost = (url) => new Promise((resolve, reject) => {
      load(url, {}, (success, _headers, content, error) => {
        if (success) resolve({ content });
        else reject(new Error(error?.message || `could not load ${url}`));
      });
    });
    Loader.prototype.loadResource = async function (url, initiator, isBinary = false) {
      try {
        return await loadResource.call(this, url, initiator, isBinary);
      } catch (error) {
        if (isBinary || !/^https?:/i.test(String(url)) || !pageless(initiator)) throw error;
        return throughHost(url);
      }
    };
  };

  // The front-end's entry module has run by then; it loads maps once it has
  // connected and scripts are parsed.
  addEventListener('DOMContentLoaded', () => {
    Promise.all(['core/sdk/sdk.js', 'core/host/host.js'].map((path) => import(new URL(path, location.href).href)))
      .then(([SDK, Host]) => loadAgainThroughHost(SDK, Host))
      .catch(() => { /* not the front-end's layout: it loads as it does */ });
  }, { once: true });
})();
