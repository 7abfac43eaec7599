// An express 5 route handler paused in the real window, against a real node:
// the Call Stack reads as in Chromium's DevTools for Node (Chromium 156
// against the same program): the handler's frame, then the labels of the
// asynchronous steps that led to it, HTTPINCOMINGMESSAGE (node's name for
// the incoming request) and TCPSERVERWRAP (the listening socket's), each
// shown although the frames of express and node under it are hidden as
// ignore-listed. F8 then lets the handler answer.
// express comes from npm, pinned in scripts/test-tools/ (EXPRESS_DIR).
// The page throws nothing, and a close request ends the viewer with status 0.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import {
  cleanUp, endWithin, findWindows, pressKeys, requestClose, screenshot, startInspector, startXvfb, tempHome, until,
} from './gui_harness.mjs';
import { recordPageErrors, startViewerWithPage } from './gui_page_cdp.mjs';

const EXPRESS = process.env.EXPRESS_DIR;
assert.ok(EXPRESS && existsSync(join(EXPRESS, 'package.json')), `EXPRESS_DIR (${EXPRESS}) must name express 5`);

const PROGRAM = `const express = require(${JSON.stringify(EXPRESS)});
const app = express();
app.get('/hello', function hello(req, res) {
  debugger;
  res.send('hi');
});
const server = app.listen(0, '127.0.0.1', () => console.log('listening ' + server.address().port));
require('inspector').waitForDebugger();`;

// Page function: the texts of the Call Stack's shown rows, frames and
// asynchronous labels alike, top to bottom.
const CALL_STACK = () => {
  const rows = [];
  const walk = (root) => {
    for (const e of root.querySelectorAll('.call-frame-item')) {
      const r = e.getBoundingClientRect();
      if (r.height > 0) rows.push({ y: r.y, text: (e.querySelector('.call-frame-title-text') ?? e).textContent.trim() });
    }
    for (const e of root.querySelectorAll('*')) if (e.shadowRoot) walk(e.shadowRoot);
  };
  walk(document);
  return rows.sort((a, b) => a.y - b.y).map((row) => row.text);
};

try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  const node = await startInspector(PROGRAM);
  let printed = '';
  node.child.stdout.on('data', (d) => { printed += d; });
  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv });
  await recordPageErrors(page);
  const port = await until('the app to listen', () => /listening (\d+)/.exec(printed)?.[1], 30000);
  const [id] = findWindows(display);
  const stack = () => page.evaluate(`(${CALL_STACK})()`, 10000);

  const answer = fetch(`http://127.0.0.1:${port}/hello`).then((r) => r.text(), (e) => `no answer: ${e.message}`);
  await until('the pause in the route handler', async () => (await stack())[0] === 'hello', 20000, 200)
    .catch(async () => assert.fail(`no pause in hello(): the Call Stack shows ${JSON.stringify(await stack())} (${
      screenshot(display, 'gui_express_async_stack_paused.png').file})`));
  await until('the asynchronous label', async () => (await stack()).length >= 3, 5000, 200).catch(() => {});
  assert.deepEqual(await stack(), ['hello', 'HTTPINCOMINGMESSAGE', 'TCPSERVERWRAP'],
    `the Call Stack as Chromium shows it (${screenshot(display, 'gui_express_async_stack.png').file})`);

  pressKeys(display, id, ['F8']);
  assert.equal(await answer, 'hi', 'the handler answered once resumed');

  assert.deepEqual(await page.evaluate('window.pageErrors', 10000), [], 'the page threw nothing');
  page.close();
  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log('ok: paused in an express 5 route handler, the Call Stack shows hello, then HTTPINCOMINGMESSAGE and TCPSERVERWRAP');
} finally {
  await cleanUp();
}
