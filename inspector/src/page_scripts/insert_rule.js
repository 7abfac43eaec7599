// WebKit rejects some selectors the front-end uses (":host-context()"); one
// rejected rule would abort the rest of a style sheet's setup. The editor
// (CodeMirror) inserts its themes' rules one by one, and the Sources
// editor's themes use that selector: its first such rule threw, the rest of
// the editor's styles never came, and a paused line showed no highlight. An
// inert rule takes its place so that later indexes stay right.
(() => {
  const p = CSSStyleSheet.prototype, insert = p.insertRule;
  p.insertRule = function (rule, ...rest) {
    try {
      return insert.call(this, rule, ...rest);
    } catch (e) {
      if (e instanceof DOMException && e.name === 'SyntaxError') return insert.call(this, '@media not all {}', ...rest);
      throw e;
    }
  };
})();
