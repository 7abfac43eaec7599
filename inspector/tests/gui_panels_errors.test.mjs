// Every panel a Node developer uses, in turn, in the real window against a
// real node (with --experimental-network-inspection), driven by clicks and
// keys, with the page's errors recorded from its first request on: nothing
// the front-end does in any of them may log an error on the page's console
// or leave an uncaught error or rejection.
//   - Console: a line run at the prompt pauses the program in a timer;
//   - Sources, paused: the Call Stack names the timer's function, and Scope
//     shows its local, which opens from the keyboard; F8 resumes;
//   - Memory: a heap snapshot is taken and its summary listed;
//   - Performance: a recording is made and its summary shown;
//   - Network: a request of the program is listed, and its headers open;
//   - Settings: opened with its button, closed with Escape.
// A close request then ends the viewer with status 0.
import assert from 'node:assert/strict';
import {
  cleanUp, endWithin, findWindows, pressKeys, requestClose, resizeWindow, screenshot, startInspector, startXvfb, tempHome,
  until,
} from './gui_harness.mjs';
import { FIND, clickElement, clickUntil, recordPageErrors, startViewerWithPage, typeText } from './gui_page_cdp.mjs';

const PROGRAM = "require('inspector').waitForDebugger(); console.log('released');"
  + "const http = require('http');"
  + "const server = http.createServer((q, s) => s.end('hello')).listen(0, '127.0.0.1');"
  + "globalThis.pause = () => setTimeout(function onTimer() { const local = { a: 1, list: [1, 2, 3] }; debugger; return local; }, 10);"
  + "globalThis.request = () => http.get(`http://127.0.0.1:${server.address().port}/hello-from-node`, (r) => r.resume());"
  + 'setInterval(() => {}, 1 << 30);';

const shown = (page, selector, text = '') =>
  page.evaluate(`(${FIND})(${JSON.stringify(selector)}, ${JSON.stringify(text)})`, 10000);
const waitFor = (page, what, selector, text, timeoutMs = 20000) =>
  until(what, () => shown(page, selector, text), timeoutMs, 200);

let display;
let failed = true;
try {
  ({ display } = await startXvfb());
  const { env: homeEnv } = tempHome();
  const node = await startInspector(PROGRAM,
    [process.execPath, '--inspect=127.0.0.1:0', '--experimental-network-inspection', '-e', PROGRAM]);
  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv });
  await until('the front-end to release node', () => node.released(), 60000);
  const [id] = findWindows(display);
  // Room for the Memory panel's launcher, whose button is at its foot.
  resizeWindow(display, id, 1200, 760);

  // The page's console watched from the page's first request: a reload
  // with the engine's console on, connecting again.
  await page.call('Console.enable');
  await page.evaluate('setTimeout(() => location.reload(), 0), true');
  await until('the reloaded front-end to connect', () => node.attached() >= 2, 30000);
  await until('the reloaded page', () => page.evaluate("document.readyState === 'complete'", 2000).catch(() => false),
    10000, 200);
  await recordPageErrors(page);
  // Node answers a few of the front-end's calls with "method not found"
  // (-32601), which the front-end logs as errors of its own; those are the
  // target's, not the page's.
  const errors = async () => [
    ...page.events.filter((e) => e.method === 'Console.messageAdded' && e.params.message.level === 'error')
      .map((e) => `${e.params.message.text} (${e.params.message.url ?? ''})`)
      .filter((text) => !/^Request [\w.]+ failed\. \{"code":-32601,/.test(text)),
    ...await page.evaluate('JSON.stringify(pageErrors)', 10000).then(JSON.parse),
  ];
  const noErrors = async (panel) => {
    screenshot(display, `gui_panels_errors-${panel}.png`);
    assert.deepEqual(await errors(), [], `errors on the page by the end of ${panel}`);
  };
  const tab = (name) => clickUntil(page, display, id, '.tabbed-pane-header-tab', { text: name },
    () => shown(page, '.tabbed-pane-header-tab.selected', name), `the ${name} panel`);

  // Console, then Sources paused in the timer.
  await waitFor(page, 'the Console', '.console-message-text', 'released');
  await clickElement(page, display, id, '#console-prompt');
  typeText(display, 'pause()');
  pressKeys(display, id, ['Return']);
  await waitFor(page, 'the Call Stack of the paused timer', '.call-frame-item', 'onTimer');
  await waitFor(page, 'Scope', '.scope-chain-sidebar-pane-section-title', 'Local');
  // The local's row is the last of its scope's list, which scrolls sideways:
  // with the pointer over the list, WebKit's overlay scrollbar lies over the
  // row's lower half and takes its clicks. So the row above is clicked, and
  // the keys go down to the local and open it.
  await clickElement(page, display, id, '.name-and-value', { text: 'this:' });
  pressKeys(display, id, ['Down', 'Right']);
  await waitFor(page, 'the local expanded in Scope', '.name-and-value', 'list:');
  await noErrors('sources-paused');
  pressKeys(display, id, ['F8']);
  await until('the program to resume', async () => !(await shown(page, '.paused-status', 'Debugger paused')), 10000, 200);

  // Memory: a heap snapshot.
  await tab('Memory');
  await clickUntil(page, display, id, 'devtools-button', { text: 'Take snapshot' },
    () => shown(page, '.profile-sidebar-tree-item, li', 'Snapshot'), 'a heap snapshot taken');
  await waitFor(page, "the snapshot's summary", '.data-grid td', '(compiled code)', 60000);
  await noErrors('memory');

  // Performance: a recording.
  await tab('Performance');
  await clickElement(page, display, id, 'devtools-button, button', { text: 'Record' });
  await clickElement(page, display, id, 'devtools-button, button', { text: 'Stop' });
  await waitFor(page, "the recording's summary", '.tabbed-pane-header-tab', 'Bottom-up', 60000);
  await noErrors('performance');

  // Network: the program's request, and its headers.
  await tab('Network');
  await page.evaluate(`import(new URL('core/sdk/sdk.js', location.href)).then(async (SDK) => {
    const target = SDK.TargetManager.TargetManager.instance().primaryPageTarget();
    await target.model(SDK.RuntimeModel.RuntimeModel).defaultExecutionContext().evaluate({ expression: 'request()' });
    return true;
  })`, 15000);
  await clickElement(page, display, id, 'td', { text: 'hello-from-node' });
  await waitFor(page, "the request's headers", '.tabbed-pane-header-tab', 'Headers');
  await noErrors('network');

  // Settings.
  await clickElement(page, display, id, 'devtools-button[aria-label="Settings"]');
  await waitFor(page, 'Settings', '.settings-window-title, h1', 'Settings');
  pressKeys(display, id, ['Escape']);
  await until('Settings to close', async () => !(await shown(page, '.settings-window-title, h1', 'Settings')), 10000, 200);
  await tab('Console');
  await noErrors('settings');

  page.close();
  failed = false;
  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log('ok: Console, Sources paused with Scope, Memory, Performance, Network and Settings, no error on the page');
} finally {
  if (failed && display) screenshot(display, 'gui_panels_errors-failed.png');
  await cleanUp();
}
