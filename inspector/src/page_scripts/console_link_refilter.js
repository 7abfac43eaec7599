// The Console filters its messages again, all of them, whenever one of its
// links changes (a script is parsed, a source map arrives), at most every
// 100 ms: a link's new text may make its message match the filter box or the
// search. It is also what happens while a program logs a flood of lines, since
// each new line brings a new link. The pass rebuilds the Console's whole list
// in one task: 0.5 s at 100,000 lines in WebKit, so the window answered a tab
// switch that late while lines arrived.
//
// Without a text in the filter box, a search, or the sidebar's groups, no
// message's place in the list depends on a link's text, so the pass changes
// nothing; the Console's view is refreshed instead (a link's new text may
// change its message's height). With any of them, the pass runs as before.
(() => {
  if (window !== window.top) return;

  const linkTextMatters = (view) => view.isSidebarOpen || Boolean(view.searchRegex)
    || view.filter.currentFilter.parsedFilters.some((filter) => !filter.key && (filter.text || filter.regex));

  const refilterOnlyWhenItMatters = (ConsoleView, Linkifier) => {
    const instance = ConsoleView.instance;
    const addEventListener = Linkifier.prototype.addEventListener;
    if (typeof instance !== 'function' || typeof addEventListener !== 'function') return;

    // The Console's linkifier gets its listener while the view is built; the
    // view is known once instance() returns it.
    let building = null;
    ConsoleView.instance = function (...args) {
      const outer = building;
      building = { view: null };
      const pending = building;
      try {
        pending.view = instance.apply(this, args);
        return pending.view;
      } finally {
        building = outer;
      }
    };
    Linkifier.prototype.addEventListener = function (eventType, listener, thisObject) {
      if (eventType !== 'liveLocationUpdated' || building === null || building.view !== null)
        return addEventListener.call(this, eventType, listener, thisObject);
      const pending = building;
      const linkifier = this;
      const gated = function (event) {
        const view = pending.view;
        if (view === null || view.linkifier !== linkifier || linkTextMatters(view))
          return listener.call(this, event);
        view.scheduleViewportRefresh();
      };
      return addEventListener.call(this, eventType, gated, thisObject);
    };
  };

  // The front-end's entry module has run by then; the Console's view is built
  // later, once the front-end has its settings.
  addEventListener('DOMContentLoaded', () => {
    const load = (path) => import(new URL(path, location.href).href);
    Promise.all([load('panels/console/console.js'), load('ui/legacy/components/utils/utils.js')])
      .then(([Console, Utils]) => refilterOnlyWhenItMatters(Console.ConsoleView.ConsoleView, Utils.Linkifier.Linkifier))
      .catch(() => { /* not the front-end's layout: it keeps its own */ });
  }, { once: true });
})();
