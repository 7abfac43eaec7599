// Sources as a user drives it, in the real window against a real node
// inspector running a small app and a 2 MB script, with key presses and
// pointer clicks from the X server:
//   - the navigator offers a Scripts tab, selected, listing the target's
//     files: unfolding file:// down to app.js and clicking it shows its text;
//   - the 2 MB script opened with Ctrl+P shows its first line, and the editor
//     draws only about a pane's worth of lines (drawing every line of a
//     large script is what froze the page);
//   - node pausing inside that script (a `debugger` statement in its middle)
//     shows the paused line, again with a pane's worth of lines drawn; the
//     Global scope unfolds on a click; F8 resumes;
//   - a one-line script shows formatted on a click on the pretty-print
//     toggle (the toggle below the editor is the open file's, though other
//     files were shown before); once the 2 MB script is pretty-printed too,
//     its formatting worker ends when it has been idle a while (this engine
//     keeps an idle worker's whole heap; the engine's inspector counts the
//     workers); the one-line script's toggle, clicked off and on again,
//     formats it once more on a fresh worker, which is kept while it has had
//     only small tasks.
// Errors the page throws meanwhile must be none. A close request then ends
// the viewer with status 0 and nothing on standard error.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  cleanUp, endWithin, findWindows, pressKeys, requestClose, screenshot, sleep, startInspector, startXvfb, tempHome,
  until, writeFile,
} from './gui_harness.mjs';
import { FIND, clickElement, clickUntil, recordPageErrors, startViewerWithPage, typeText } from './gui_page_cdp.mjs';

// About `bytes` of plain code; pause() holds a `debugger` statement half-way.
function bigScript(bytes) {
  const parts = ['// big script: first line\n'];
  let size = parts[0].length;
  let pause = 'exports.pause = function pause() {\n  debugger; // paused here\n  return 1;\n};\n';
  for (let i = 0; size < bytes; i++) {
    const unit = pause && size > bytes / 2 ? pause
      : `function f${i}(a, b) {\n  const x = a * ${i % 977} + b; // step ${i}\n  return x > ${i % 1000} ? x : f${i}.length;\n}\n`;
    if (unit === pause) pause = null;
    parts.push(unit);
    size += unit.length;
  }
  return parts.join('');
}

const FORMATTER_WORKER = /\/formatter_worker\/formatter_worker-entrypoint\.js$/;

// The Sources editor showing `text` on a line (the paused line when
// `paused`): how many lines it has drawn, or null while it shows no such line.
const EDITOR = (text, paused) => {
  const editors = [];
  const walk = (root) => {
    for (const e of root.querySelectorAll('*')) {
      if (e.localName === 'devtools-text-editor') editors.push(e);
      if (e.shadowRoot) walk(e.shadowRoot);
    }
  };
  walk(document);
  for (const editor of editors) {
    const root = editor.shadowRoot;
    const lines = [...root.querySelectorAll(paused ? '.cm-executionLine' : '.cm-line')];
    if (editor.offsetHeight > 0 && lines.some((l) => l.textContent.includes(text)))
      return root.querySelectorAll('.cm-line').length;
  }
  return null;
};

