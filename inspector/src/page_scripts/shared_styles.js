// The front-end gives many of its shadow roots the same style sheets as
// <style> elements (ThemeSupport.appendStyle): the 20 kB core sheet, the
// text button sheet and a view's own. Every Console message has one such
// root, for the stack trace it keeps hidden under the message. WebKit parses
// and matches a shadow root's <style> elements on their own, about 5 ms per
// root here, so a Console that shows a flood of lines spent most of its time
// there and fell behind the program (Chromium shares the parsed sheets).
//
// A sheet given to a new shadow root becomes one constructed sheet per text,
// shared by every root through adoptedStyleSheets. The cascade stays as it
// was: a shadow tree's <style> elements come before its adopted sheets, so
// this is done only while the root holds no <style> or stylesheet <link>. A
// root that later gets one (a view that renders its own styles, a sheet
// appended after the root's content) has its sheets put back as the
// <style> elements they were, at its start, where they had been appended
// while the root was empty; so does a root whose adopted sheets the
// front-end sets itself.
(() => {
  if (window !== window.top) return;
  const sheets = Object.getOwnPropertyDescriptor(ShadowRoot.prototype, 'adoptedStyleSheets');
  if (typeof CSSStyleSheet.prototype.replaceSync !== 'function' || !sheets?.get || !sheets.set) return;
  const getSheets = (root) => sheets.get.call(root);
  const setSheets = (root, list) => sheets.set.call(root, list);

  const shared = new Map(); // CSS text -> its constructed sheet
  const sheetFor = (text) => {
    let sheet = shared.get(text);
    if (!sheet) {
      sheet = new CSSStyleSheet();
      sheet.replaceSync(text);
      shared.set(text, sheet);
    }
    return sheet;
  };

  const adopted = new WeakMap(); // shadow root -> the texts it was given, in order
  const STYLES = 'style, link[rel~="stylesheet" i]';
  const holdsStyles = (node) => node instanceof Element && (node.matches(STYLES) || node.querySelector(STYLES) !== null);

  const putBack = (root) => {
    const texts = adopted.get(root);
    if (!texts) return;
    adopted.delete(root);
    const ours = new Set(texts.map(sheetFor));
    setSheets(root, getSheets(root).filter((sheet) => !ours.has(sheet)));
    const elements = texts.map((text) => {
      const style = document.createElement('style');
      style.textContent = text;
      return style;
    });
    root.prepend(...elements);
  };

  const watcher = new MutationObserver((records) => {
    for (const { target, addedNodes } of records) {
      const root = target.getRootNode();
      if (adopted.has(root) && [...addedNodes].some(holdsStyles)) putBack(root);
    }
  });

  const share = (ThemeSupport) => {
    const proto = ThemeSupport.prototype;
    const appendStyle = proto.appendStyle;
    if (typeof appendStyle !== 'function') return;
    proto.appendStyle = function (node, style) {
      const text = style?.cssText;
      if (!(node instanceof ShadowRoot) || typeof text !== 'string') return appendStyle.call(this, node, style);
      let texts = adopted.get(node);
      if (!texts) {
        if (node.firstChild || getSheets(node).length) return appendStyle.call(this, node, style);
        texts = [];
        adopted.set(node, texts);
        watcher.observe(node, { childList: true, subtree: true });
      } else if (node.firstChild) {
        // Appended after content: it goes after that content, as before.
        putBack(node);
        return appendStyle.call(this, node, style);
      }
      texts.push(text);
      setSheets(node, [...getSheets(node), sheetFor(text)]);
    };
    Object.defineProperty(ShadowRoot.prototype, 'adoptedStyleSheets', {
      ...sheets,
      set(list) {
        putBack(this);
        setSheets(this, list);
      },
    });
  };

  // The front-end's entry module and what it imports have run by then;
  // views are built later, once the front-end has its host's preferences.
  addEventListener('DOMContentLoaded', () => {
    import(new URL('ui/legacy/theme_support/theme_support.js', location.href).href)
      .then((module) => share(module.ThemeSupport))
      .catch(() => { /* not the front-end's layout: its styles stay as they are */ });
  }, { once: true });
})();
