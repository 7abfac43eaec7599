// Chromium's own DevTools for Node (Chromium 156) labels every asynchronous
// step of a paused stack, HTTPINCOMINGMESSAGE, TCPSERVERWRAP and the like,
// even where each frame under the label is ignore-listed (express's and
// node's own): paused in an express route handler, the Call Stack shows the
// handler, then how the request came. This front-end hides such a label
// with its frames, and the handler stands alone.
//
// Since its labels always show, Chromium also never takes a stack that has
// one for wholly ignore-listed: paused inside a library (a breakpoint in
// express's code), it shows the labels and "Show ignore-listed frames",
// unticked, where this front-end unfolds every frame and drops the box. Its
// pane reckons that from fields of its own, so the pane here is made with a
// view that draws such a stack as Chromium does (the box ticked shows the
// frames, and stays to be unticked); every other stack is drawn as it is.
(() => {
  if (window !== window.top) return;

  const labelEveryStep = (module) => {
    const { Item, CallStackSidebarPane: Pane, DEFAULT_VIEW } = module ?? {};
    const createForAsyncHeader = Item?.createForAsyncHeader;
    if (typeof createForAsyncHeader !== 'function' || typeof DEFAULT_VIEW !== 'function' ||
        typeof Pane?.instance !== 'function') return;

    Item.createForAsyncHeader = function (...args) {
      const item = createForAsyncHeader.apply(this, args);
      item.isIgnoreListed = false;
      return item;
    };

    const view = (input, output, target) => {
      const frames = input.items.filter((item) => !item.isAsyncHeader);
      const labelled = frames.length < input.items.length;
      const allIgnoreListed = frames.length > 0 && frames.every((item) => item.isIgnoreListed);
      if (labelled && allIgnoreListed)
        input = { ...input, showIgnoreListed: input.showIgnoreListedChecked, showIgnoreListMessage: true };
      return DEFAULT_VIEW(input, output, target);
    };
    let pane = null;
    Pane.instance = ({ forceNew } = { forceNew: null }) => {
      if (!pane || forceNew) pane = new Pane(undefined, view);
      return pane;
    };
    const removeInstance = Pane.removeInstance;
    Pane.removeInstance = function (...args) {
      pane = null;
      return removeInstance?.apply(this, args);
    };
  };

  // The front-end's entry module and what it imports have run by then; the
  // Sources panel makes its Call Stack pane later.
  addEventListener('DOMContentLoaded', () => {
    import(new URL('panels/sources/sources.js', location.href).href)
      .then((Sources) => labelEveryStep(Sources.CallStackSidebarPane))
      .catch(() => { /* not the front-end's layout: its Call Stack stays as it is */ });
  }, { once: true });
})();
