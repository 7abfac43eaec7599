// Whether the focus is in a plain text field (an input, a text area or an
// editable element outside the editors), whose caret is the engine's own and
// visible. Evaluated by the viewer in a world of its own; the value is a
// boolean.
(() => {
  let focused = document.activeElement;
  while (focused?.shadowRoot?.activeElement) focused = focused.shadowRoot.activeElement;
  if (!focused || focused.closest('.cm-editor')) return false;
  return focused.isContentEditable || focused.matches('input, textarea');
})()
