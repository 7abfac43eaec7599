// Page functions for a Console flood, shared by gui_console_flood and
// bench/console_flood_vs_chromium: each is the text of an expression that
// the front-end's page evaluates.

// Shows the Console once node's context is there; keeps the view in
// window.consoleView.
export const CONSOLE_READY = `(async () => {
  const url = (path) => new URL(path, location.href).href;
  const [Console, UI, SDK] = await Promise.all(['panels/console/console.js', 'ui/legacy/legacy.js', 'core/sdk/sdk.js']
    .map((path) => import(url(path))));
  await UI.ViewManager.ViewManager.instance().showView('console');
  while (!UI.Context.Context.instance().flavor(SDK.RuntimeModel.ExecutionContext)) await new Promise((r) => setTimeout(r, 50));
  window.consoleView = Console.ConsoleView.ConsoleView.instance();
  return true;
})()`;

// { count, firstTexts, last }: the number of messages the Console holds, the
// texts of its first two, and whether its last rendered line includes
// `lastText` and is laid out in its visible area.
export const consoleState = (lastText) => `(() => {
  const view = window.consoleView;
  const items = view.viewport.renderedItems;
  const element = items[items.length - 1]?.element();
  let last = false;
  if (element?.isConnected && element.textContent.includes(${JSON.stringify(lastText)})) {
    const box = element.getBoundingClientRect();
    const area = view.viewport.element.getBoundingClientRect();
    last = box.height > 0 && box.bottom > area.top && box.top < area.bottom;
  }
  const firstTexts = view.consoleMessages.slice(0, 2).map((m) => m.consoleMessage().messageText);
  return { count: view.consoleMessages.length, firstTexts, last };
})()`;

// Whether the Console shows one line only, laid out, and it includes `text`.
export const showsOnly = (text) => `(() => {
  const view = window.consoleView;
  const items = view.viewport.renderedItems;
  return view.visibleViewMessages.length === 1 && items.length === 1 && items[0].element().isConnected
    && items[0].element().textContent.includes(${JSON.stringify(text)});
})()`;

// Shows the panel `id` and answers after two frames.
export const showPanel = (id) => `(async () => {
  const UI = await import(new URL('ui/legacy/legacy.js', location.href).href);
  await UI.ViewManager.ViewManager.instance().showView(${JSON.stringify(id)});
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return true;
})()`;