try {
  const { display } = await startXvfb();
  const { home, env: homeEnv } = tempHome();
  const appDir = join(home, 'project', 'app');
  mkdirSync(appDir, { recursive: true });
  writeFile(join(appDir, 'app.js'), '// the app\nexports.answer = () => 42;\n');
  writeFile(join(appDir, 'big_script.js'), bigScript(2e6));
  writeFile(join(appDir, 'min.js'), 'exports.min=function(a){if(a>1){return a*2}return a};\n');
  const node = await startInspector(`require(${JSON.stringify(join(appDir, 'app.js'))});`
    + `require(${JSON.stringify(join(appDir, 'min.js'))});`
    + `const big = require(${JSON.stringify(join(appDir, 'big_script.js'))});`
    + "process.on('SIGUSR2', () => big.pause()); setInterval(() => {}, 1 << 30);");
  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv });
  await recordPageErrors(page);
  // With the Worker domain on, the engine holds each new worker until its
  // inspector says it may run.
  page.onEvent(({ method, params }) => {
    if (method !== 'Worker.workerCreated') return;
    page.call('Worker.initialized', { workerId: params.workerId }).catch(() => {});
  });
  await page.call('Worker.enable');
  const [id] = findWindows(display);
  const find = (selector, text = '') => page.evaluate(`(${FIND})(${JSON.stringify(selector)}, ${JSON.stringify(text)})`);

  // The Sources panel; its navigator opens on Scripts.
  await clickElement(page, display, id, '.tabbed-pane-header-tab', { text: 'Sources' });
  await until('the Scripts tab, selected', () => find('.tabbed-pane-header-tab.selected', 'Scripts'), 20000, 200)
    .catch(() => assert.fail('the navigator has no selected Scripts tab'));

  // Unfold file:// and its folders (the navigator joins single-child
  // folders) until app.js shows, then open it with a click.
  for (let i = 0; i < 8 && !(await find('.navigator-file-tree-item', 'app.js')); i++) {
    const folder = await find('.navigator-folder-tree-item:not(.expanded)', i === 0 ? 'file://' : 'app');
    if (!folder) { await new Promise((r) => setTimeout(r, 300)); continue; }
    await clickElement(page, display, id, '.navigator-folder-tree-item:not(.expanded)',
      { text: i === 0 ? 'file://' : 'app', dx: 10 });
    await new Promise((r) => setTimeout(r, 300));
  }
  await clickUntil(page, display, id, '.navigator-file-tree-item', { text: 'app.js' },
    () => page.evaluate(`(${EDITOR})('exports.answer', false)`), 'app.js in the editor')
    .catch(() => assert.fail('clicking app.js in the Scripts navigator did not show it'));

  // The large script through Ctrl+P.
  const open = async (name) => {
    pressKeys(display, id, ['ctrl+p']);
    await until('the open-file box', () => find('.filtered-list-widget'), 10000, 200);
    typeText(display, name);
    await until(`${name} in the list`, () => find('.filtered-list-widget-item', name), 10000, 200);
    pressKeys(display, id, ['Return']);
  };
  await clickElement(page, display, id, '.tabbed-pane-header-tab', { text: 'Scripts' });
  await open('big_script.js');
  const started = Date.now();
  const opened = await until('the large script to show', () => page.evaluate(`(${EDITOR})('first line', false)`),
    60000, 200).catch(() => assert.fail('the 2 MB script did not show'));
  const openMs = Date.now() - started;
  assert.ok(opened < 500, `the editor drew ${opened} lines of the 2 MB script, not a pane's worth`);

  // Paused inside it.
  node.child.kill('SIGUSR2');
  const paused = await until('the paused line', () => page.evaluate(`(${EDITOR})('paused here', true)`), 60000, 200)
    .catch(() => assert.fail(`the paused line did not show (${screenshot(display, 'gui_page_sources_paused.png').file})`));
  assert.ok(paused < 500, `the editor drew ${paused} lines when paused, not a pane's worth`);
  // Scope: once the pane has its scopes (Local unfolds by itself), the
  // Global scope unfolds on a click on its triangle.
  await until('the Local scope', () => page.evaluate(`(${FIND})('li.parent.expanded', 'Local')`), 20000, 200);
  await clickUntil(page, display, id, 'li.parent:not(.expanded)', { text: 'Global', dx: 6 },
    () => page.evaluate(`(${FIND})('li.parent.expanded', 'Global')`), 'Global to unfold')
    .catch(() => assert.fail('clicking its triangle did not unfold the Global scope'));
  pressKeys(display, id, ['F8']);
  await until('node to run again', async () => (await page.evaluate(`(${EDITOR})('paused here', true)`)) === null,
    20000, 200).catch(() => assert.fail('F8 did not resume'));

  // Pretty-printing; the formatting worker ended once idle after a large
  // task, kept after small ones.
  const raw = () => page.evaluate(`(${EDITOR})('exports.min=function(a){if', false)`);
  const formatted = () => page.evaluate(`(${EDITOR})('return a * 2', false)`);
  const toggle = '[aria-label="Pretty print"]';
  // The engine's own count of the page's formatting workers (its
  // inspector's Worker domain), not what the front-end believes it holds.
  const workers = () => {
    const live = new Set();
    for (const { method, params } of page.events) {
      if (method === 'Worker.workerCreated' && FORMATTER_WORKER.test(params.url)) live.add(params.workerId);
      if (method === 'Worker.workerTerminated') live.delete(params.workerId);
    }
    return live.size;
  };
  await open('min.js');
  await until('min.js in the editor', raw, 20000, 200).catch(() => assert.fail('min.js did not show'));
  await clickUntil(page, display, id, toggle, {}, formatted, 'min.js formatted')
    .catch(() => assert.fail('the pretty-print toggle did not format min.js'));
  assert.equal(workers(), 1, 'the formatting ran in a worker of the pool');
  await open('big_script.js');
  await until('the large script\'s tab', () => find('.tabbed-pane-header-tab.selected', 'big_script.js'), 20000, 200);
  await clickUntil(page, display, id, toggle, {}, () => find('button[title="Pretty print"][aria-pressed="true"]'),
    'the large script\'s toggle on');
  await until('the idle formatting worker to end', () => workers() === 0, 40000, 500)
    .catch(async () => assert.fail(`${workers()} idle formatting worker(s) kept after pretty-printing 2 MB`));
  await open('min.js');
  await clickUntil(page, display, id, toggle, {}, raw, 'min.js as it is')
    .catch(() => assert.fail('the pretty-print toggle did not turn off'));
  await clickUntil(page, display, id, toggle, {}, formatted, 'min.js formatted again')
    .catch(() => assert.fail('after its idle worker ended, the pretty-print toggle did not format min.js again'));
  await sleep(12000);
  assert.equal(workers(), 1, 'a worker that only formatted a small script is kept');

  assert.deepEqual(await page.evaluate('JSON.stringify(pageErrors)').then(JSON.parse), [], 'the page threw nothing');
  page.close();
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  assert.equal(viewer.stderr, '', 'nothing on standard error');
  console.log(`ok: Scripts navigator lists and opens app.js; 2 MB script shown in ${openMs} ms with ${opened} lines`
    + ` drawn; paused line shown with ${paused} lines drawn; pretty-printed again after the idle formatting worker ended`);
} finally {
  await cleanUp();
}
