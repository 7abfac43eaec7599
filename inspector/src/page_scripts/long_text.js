// Long text that may break anywhere, such as a string the Console shows in
// full after "Show more" (base64, minified JSON, a token: no spaces), cut
// into short text nodes with a <wbr> between them, before the engine lays it
// out. WebKit takes time that grows with the square of a text node's length
// there: each time it measures the text's widths, it looks for the next line
// break opportunity from every character, and under the usual rules
// (word-break: normal) a run of letters has none before its end. A
// 300 kB string held the page for a minute and 1 MB for more than six (in
// Chromium's current front-end too: 1 MB not shown after two minutes; with
// the cuts 0.3 to 0.45 s, Chromium 0.15 to 0.27 s).
//
// In short nodes that search ends at the node's end; the <wbr> keeps the line
// breaker from treating the whole string as one word it must measure on every
// line. The text looks the same: only under word-break: break-all, where a
// line may already break between most characters, is text cut, and only
// where a line may already break and no characters join (see mayCut); a
// <wbr> adds no text, so the same characters are selected and copied.
//
// The Console's message body is also given inline-size containment while it
// holds such text: its width comes from the Console's flex rows and never from
// its content, but without containment the engine still measures every
// character to size those rows.
//
// A long string that stays on one line, as a property of an expanded object
// shows it, is set apart in an inline-block instead (see setApart below).
(() => {
  const LONG = 2048;  // UTF-16 code units; shorter text costs the engine little

  // Where a node may end, a <wbr> before the next must neither change how the
  // text looks nor add a place where a line may break. A font shapes each
  // text node on its own, so a cut must part no characters that join
  // (Arabic, Syriac, N'Ko, Mongolian letters), form a conjunct (a virama and
  // the consonant after it) or make one grapheme (a combining mark, a
  // variation selector, a skin tone, ZWJ, flags' regional indicators, a
  // Hangul syllable's jamo, CR LF), nor two that the font kerns: Noto Sans
  // Arabic kerns the letters of a word where they do not join (after alef,
  // dal, reh, waw), so even there a cut moved what follows. A cut after the
  // space between a Mongolian word and an Arabic one moved the rest of the
  // line by part of a pixel, so none goes where the writing direction may
  // change (Latin beside Arabic, digits beside letters). And WebKit, even
  // under break-all, breaks no line after "(", a no-break space, a word
  // joiner or before a space. So a cut goes only where all that is plainly
  // true:
  //  - between two letters of scripts whose letters never join or shape
  //    with their neighbours (the Console's fonts are monospace, without
  //    ligatures or kerning), or two digits;
  //  - after a space between two words written the same way (letters of
  //    one direction, or emoji);
  //  - between two emoji that no ZWJ holds together;
  //  - after a line feed.
  // Text with none of these close by (an Arabic word, a run of punctuation)
  // is left whole there.
  const LETTER = /^\p{L}$/u;
  const PLAIN = /^[\p{sc=Latin}\p{sc=Greek}\p{sc=Cyrillic}\p{sc=Armenian}\p{sc=Georgian}\p{sc=Han}\p{sc=Hiragana}\p{sc=Katakana}\uAC00-\uD7A3]$/u;
  const DIGIT = /^\p{Nd}$/u;
  const RIGHT_TO_LEFT = /^[\p{sc=Hebrew}\p{sc=Arabic}\p{sc=Syriac}\p{sc=Thaana}\p{sc=Nko}\p{sc=Samaritan}\p{sc=Mandaic}\p{sc=Adlam}]$/u;
  const EMOJI = /^\p{Extended_Pictographic}$/u;
  const EMOJI_END = /^[\p{Extended_Pictographic}\p{Emoji_Modifier}\uFE0F\u{E007F}]$/u;
  const EMOJI_OR_FLAG = /^[\p{Extended_Pictographic}\p{Regional_Indicator}]$/u;
  const TAKES_WAY_BEFORE = /^[\p{M}\p{Grapheme_Extend}\p{Emoji_Modifier}\u200C\u200D]$/u;
  // Characters that hold on to the one before them (grapheme extenders,
  // Hangul vowel and final jamo, joiners, bidi controls) or, below, to the
  // one after them (Prepend, Hangul initial jamo, joiners, bidi controls).
  const HOLDS_BEFORE = /^[\p{M}\p{Grapheme_Extend}\p{Emoji_Modifier}\p{Bidi_Control}\u200C\u200D\u2060\uFEFF\u0E33\u0EB3\u1160-\u11FF\uD7B0-\uD7FF]$/u;
  const HOLDS_AFTER = /^[\p{Bidi_Control}\u200C\u200D\u2060\uFEFF\u0600-\u0605\u06DD\u070F\u0890\u0891\u08E2\u0D4E\u1100-\u115F\uA960-\uA97F\u{110BD}\u{110CD}\u{111C2}\u{111C3}\u{1193F}\u{11941}\u{11A3A}\u{11A84}-\u{11A89}\u{11D46}\u{11F02}]$/u;

  const isAsciiDigit = (c) => c >= 48 && c <= 57;
  const isAsciiLetter = (c) => (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
  const isLowSurrogate = (c) => c >= 0xDC00 && c <= 0xDFFF;
  // The character (a whole code point) that ends at `i`.
  const charBefore = (text, i) => (i >= 2 && isLowSurrogate(text.charCodeAt(i - 1)) ? text.slice(i - 2, i) : text[i - 1]);
  const charAt = (text, i) => String.fromCodePoint(text.codePointAt(i));

  // How a word's character is written, for a space between two words: 'R'
  // (a letter of a right-to-left script), 'L' (any other letter), 'N'
  // (emoji), else null.
  const wayOf = (c) => {
    if (LETTER.test(c)) return RIGHT_TO_LEFT.test(c) ? 'R' : 'L';
    return EMOJI_OR_FLAG.test(c) ? 'N' : null;
  };
  // How the word that ends at `i` is written, from its last character that
  // is not a mark, a skin tone or a joiner, which take their direction from
  // it (a few back at most; a bidi control there gives null).
  const wayOfWordBefore = (text, i) => {
    for (let at = i, stop = Math.max(0, i - 16); at > stop;) {
      const c = charBefore(text, at);
      if (!TAKES_WAY_BEFORE.test(c)) return wayOf(c);
      at -= c.length;
    }
    return null;
  };

  // Two letters or digits side by side that neither join, nor kern, nor
  // change the direction (see above).
  const lettersApart = (before, after) => {
    if (DIGIT.test(before) || DIGIT.test(after)) {
      return DIGIT.test(before) && DIGIT.test(after) && Math.abs(before.codePointAt(0) - after.codePointAt(0)) < 10;
    }
    return LETTER.test(before) && LETTER.test(after) && PLAIN.test(before) && PLAIN.test(after);
  };

  const mayCut = (text, i) => {
    const codeBefore = text.charCodeAt(i - 1);
    const codeAfter = text.charCodeAt(i);
    // A token's usual place. (A letter beside a digit is not: after Arabic
    // letters the digits are written in a direction of their own.)
    if (isAsciiLetter(codeBefore) ? isAsciiLetter(codeAfter) : isAsciiDigit(codeBefore) && isAsciiDigit(codeAfter)) {
      return true;
    }
    if (isLowSurrogate(codeAfter)) return false;
    if (codeBefore === 10) return true;
    const before = charBefore(text, i);
    const after = charAt(text, i);
    if (HOLDS_BEFORE.test(after) || HOLDS_AFTER.test(before)) return false;
    if (before === ' ') {
      const way = wayOf(after);
      return way !== null && wayOfWordBefore(text, i - 1) === way;
    }
    if (EMOJI.test(after)) return EMOJI_END.test(before);
    return lettersApart(before, after);
  };

  // The first place at or after `at` where a node may end, or -1 when there
  // is none close by.
  const cutAt = (text, at) => {
    for (let i = at, end = Math.min(text.length, at + 64); i < end; i++) {
      if (mayCut(text, i)) return i;
    }
    return -1;
  };

  // The engine's own setter of a text node's data, which the script's hook
  // below replaces.
  const dataSetter = Object.getOwnPropertyDescriptor(CharacterData.prototype, 'data').set;
  // The nodes a cut added after the node that kept the text's start: a new
  // text set on that node replaces them too.
  const piecesAfter = new WeakMap();

  // Cuts `node` into nodes of about `piece` units, each after the first
  // preceded by a <wbr> when `wbr` is set.
  const cut = (node, piece, wbr) => {
    const text = node.data;
    const pieces = document.createDocumentFragment();
    const add = (part) => {
      if (wbr) pieces.append(document.createElement('wbr'));
      pieces.append(document.createTextNode(part));
    };
    let first = -1;
    let start = 0;
    for (let at = piece; at < text.length; at += piece) {
      const end = cutAt(text, at);
      if (end < 0 || end >= text.length) continue;
      if (first < 0) first = end;
      else add(text.slice(start, end));
      start = end;
      at = end;
    }
    if (first < 0) return;
    add(text.slice(start));
    dataSetter.call(node, text.slice(0, first));
    piecesAfter.set(node, [...pieces.childNodes]);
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

  // A string shown as a property in an expanded object's tree (the Console's,
  // for one) stays on one line (the tree's rows do not wrap and a string
  // there is white-space: pre), clipped, with a "Copy" button after it in the
  // same line. Any box other than text in the line (that button, even
  // taken out of flow) makes WebKit size the line's content the slow way, the
  // search from every character to the end of the line: 300 kB held the page
  // for over a minute, and cutting the text into short nodes does not help,
  // since the line has no break opportunity at all. The text alone in an
  // inline-block is sized the fast way, as text alone in its line; the line
  // then holds two boxes. One line either way, the same glyphs at the same
  // places, and the same characters selected and copied. Text holding a line
  // break is left alone: it would start its next lines at the inline-block's
  // left edge instead of the line's.
  //
  // Known by where it is, not by its computed style: in WebKit, reading a
  // computed style there (white-space, text-wrap-mode) lays the page out
  // first, with the text still as it came, which is the very cost avoided.
  const ONE_LINE_VALUE = '.name-and-value .object-value-string';
  const staysOnOneLine = (parent) => parent instanceof HTMLElement && parent.isConnected && !parent.isContentEditable
    && parent.closest(ONE_LINE_VALUE) !== null;

  const ALONE = 'varnel-long-text';
  const setApart = (node) => {
    let first = node;
    while (first.previousSibling instanceof Text) first = first.previousSibling;
    const run = [];
    for (let n = first; n instanceof Text; n = n.nextSibling) run.push(n);
    if (run.some((text) => /[\n\r]/.test(text.data))) return;
    const box = document.createElement('span');
    box.className = ALONE;
    box.style.display = 'inline-block';
    // A template that set the text (as lit does, on the node after its
    // marker) now finds the box there: a new text takes the box's place.
    Object.defineProperty(box, 'data', {
      configurable: true,
      get: () => box.textContent,
      set: (value) => {
        const text = document.createTextNode('');
        box.replaceWith(text);
        text.data = value;
      },
    });
    first.before(box);
    box.append(...run);
    // One text box of a million characters made the frames after it slow
    // (1 MB: 1.2 s to the second frame; 0.4 s in nodes of 1024, while nodes
    // of 128 took longer to make than they saved). No <wbr>: the line does
    // not wrap. Past a cut, glyphs may sit a pixel off where one node put
    // them, but the first cut comes some 7,000 pixels into the line, far
    // past what the clipped row shows.
    for (const text of run) if (text.length > LONG) cut(text, 1024, false);
  };

  // After a long text node went into `parent`: cut it and its long siblings
  // (the part the Console showed before "Show more" is one), or set it apart
  // with its sibling text.
  const fitLongText = (parent, node) => {
    if (staysOnOneLine(parent)) {
      if (!parent.classList.contains(ALONE)) setApart(node);
      return;
    }
    if (!breaksAnywhere(parent)) return;
    let cutSome = false;
    for (const child of [...parent.childNodes]) {
      if (child.nodeType === Node.TEXT_NODE && child.length > LONG) {
        cut(child, 128, true);
        cutSome = true;
      }
    }
    if (cutSome) containMessageBody(parent);
  };

  // The front-end adds such text with insertBefore or appendChild, or sets a
  // text node's data: its templates (lit) show the whole string after "Show
  // more" so. The engine's own insertions call none of them.
  Object.defineProperty(CharacterData.prototype, 'data', {
    ...Object.getOwnPropertyDescriptor(CharacterData.prototype, 'data'),
    set(value) {
      for (const piece of piecesAfter.get(this) ?? []) piece.remove();
      piecesAfter.delete(this);
      dataSetter.call(this, value);
      if (this instanceof Text && this.length > LONG && this.parentNode) fitLongText(this.parentNode, this);
    },
  });
  for (const name of ['insertBefore', 'appendChild']) {
    const original = Node.prototype[name];
    Object.defineProperty(Node.prototype, name, {
      configurable: true, writable: true,
      value(node, ...rest) {
        const result = original.call(this, node, ...rest);
        if (node instanceof Text && node.length > LONG) fitLongText(this, node);
        return result;
      },
    });
  }
})();
