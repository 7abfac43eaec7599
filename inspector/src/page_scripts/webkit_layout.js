// Where WebKit lays the front-end out otherwise than Chromium, a rule that
// gives it Chromium's look.
//  - The Console's prompt sign (`›`) is placed by `position: absolute` with
//    `top` and `left` against its widget, a `display: inline` element
//    (`position: relative`) that holds only blocks: the editor, the eager
//    preview and the sign. The inline is split around those blocks, and
//    Chromium takes the first of its pieces as the sign's containing block,
//    as CSS says; WebKit takes the last, below the editor. So the sign stood
//    under the line it prompts for (its top 25 px lower, 10 px clear of the
//    line's bottom), where Chromium shows it beside it. As a block,
//    the widget looks the same (the pieces around its blocks are empty) and
//    is one box, which both engines take alike.
//  - A data grid's header (the Network panel's list) is as tall as its
//    <thead> says: 24 px for the Network panel's usual rows, 31 px for its
//    large ones. WebKit takes no height of a table's row group, only of its
//    rows and cells, so the header stood 21 px tall, its cells' own height
//    (Chromium: 24 px), and shorter than the waterfall's header beside it. The
//    header's one row takes its row group's height, which WebKit keeps.
(() => {
  if (window !== window.top || typeof CSSStyleSheet !== 'function' || !('adoptedStyleSheets' in Document.prototype))
    return;
  try {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync('#console-prompt > devtools-widget { display: block; }\n'
      + '.data-grid thead > tr:only-child { height: inherit; }');
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  } catch { /* no constructed sheets in this engine: the page keeps its own layout */ }
})();
