// What a Node developer has in Chromium's DevTools, in the viewer's window
// against a real node inspector:
//   - the page starts without a dialog (no second window) and connects;
//     watched through a reload, nothing is logged as an error on the page's
//     console, and the page never asks for the embedder script its document
//     names;
//   - the Console's eye button creates a live expression: typing `6 * 7`
//     into it shows 42;
//   - the Sources navigator lists a Workspace tab;
//   - under --experimental-network-inspection, the Network panel lists a
//     request node makes (its name and its status);
//   - paused in a timer's callback, node's own frames (node:internal/timers)
//     are ignore-listed and hidden in the call stack by default;
//   - Settings > Experiments lists no React Native experiment.
// A close request then ends the viewer with status 0.
import assert from 'node:assert/strict';
import http from 'node:http';
import {
  TITLE, atEnd, cleanUp, endWithin, findWindows, namedWindows, pressKeys, requestClose, startInspector, startViewer,
  startXvfb, tempHome, until, viewerEnv,
} from './gui_harness.mjs';
import { clickElement, clickUntil, freePort, recordPageErrors, typeText, webkitPage } from './gui_page_cdp.mjs';

// Page function: the elements matching `selector` (document and shadow
// trees, shown or not) as { text, classes, shown }.
const ALL = (selector) => {
  const found = [];
  const walk = (root) => {
    for (const e of root.querySelectorAll('*')) {
      if (e.matches(selector)) {
        found.push({ text: e.textContent, classes: [...e.classList], shown: e.getClientRects().length > 0 });
      }
      if (e.shadowRoot) walk(e.shadowRoot);
    }
  };
  walk(document);
  return found;
};
const all = (page, selector) => page.evaluate(`(${ALL})(${JSON.stringify(selector)})`, 10000);

