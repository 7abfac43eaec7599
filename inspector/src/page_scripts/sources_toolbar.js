// Below the editor, Sources shows the open file's own toolbar: the
// pretty-print toggle and the cursor's line and column. The front-end draws
// each file's toolbar in the same place from the same template, and its
// template machinery keeps the toolbar object already standing there: once a
// second file was opened, the toolbar still was the first file's, its
// position and its toggle, and a click on "Pretty print" formatted a file no
// longer shown (Chromium's own build of this front-end does the same). Each
// file's toolbar is given a template of its own, so that opening another
// file draws that file's toolbar afresh.
(() => {
  if (window !== window.top) return;

  const patch = (Frame) => {
    const { toolbarItems } = Frame?.prototype ?? {};
    if (typeof toolbarItems !== 'function') return;
    const templates = new WeakMap(); // each file's view: the strings of its own template
    const templateOf = (view) => {
      if (!templates.has(view)) {
        const strings = Object.freeze(Object.assign(['', ''], { raw: Object.freeze(['', '']) }));
        templates.set(view, strings);
      }
      return templates.get(view);
    };
    Frame.prototype.toolbarItems = async function (...args) {
      const items = await toolbarItems.apply(this, args);
      // A template's result (lit's shape: its kind, its strings, its values),
      // wrapped in a one-value template whose strings are this view's alone.
      if (!items || typeof items !== 'object' || items._$litType$ !== 1) return items;
      return { _$litType$: 1, strings: templateOf(this), values: [items] };
    };
  };

  // The front-end's entry module has run by then; Sources asks for a
  // toolbar only once a file is open.
  addEventListener('DOMContentLoaded', () => {
    import(new URL('panels/sources/sources.js', location.href).href)
      .then((Sources) => patch(Sources.UISourceCodeFrame?.UISourceCodeFrame))
      .catch(() => { /* not the front-end's layout: it draws its own */ });
  }, { once: true });
})();
