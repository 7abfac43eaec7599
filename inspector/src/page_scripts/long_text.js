// Long text that may break anywhere, such as a string the Console shows in
// full after "Show more" (base64, minified JSON, a token: no spaces), cut
// into short text nodes with a <wbr> between them, before the engine lays it
// out. WebKit takes time that grows with the square of a text node's length
// there: each time it measures the text's widths, it looks for the next line
// break opportunity from every character, and under the usual rules
// (word-break: normal) a run of letters has none before its end. A
// 300 kB string held the page for a minute and 1 MB for more than six.
//
// In short nodes that search ends at the node's end; the <wbr> keeps the line
// breaker from treating the whole string as one word it must measure on every
// line. The text looks the same: only under word-break: break-all, where a
// line may already break between any two characters, is text cut, and only
// between two characters that never join (a <wbr> adds no text, so the same
// characters are selected and copied).
//
// The Console's message body is also given inline-size containment while it
// holds such text: its width comes from the Console's flex rows and never from
// its content, but without containment the engine still measures every
// character to size those rows.
(() => {
  const LONG = 2048;  // UTF-16 code units; shorter text costs the engine little
  const PIECE = 128;

  const graphemes = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

  // The first place at or after `at` where a node may end without parting
  // characters that join: between two characters below U+0300 (no combining
  // mark, joiner or surrogate there) other than CR LF, else where a grapheme
  // ends. -1 when there is none close by.
  const cutAt = (text, at) => {
    for (let i = at, end = Math.min(text.length, at + 16); i < end; i++) {
      const before = text.charCodeAt(i - 1);
      const after = text.charCodeAt(i);
      if (before < 0x300 && after < 0x300 && !(before === 13 && after === 10)) return i;
    }
    if (!graphemes) return -1;
    const from = Math.max(0, at - 32);
    for (const { index } of graphemes.segment(text.slice(from, at + 64))) {
      if (index > 0 && from + index >= at) return from + index;
    }
    return -1;
  };

  const cut = (node) => {
    const text = node.data;
    const pieces = document.createDocumentFragment();
    let first = -1;
    let start = 0;
    for (let at = PIECE; at < text.length; at += PIECE) {
      const end = cutAt(text, at);
      if (end < 0 || end >= text.length) continue;
      if (first < 0) first = end;
      else pieces.append(document.createElement('wbr'), document.createTextNode(text.slice(start, end)));
      start = end;
      at = end;
    }
    if (first < 0) return;
    pieces.append(document.createElement('wbr'), document.createTextNode(text.slice(start)));
    node.data = text.slice(0, first);
    node.after(pieces);
  };

  const MESSAGE_BODY = '.console-message-stack-trace-wrapper > div';
  const containMessageBody = (node) => {
    for (let n = node; n; n = n.parentNode ?? n.host) {
      if (n instanceof Element && n.matches(MESSAGE_BODY)) {
        n.style.contain = 'inline-size';
        return;
      }
    }
  };

  // Text the engine lays out, where a line may break between any two
  // characters; not a style sheet's or a script's text, nor an editor's.
  const breaksAnywhere = (parent) => parent instanceof HTMLElement && parent.isConnected && !parent.isContentEditable
    && !(parent instanceof HTMLStyleElement || parent instanceof HTMLScriptElement || parent instanceof HTMLTextAreaElement)
    && getComputedStyle(parent).wordBreak === 'break-all';

  // After a long text node went into `parent`: cut it and its long siblings
  // (the part the Console showed before "Show more" is one).
  const cutLongText = (parent) => {
    if (!breaksAnywhere(parent)) return;
    let cutSome = false;
    for (const child of [...parent.childNodes]) {
      if (child.nodeType === Node.TEXT_NODE && child.length > LONG) {
        cut(child);
        cutSome = true;
      }
    }
    if (cutSome) containMessageBody(parent);
  };

  // The front-end adds such text with insertBefore ("Show more") or
  // appendChild; the engine's own insertions call neither.
  for (const name of ['insertBefore', 'appendChild']) {
    const original = Node.prototype[name];
    Object.defineProperty(Node.prototype, name, {
      configurable: true, writable: true,
      value(node, ...rest) {
        const result = original.call(this, node, ...rest);
        if (node instanceof Text && node.length > LONG) cutLongText(this);
        return result;
      },
    });
  }
})();
