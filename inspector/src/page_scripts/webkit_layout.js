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
(() => {
  if (window !== window.top || typeof CSSStyleSheet !== 'function' || !('adoptedStyleSheets' in Document.prototype))
    return;
  try {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync('#console-prompt > devtools-widget { display: block; }');
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  } catch { /* no constructed sheets in this engine: the page keeps its own layout */ }
})();
