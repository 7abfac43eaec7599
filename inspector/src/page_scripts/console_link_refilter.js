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
// change its message's height).
//
// With any of them, the pass runs, but not over and over. A pass checks a
// few messages per frame, and checking a message builds its lines, links
// included, and each new link changes once it knows its place. Each change
// started the pass again from the first message: with 20,000 lines, the line
// typed into the filter box was still not shown alone after 60 s (it was
// after 8 s with this script). A change that comes while a pass runs now
// waits for the pass to end and is then followed by one more pass; by then
// the lines are built, and that pass is quick.
(() => {
  if (window !== window.top) return;

  const linkTextMatters = (view) => view.isSidebarOpen || Boolean(view.searchRegex)
    || view.filter.currentFilter.parsedFilters.some((filter) => !filter.key && (filter.text || filter.regex));

  // Per view: whether a pass is under way, whether a link changed meanwhile,
  // and the Console's own listener, which asks for the next pass.
  const passes = new WeakMap();
  const passOf = (view) => {
    let pass = passes.get(view);
    if (!pass) passes.set(view, pass = { running: false, finished: false, changed: false, refilter: null });
    return pass;
  };

  // The pass: buildHiddenCache(0, messages) checks messages until its frame's
  // time is up, goes on in the next frame, and ends with updateMessageList();
  // a new pass cancels the one under way first.
  const followPasses = (proto) => {
    const { buildHiddenCache, cancelBuildHiddenCache, updateMessageList } = proto;
    if ([buildHiddenCache, cancelBuildHiddenCache, updateMessageList].some((f) => typeof f !== 'function')) return false;
    proto.buildHiddenCache = function (...args) {
      const pass = passOf(this);
      pass.finished = false;
      const result = buildHiddenCache.apply(this, args);
      pass.running = !pass.finished;
      if (pass.finished && pass.changed && pass.refilter) {
        pass.changed = false;
        pass.refilter();
      }
      return result;
    };
    proto.cancelBuildHiddenCache = function (...args) {
      passOf(this).running = false;
      return cancelBuildHiddenCache.apply(this, args);
    };
    proto.updateMessageList = function (...args) {
      const result = updateMessageList.apply(this, args);
      passOf(this).finished = true;
      return result;
    };
    return true;
  };

  const refilterOnlyWhenItMatters = (ConsoleView, Linkifier) => {
    const instance = ConsoleView.instance;
    const { addEventListener, removeEventListener } = Linkifier.prototype;
    if ([instance, addEventListener, removeEventListener].some((f) => typeof f !== 'function')) return;
    if (!followPasses(ConsoleView.prototype)) return;

    // The Console's linkifier gets its listener while the view is built; the
    // view is known once instance() returns it. The view takes its listener
    // away again when it is disposed, which must take the one given instead.
    let building = null;
    const given = new WeakMap(); // the Console's listener -> the one its linkifier holds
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
        if (view === null || view.linkifier !== linkifier) return listener.call(this, event);
        if (!linkTextMatters(view)) {
          view.scheduleViewportRefresh();
          return undefined;
        }
        const pass = passOf(view);
        pass.refilter = () => listener.call(this, event);
        if (pass.running) {
          pass.changed = true;
          return undefined;
        }
        return pass.refilter();
      };
      given.set(listener, gated);
      return addEventListener.call(this, eventType, gated, thisObject);
    };
    Linkifier.prototype.removeEventListener = function (eventType, listener, thisObject) {
      return removeEventListener.call(this, eventType, given.get(listener) ?? listener, thisObject);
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
