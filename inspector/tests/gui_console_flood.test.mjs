// A program that floods the Console, in the real window against a real node
// inspector: once the Console shows node's context, node logs 20,000 lines
// at once (the lines of issue 20's program). The Console must hold all of
// them, with the last one laid out in its visible area, within SHOWN_MS
// (several times what it takes here), and the page must answer a trivial
// evaluation, sent every 100 ms while the lines arrive, within ANSWER_MS each
// time. The window fell behind such a flood, further with every line it had
// shown: each shown line left work that every later line repeated. Errors
// the page throws meanwhile must be none. A close request then ends the
// viewer with status 0.
import assert from 'node:assert/strict';
import {
  cleanUp, endWithin, findWindows, requestClose, screenshot, sleep, startInspector, startViewer, startXvfb, tempHome,
  until, viewerEnv,
} from './gui_harness.mjs';
import { freePort, recordPageErrors, webkitPage } from './gui_page_cdp.mjs';

const LINES = 20000;
const SHOWN_MS = 60000;
const ANSWER_MS = 1500;

const FLOOD = `process.on('SIGUSR2', () => {
  for (let i = 0; i < ${LINES}; i++) console.log('item ' + i + ' ' + JSON.stringify({ id: i, path: '/api/items/' + i, ok: true }));
}); setInterval(() => {}, 1 << 30);`;

// Page: shows the Console once node's context is there, and keeps the view.
const READY = `(async () => {
  const url = (path) => new URL(path, location.href).href;
  const [Console, UI, SDK] = await Promise.all(['panels/console/console.js', 'ui/legacy/legacy.js', 'core/sdk/sdk.js']
    .map((path) => import(url(path))));
  await UI.ViewManager.ViewManager.instance().showView('console');
  while (!UI.Context.Context.instance().flavor(SDK.RuntimeModel.ExecutionContext)) await new Promise((r) => setTimeout(r, 50));
  window.consoleView = Console.ConsoleView.ConsoleView.instance();
  return true;
})()`;

// Page: { count, first, last }: the messages the Console holds, the text of
// its first, and whether the line \`item <LINES - 1> \` is laid out in its
// visible area.
const STATE = `(() => {
  const view = window.consoleView;
  const items = view.viewport.renderedItems;
  const element = items[items.length - 1]?.element();
  let last = false;
  if (element?.isConnected && element.textContent.includes('item ${LINES - 1} ')) {
    const box = element.getBoundingClientRect();
    const area = view.viewport.element.getBoundingClientRect();
    last = box.height > 0 && box.bottom > area.top && box.top < area.bottom;
  }
  return { count: view.consoleMessages.length, first: view.consoleMessages[0]?.consoleMessage().messageText ?? null, last };
})()`;

try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  const node = await startInspector(FLOOD);
  const enginePort = await freePort();
  const viewer = startViewer([node.address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`,
  }));
  await until('the front-end to connect to node', () => node.attached() >= 1, 60000);
  const page = await webkitPage(enginePort);
  await recordPageErrors(page);
  await until('the Console with node\'s context', () => page.evaluate(READY, 30000).catch(() => sleep(500).then(() => false)),
    60000, 100);

  const started = Date.now();
  node.child.kill('SIGUSR2');
  let flooding = true;
  let longest = 0;
  const pings = (async () => {
    while (flooding) {
      const sent = Date.now();
      await page.evaluate('1', SHOWN_MS).catch(() => {});
      longest = Math.max(longest, Date.now() - sent);
      await sleep(100);
    }
  })();
  let state = null;
  try {
    state = await until(`all ${LINES} lines in the Console`, async () => {
      const now = await page.evaluate(STATE, SHOWN_MS).catch(() => null);
      if (now) state = now;
      return now?.count >= LINES && now.last ? now : null;
    }, SHOWN_MS, 250);
  } catch {
    assert.fail(`the Console holds ${state?.count ?? 'no'} lines (last line shown: ${state?.last}) after ${SHOWN_MS} ms`);
  } finally {
    flooding = false;
    await pings;
  }
  const shownMs = Date.now() - started;
  screenshot(display, 'gui_console_flood.png');
  assert.ok(longest <= ANSWER_MS, `the page took ${longest} ms to answer while the lines arrived (bound ${ANSWER_MS} ms)`);
  assert.equal(state.count, LINES, 'the Console holds every line, once');
  assert.equal(state.first, 'item 0 {"id":0,"path":"/api/items/0","ok":true}', 'the Console keeps the first line');

  assert.deepEqual(await page.evaluate('JSON.stringify(pageErrors)').then(JSON.parse), [], 'the page threw nothing');
  page.close();
  const [id] = findWindows(display);
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log(`ok: ${LINES} lines shown in ${shownMs} ms; the page answered within ${longest} ms throughout`);
} finally {
  await cleanUp();
}