try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  // What node asks for with `ask`, answered on loopback.
  const server = http.createServer((req, res) => res.end('pong')).listen(0, '127.0.0.1');
  await new Promise((r) => server.once('listening', r));
  atEnd(() => new Promise((r) => server.close(r)));
  const pingUrl = `http://127.0.0.1:${server.address().port}/ping-from-node`;
  // The timer pauses once the test has looked at the Console; `go` starts it.
  const node = await startInspector(null, [process.execPath, '--inspect=127.0.0.1:0',
    '--experimental-network-inspection', '-e', "require('inspector').waitForDebugger(); console.log('released');"
    + `globalThis.ask = () => require('http').get(${JSON.stringify(pingUrl)}, (r) => r.resume());`
    + 'globalThis.go = () => setTimeout(function onTimer() { debugger; }, 100); setInterval(() => {}, 1 << 30);']);
  const enginePort = await freePort();
  const viewer = startViewer([node.address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`,
  }));
  await until('the front-end to release node', () => node.released(), 60000);
  const page = await webkitPage(enginePort);
  const [id] = findWindows(display);

  // A start watched from its first request: the page reloads with the
  // engine's console and network records on, and connects again.
  await page.call('Console.enable');
  await page.call('Network.enable');
  await page.evaluate('setTimeout(() => location.reload(), 0), true');
  await until('the reloaded front-end to connect', () => node.attached() >= 2, 30000);
  await until('the reloaded page', () => page.evaluate("document.readyState === 'complete'", 2000).catch(() => false),
    10000, 200);
  await recordPageErrors(page);
  // GTK's 1x1 leader window aside, only the viewer's own window is there.
  const others = namedWindows(display).filter((l) => !l.includes(`"${TITLE}`) && !/ 1x1\+/.test(l));
  assert.deepEqual(others, [], 'a dialog opened beside the window');
  // Node answers a few of the Network panel's calls with "method not found"
  // (-32601), which the front-end logs as errors of its own; those are the
  // target's, not the page's.
  const errors = () => page.events.filter((e) => e.method === 'Console.messageAdded' && e.params.message.level === 'error')
    .map((e) => `${e.params.message.text} (${e.params.message.url ?? ''})`)
    .filter((text) => !/^Request [\w.]+ failed\. \{"code":-32601,/.test(text));
  const requested = page.events.filter((e) => e.method === 'Network.requestWillBeSent').map((e) => e.params.request.url);
  assert.ok(requested.some((url) => url.endsWith('/entrypoints/js_app/js_app.js')), requested.join('\n'));
  assert.deepEqual(requested.filter((url) => url.includes('embedder-static')), []);
  assert.deepEqual(errors(), [], 'errors on the page console at start');

  // Live expression: the eye button in the Console's toolbar.
  await clickElement(page, display, id, '[aria-label="Create live expression"]');
  await until('a live expression', async () => (await all(page, '.console-pin')).length > 0, 10000, 200);
  typeText(display, '6 * 7');
  pressKeys(display, id, ['Return']);
  await until('the live expression to show 42', async () =>
    (await all(page, '.console-pin-preview')).some((e) => e.text.trim() === '42'), 15000, 200);

  // Workspace tab in the Sources navigator.
  await clickUntil(page, display, id, '.tabbed-pane-header-tab', { text: 'Sources' },
    async () => (await all(page, '.navigator-tabbed-pane .tabbed-pane-header-tab, .tabbed-pane-header-tab'))
      .some((e) => e.text.includes('Workspace')), 'the Sources panel with a Workspace tab');

  // Node's request in the Network panel.
  const inNode = (expression) => page.evaluate(`(async () => {
    const SDK = await import('devtools://localhost/core/sdk/sdk.js');
    const target = SDK.TargetManager.TargetManager.instance().primaryPageTarget();
    const context = target.model(SDK.RuntimeModel.RuntimeModel).defaultExecutionContext();
    await context.evaluate({ expression: '${expression}' });
    return true;
  })()`, 15000);
  await inNode('ask()');
  await clickUntil(page, display, id, '.tabbed-pane-header-tab', { text: 'Network' },
    async () => (await all(page, 'td')).some((e) => e.shown && e.text.startsWith('ping-from-node')),
    'the Network panel listing node\'s request').catch(async () => assert.fail(`the Network panel: ${
      JSON.stringify((await all(page, 'td')).filter((e) => e.shown).map((e) => e.text))}`));
  await until('the request\'s status',
    async () => (await all(page, 'td')).some((e) => e.shown && /^200\s*OK$/.test(e.text)), 10000, 200);

  // node:internal frames ignore-listed while paused in a timer's callback.
  await inNode('go()');
  const frames = await until('the call stack of the paused timer', async () => {
    const items = await all(page, '.call-frame-item');
    return items.some((e) => e.text.includes('onTimer')) && items.some((e) => e.text.includes('listOnTimeout'))
      ? items : null;
  }, 20000, 200);
  for (const frame of frames.filter((e) => e.text.includes('listOnTimeout') || e.text.includes('processTimers')))
    assert.ok(frame.classes.includes('ignore-listed-call-frame') && !frame.shown, JSON.stringify(frame));
  assert.ok(frames.find((e) => e.text.includes('onTimer')).shown);

  // Settings > Experiments: F1, then its tab.
  pressKeys(display, id, ['F1']);
  await clickUntil(page, display, id, '.tabbed-pane-header-tab', { text: 'Experiments' },
    async () => (await all(page, '.experiment-label')).some((e) => e.shown), 'the Experiments tab of Settings');
  const titles = (await all(page, '.experiment-label')).map((e) => e.text.trim());
  assert.ok(titles.length > 0);
  assert.deepEqual(titles.filter((t) => t.includes('React Native')), []);

  assert.deepEqual(await page.evaluate('pageErrors', 5000), []);
  assert.deepEqual(errors(), [], 'errors on the page console');
  page.close();
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  assert.equal(viewer.stderr, '', 'nothing on standard error');
  console.log('node front-end: live expression, Workspace, ignore list, experiments, a quiet start');
} finally {
  await cleanUp();
}
