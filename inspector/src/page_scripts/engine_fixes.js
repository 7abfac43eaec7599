// Every frame, for the front-end's paths that a Chromium engine takes and
// WebKit does not (the comments in window_gtk_page.cpp say what each is for):
// the Sources editor's host as a one-cell grid, so that the editor draws a
// pane's worth of lines (without it a 2 MB script held the page); no vendor,
// so that the editor (CodeMirror, which still reads the selection through
// execCommand on Safari) takes no Safari path; ShadowRoot.getSelection, which
// the front-end's trees call on every click in them, and
// requestIdleCallback, which Sources awaits for a paused line: WebKit has
// neither. And React Native's build warns that only Blink engines are
// supported, an alert that would stop the page before it connects: it is
// dropped (Chromium's current front-end has no such warning).
(() => {
  const alert = window.alert;
  window.alert = function (message) {
    if (String(message).startsWith('DevTools is only supported in Chrome')) return;
    return alert.call(this, message);
  };
  if (typeof window.requestIdleCallback !== 'function') {
    // Runs the callback on the next turn of the event loop with a short
    // budget, as the stand-in that the front-end used to carry did.
    window.requestIdleCallback = (callback) => setTimeout(() => {
      const start = performance.now();
      callback({ didTimeout: false, timeRemaining: () => Math.max(0, 50 - (performance.now() - start)) });
    }, 1);
    window.cancelIdleCallback = (id) => clearTimeout(id);
  }
  const sheet = new CSSStyleSheet();
  sheet.replaceSync('devtools-text-editor { display: grid; grid-template: minmax(0, 1fr) / minmax(0, 1fr); }');
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  Object.defineProperty(Navigator.prototype, 'vendor', { configurable: true, enumerable: true, get: () => '' });
  if (typeof ShadowRoot !== 'function' || 'getSelection' in ShadowRoot.prototype) return;
  class ShadowSelection {
    #root; #selection;
    constructor(root, selection) { this.#root = root; this.#selection = selection; }
    #range() {
      const s = this.#selection;
      if (!s.rangeCount) return null;
      try { return s.getComposedRanges({ shadowRoots: [this.#root] })[0] ?? null; } catch { return s.getRangeAt(0); }
    }
    #end(focus) {
      const r = this.#range();
      if (!r) return [null, 0];
      const atEnd = (this.#selection.direction === 'backward') !== focus;
      return atEnd ? [r.endContainer, r.endOffset] : [r.startContainer, r.startOffset];
    }
    get anchorNode() { return this.#end(false)[0]; }
    get anchorOffset() { return this.#end(false)[1]; }
    get focusNode() { return this.#end(true)[0]; }
    get focusOffset() { return this.#end(true)[1]; }
    get isCollapsed() { const r = this.#range(); return !r || r.collapsed; }
    get rangeCount() { return this.#selection.rangeCount; }
    get type() { return this.#selection.type; }
    get direction() { return this.#selection.direction; }
    getRangeAt(index) {
      const r = index === 0 ? this.#range() : null;
      if (!r) return this.#selection.getRangeAt(index);
      const range = new Range();
      range.setStart(r.startContainer, r.startOffset);
      range.setEnd(r.endContainer, r.endOffset);
      return range;
    }
    toString() { return this.#selection.toString(); }
    static {
      for (const name of ['addRange', 'removeRange', 'removeAllRanges', 'empty', 'collapse', 'setPosition',
        'collapseToStart', 'collapseToEnd', 'extend', 'setBaseAndExtent', 'selectAllChildren',
        'deleteFromDocument', 'containsNode', 'modify']) {
        Object.defineProperty(this.prototype, name, {
          configurable: true, writable: true,
          value(...args) { return this.#selection[name](...args); },
        });
      }
    }
  }
  Object.defineProperty(ShadowRoot.prototype, 'getSelection', {
    configurable: true, writable: true,
    value() {
      const selection = this.ownerDocument.getSelection();
      return selection && new ShadowSelection(this, selection);
    },
  });
})();
