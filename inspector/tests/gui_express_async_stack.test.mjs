// An express 5 app paused in the real window, against a real node: the Call
// Stack reads as in Chromium's DevTools for Node (Chromium 156 against the
// same program). Paused in a route handler, it shows the handler's frame,
// then the labels of the asynchronous steps that led to it,
// HTTPINCOMINGMESSAGE (node's name for the incoming request) and
// TCPSERVERWRAP (the listening socket's), each shown although the frames of
// express and node under it are hidden as ignore-listed. Paused at a
// breakpoint set with a click in express's own code, where every frame is
// ignore-listed, it shows those two labels and "Show ignore-listed frames";
// ticking that box shows the frames, from express's handleRequest, and the
// box stays. F8 lets each request be answered.
// express comes from npm, pinned in scripts/test-tools/ (EXPRESS_DIR).
// The page throws nothing, and a close request ends the viewer with status 0.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  cleanUp, endWithin, findWindows, pressKeys, requestClose, screenshot, sleep, until,
} from './gui_harness.mjs';
import { clickUntil, FIND, startWindowOnNode, typeText } from './gui_page_cdp.mjs';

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

// The first line of express's Layer.handleRequest (router/lib/layer.js),
// which every request runs through: where the breakpoint goes, 1-based.
const LAYER = join(EXPRESS, '../router/lib/layer.js');
const HANDLE_REQUEST_LINE = readFileSync(LAYER, 'utf8').split('\n')
  .findIndex((line) => line.startsWith('Layer.prototype.handleRequest = ')) + 2;
assert.ok(HANDLE_REQUEST_LINE > 1, `Layer.prototype.handleRequest in ${LAYER}`);

// Page function: whether the Call Stack's "Show ignore-listed frames" box
// shows.
const IGNORE_LISTED_BOX = () => {
  const walk = (root) => {
    for (const e of root.querySelectorAll('.ignore-listed-message')) if (e.getBoundingClientRect().height > 0) return true;
    for (const e of root.querySelectorAll('*')) if (e.shadowRoot && walk(e.shadowRoot)) return true;
    return false;
  };
  return walk(document);
};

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

// Page function: whether the editor's gutter marks a breakpoint on `line`.
const FIND_BREAKPOINT = (line) => {
  const walk = (root) => {
    for (const e of root.querySelectorAll('.cm-breakpoint')) if (e.textContent.trim() === String(line)) return true;
    for (const e of root.querySelectorAll('*')) if (e.shadowRoot && walk(e.shadowRoot)) return true;
    return false;
  };
  return walk(document);
};

try {
  const { display, output, viewer, page } = await startWindowOnNode(PROGRAM);
  const port = await until('the app to listen', () => /listening (\d+)/.exec(output.text)?.[1], 30000);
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

  // A breakpoint in express's code, as a user sets one: Ctrl+P opens the
  // file at the line (again, once, should a busy page miss the keys), a
  // click in the gutter sets it.
  const lineShown = () => page.evaluate(
    `(${FIND})('.cm-lineNumbers .cm-gutterElement', ${JSON.stringify(String(HANDLE_REQUEST_LINE))})`, 10000);
  for (let attempt = 0; attempt < 2 && !(await lineShown()); ++attempt) {
    pressKeys(display, id, ['ctrl+p']);
    await sleep(1000);
    typeText(display, `layer.js:${HANDLE_REQUEST_LINE}`);
    await sleep(1000);
    pressKeys(display, id, ['Return']);
    await until('layer.js open at the line', lineShown, 5000, 200).catch(() => {});
  }
  await clickUntil(page, display, id, '.cm-lineNumbers .cm-gutterElement', { text: String(HANDLE_REQUEST_LINE) },
    () => page.evaluate(`(${FIND_BREAKPOINT})(${HANDLE_REQUEST_LINE})`, 10000), 'the breakpoint in layer.js')
    .catch(() => assert.fail(`no breakpoint set in layer.js (${screenshot(display, 'gui_express_async_stack_bp.png').file})`));
  let second = null;
  fetch(`http://127.0.0.1:${port}/hello`).then((r) => r.text(), (e) => `no answer: ${e.message}`).then((t) => { second = t; });
  await until('the pause in handleRequest', async () => (await stack()).length > 0, 20000, 200)
    .catch(() => assert.fail(`no pause in layer.js (${screenshot(display, 'gui_express_async_stack_layer.png').file})`));
  await sleep(500);  // the pane settles
  assert.deepEqual(await stack(), ['HTTPINCOMINGMESSAGE', 'TCPSERVERWRAP'],
    `every frame ignore-listed, the Call Stack shows only the labels (${
      screenshot(display, 'gui_express_async_stack_layer.png').file})`);
  assert.ok(await page.evaluate(`(${IGNORE_LISTED_BOX})()`, 10000), 'and the "Show ignore-listed frames" box');
  await clickUntil(page, display, id, '.ignore-listed-message devtools-checkbox, .ignore-listed-message label', {},
    async () => (await stack())[0] === 'handleRequest', 'the frames shown with the box ticked');
  assert.ok(await page.evaluate(`(${IGNORE_LISTED_BOX})()`, 10000), 'the box stays, to be unticked');

  // Every layer of the app runs handleRequest: Ctrl+F8 turns breakpoints off
  // before F8 lets the request go on.
  pressKeys(display, id, ['ctrl+F8', 'F8']);
  assert.equal(await until('the second answer', () => second, 15000).catch(() => 'no answer in 15 s'), 'hi',
    'the second request answered once resumed');

  assert.deepEqual(await page.evaluate('window.pageErrors', 10000), [], 'the page threw nothing');
  page.close();
  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log('ok: the Call Stack shows hello, then HTTPINCOMINGMESSAGE and TCPSERVERWRAP; paused inside express, the labels and "Show ignore-listed frames"');
} finally {
  await cleanUp();
}
