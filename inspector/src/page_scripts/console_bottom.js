// The Console keeps its newest line in view by scrolling its list to
// 10,000,000 px after each refresh, which it takes for "the bottom". Past
// about 526,000 lines of one row (19 px each) the list is taller than that:
// with 600,000 lines logged, the Console showed a blank area for good,
// scrolled to 10,000,000 of its 10,800,319 px while the lines it had drawn
// sat at the bottom, and the page sat idle. So, while the list keeps to its
// bottom, the front-end's scroll to 10,000,000 px goes to the list's real end
// instead.
//
// The scroll itself is what changes, not a second one after it: the list
// refreshes on every scroll, and a refresh that went up to 10,000,000 px and
// back down to the end scrolled twice, which asked for the next refresh, so
// the Console refreshed for as long as it was open. Scrolled once, to where
// it already is, the list scrolls no more and the refreshes stop.
(() => {
  if (window !== window.top) return;

  const FRONT_END_BOTTOM = 10000000;
  const scrollTop = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollTop');
  if (!scrollTop?.get || !scrollTop.set) return;

  const keepToTheEnd = (ConsoleViewport) => {
    const viewport = ConsoleViewport.prototype;
    const { refresh, stickToBottom } = viewport;
    if (typeof refresh !== 'function' || typeof stickToBottom !== 'function') return;
    const lists = new WeakSet();
    viewport.refresh = function (...args) {
      const owner = this;
      const list = this.element;
      if (list instanceof Element && !lists.has(list)) {
        lists.add(list);
        Object.defineProperty(list, 'scrollTop', {
          configurable: true,
          get() { return scrollTop.get.call(this); },
          set(value) {
            const toTheEnd = value === FRONT_END_BOTTOM && owner.stickToBottom() && this.scrollHeight > value;
            scrollTop.set.call(this, toTheEnd ? this.scrollHeight : value);
          },
        });
      }
      return refresh.apply(this, args);
    };
  };

  // The front-end's entry module has run by then; the Console refreshes its
  // list later, once it has lines.
  addEventListener('DOMContentLoaded', () => {
    import(new URL('panels/console/console.js', location.href).href)
      .then((Console) => keepToTheEnd(Console.ConsoleViewport.ConsoleViewport))
      .catch(() => { /* not the front-end's layout: it keeps its own */ });
  }, { once: true });
})();
