// "Keep log" ("Preserve log" before) survives a restart of the target, as in
// Chromium's Node window: the user ticks it in the Console's settings, node
// logs a line, node is stopped and started again on the same port (as a watch
// tool does), the window finds the new process by itself, and the Console then
// shows the first process's line before the second's, with its value's
// preview.
import assert from 'node:assert/strict';
import {
  cleanUp, clipboard, endWithin, findWindows, pressKeys, requestClose, startInspector, startXvfb, tempHome, until,
} from './gui_harness.mjs';
import { FIND, clickUntil, freePort, recordPageErrors, startViewerWithPage, xdotool } from './gui_page_cdp.mjs';

// The Console's "Keep log" ("Preserve log" before).
const PRESERVE_BOX = 'devtools-checkbox';
const PRESERVE_LABEL = 'Keep log';

// node on `port` (0: any) logging `line` with an object once the front-end
// has connected.
function startNode(port, line) {
  const script = `require('inspector').waitForDebugger(); console.log(${JSON.stringify(line)}, { kept: 42 });`
    + 'setInterval(() => {}, 1000)';
  return startInspector(script, [process.execPath, `--inspect=127.0.0.1:${port}`, '-e', script]);
}

async function stopNode(node) {
  node.child.kill('SIGKILL');
  await new Promise((r) => (node.child.exitCode !== null || node.child.signalCode !== null ? r() : node.child.once('exit', r)));
}

// Page function: the text of every Console message shown.
const MESSAGES = () => {
  const texts = [];
  const walk = (root) => {
    for (const e of root.querySelectorAll('*')) {
      if (e.classList.contains('console-message-text')) texts.push(e.textContent);
      if (e.shadowRoot) walk(e.shadowRoot);
    }
  };
  walk(document);
  return texts;
};
const shown = (page) => page.evaluate(`(${MESSAGES})()`, 10000);

// What the Console shows, as a user takes it: a click on its first line,
// Ctrl+A and Ctrl+C, then the clipboard. (The engine's remote inspector, which
// the test reads the first document through, is gone after a reconnect.)
function copiedConsole(display, id) {
  xdotool(display, ['mousemove', '--window', id, '400', '68', 'click', '1']);
  pressKeys(display, id, ['ctrl+a']);
  pressKeys(display, id, ['ctrl+c']);
  return clipboard(display);
}

try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  const enginePort = await freePort();
  const env = { DISPLAY: display, ...homeEnv, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}` };

  // Ticked: the first process's line stays.
  let node = await startNode(0, 'from the first process');
  const started = await startViewerWithPage(node, env);
  const { viewer } = started;
  const { page } = started;
  await recordPageErrors(page);
  const [id] = findWindows(display);
  await until('the first line in the Console', async () => (await shown(page)).some((t) => t.includes('first process')),
    30000, 300);
  const preserving = async () => page.evaluate(`Promise.all(['core/common/common.js', 'core/sdk/sdk.js']
    .map((path) => import(new URL(path, location.href).href)))
    .then(([C, S]) => C.Settings.Settings.instance().resolve(S.SDKSettings.preserveConsoleLogSettingDescriptor).get())`, 10000);
  await clickUntil(page, display, id, '[aria-label="Console settings"]', {},
    async () => page.evaluate(`(${FIND})(${JSON.stringify(PRESERVE_BOX)}, ${JSON.stringify(PRESERVE_LABEL)})`, 10000),
    'the Console settings to open');
  // On its box, at the row's left: the row is as wide as its column.
  await clickUntil(page, display, id, PRESERVE_BOX, { text: PRESERVE_LABEL, dx: 12 }, preserving, '"Keep log" to be ticked');
  // The settings closed again (the front-end keeps them open across the
  // reconnect otherwise), so that the Console's first line is at its top.
  await clickUntil(page, display, id, '[aria-label="Console settings"]', {},
    async () => !(await page.evaluate(`(${FIND})(${JSON.stringify(PRESERVE_BOX)}, ${JSON.stringify(PRESERVE_LABEL)})`, 10000)),
    'the Console settings to close');

  page.close();
  const port = node.address.split(':')[1];
  await stopNode(node);
  node = await startNode(port, 'from the second process');
  await until('the restarted node to be attached', () => node.attached() >= 1, 20000);
  // The kept lines are given to the new document's Console once the
  // front-end has its target, which may be a moment after node's first line
  // shows: both are waited for, and a Console without the first fails below.
  let copied = '';
  await until('the second process\'s line in the Console, then the first\'s', async () => {
    copied = copiedConsole(display, id);
    return copied.includes('from the second process') && copied.includes('from the first process');
  }, 30000, 500).catch(() => {});
  assert.ok(copied.includes('from the second process'), `the second process's line: ${JSON.stringify(copied)}`);
  const lines = copied.split('\n');
  const first = lines.findIndex((l) => l.includes('from the first process'));
  const second = lines.findIndex((l) => l.includes('from the second process'));
  assert.ok(first >= 0, `the first process's line is kept: ${JSON.stringify(copied)}`);
  assert.ok(lines[first].includes('{kept: 42}'), `with its object's preview: ${lines[first]}`);
  assert.ok(first < second, `in the order they were logged: ${JSON.stringify(copied)}`);

  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log(`ok: after the restart the Console showed the first process's line: ${lines[first].trim()}`);
} finally {
  await cleanUp();
}
