// The editors' caret (CodeMirror's: the console's prompt, Sources) blinks by
// a CSS animation, which keeps WebKit drawing frames for as long as an
// editor has the focus. Like the desktop's own text fields, it blinks for
// `timeoutMs` after the last key press, click or change of focus, and then
// stays lit; with `blinks` false it never blinks. The viewer appends the
// call with the desktop's settings.
(({ blinks, timeoutMs }) => {
  const held = new Map(); // the cursor layers kept lit, with the duration the editor gave each
  let editor = null;
  let timer = 0;
  const cursorLayer = () => editor?.querySelector(':scope > .cm-scroller > .cm-cursorLayer');
  const light = () => {
    timer = 0;
    const layer = cursorLayer();
    if (!layer || held.has(layer)) return;
    held.set(layer, layer.style.animationDuration);
    // An animation of no length ends at once: the caret shows, unanimated.
    layer.style.animationDuration = '0s';
  };
  const blink = () => {
    for (const [layer, duration] of held) layer.style.animationDuration = duration;
    held.clear();
  };
  const wake = (event) => {
    if (event.type === 'focusin')
      editor = event.composedPath().find((node) => node.classList?.contains('cm-editor')) ?? null;
    clearTimeout(timer);
    timer = 0;
    if (!blinks) { light(); return; }
    blink();
    if (editor) timer = setTimeout(light, timeoutMs);
  };
  for (const type of ['keydown', 'pointerdown', 'focusin']) window.addEventListener(type, wake, true);
})
