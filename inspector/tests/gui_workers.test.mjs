// Worker threads in the viewer's window, against a real node whose main
// script starts a worker on worker/job.js, with key presses and pointer
// clicks from the X server.
//
// `node24` (the default): node 24 with --experimental-worker-inspection,
// under --inspect-brk.
//   - F8 on the paused main thread lets the program go on, and the worker is
//     not left waiting for a debugger: it pauses at its first line (node
//     breaks there under --inspect-brk), the Threads pane lists the main
//     thread and the worker, and F8 lets the worker run;
//   - Ctrl+P "job" finds job.js; a breakpoint set in it with a click on the
//     gutter is hit when the worker is given work, with the worker's own
//     Call Stack (sum) and Scope (limit, total); F8 resumes it and the worker
//     answers, then ends, and the Threads pane no longer lists it.
// `node20`: the node running the suite, which has no worker inspection,
// under --inspect (under --inspect-brk its workers wait for a debugger that
// no DevTools window attaches): the program runs as before, what it logs
// shows in the Console, and the page logs no error of its own (node's
// "method not found" answers to the Network panel aside, but none for the
// Target domain).
// In both, the page throws nothing, and a close request ends the viewer with
// status 0 and nothing on standard error.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  cleanUp, endWithin, findWindows, pressKeys, requestClose, screenshot, startInspector, startXvfb, tempHome, until,
  writeFile,
} from './gui_harness.mjs';
import { FIND, clickUntil, recordPageErrors, startViewerWithPage, typeText } from './gui_page_cdp.mjs';

const mode = process.argv[2] ?? 'node24';
assert.ok(['node24', 'node20'].includes(mode), `unknown mode ${mode}`);
const NODE = mode === 'node24' ? process.env.VARNEL_NODE24 : process.execPath;
assert.ok(NODE, 'VARNEL_NODE24 must name node 24');

const MAIN = `const { Worker } = require('node:worker_threads');
const { join } = require('node:path');
console.log('main running');
const worker = new Worker(join(__dirname, 'worker', 'job.js'));
worker.on('message', (m) => console.log(\`worker \${m}\`));
worker.on('exit', () => console.log('worker exited'));
process.on('SIGUSR2', () => worker.postMessage(10));
setInterval(() => {}, 1 << 30);
`;
const JOB = `const { parentPort } = require('node:worker_threads');
function sum(limit) {
  let total = 0;
  for (let i = 1; i <= limit; i++) total += i;
  return total; // line 5
}
parentPort.on('message', (limit) => {
  parentPort.postMessage(\`sum \${sum(limit)}\`);
  parentPort.close(); // the worker's work is done: it ends
});
parentPort.postMessage('ready');
`;

// The Sources editor showing `text` on a line (the paused line when
// `paused`): true once it does.
const EDITOR = (text, paused) => {
  const editors = [];
  const walk = (root) => {
    for (const e of root.querySelectorAll('*')) {
      if (e.localName === 'devtools-text-editor') editors.push(e);
      if (e.shadowRoot) walk(e.shadowRoot);
    }
  };
  walk(document);
  return editors.some((editor) => editor.offsetHeight > 0
    && [...editor.shadowRoot.querySelectorAll(paused ? '.cm-executionLine' : '.cm-line')]
      .some((l) => l.textContent.includes(text)));
};

// Texts of the shown elements matching `selector`, in the document and in
// shadow trees.
const TEXTS = (selector) => {
  const found = [];
  const walk = (root) => {
    for (const e of root.querySelectorAll('*')) {
      if (e.matches(selector) && e.getClientRects().length > 0) found.push(e.textContent.trim());
      if (e.shadowRoot) walk(e.shadowRoot);
    }
  };
  walk(document);
  return found;
};

try {
  const { display } = await startXvfb();
  const { home, env: homeEnv } = tempHome();
  const project = join(home, 'project');
  mkdirSync(join(project, 'worker'), { recursive: true });
  writeFile(join(project, 'main.js'), MAIN);
  writeFile(join(project, 'worker', 'job.js'), JOB);
  const flags = mode === 'node24' ? ['--inspect-brk=127.0.0.1:0', '--experimental-worker-inspection']
    : ['--inspect=127.0.0.1:0'];
  const node = await startInspector(null, [NODE, ...flags, join(project, 'main.js')]);
  let output = '';
  node.child.stdout.on('data', (d) => { output += d; });
  const printed = (what, line, ms = 20000) => until(`node to print "${line}"`, () => output.includes(`${line}\n`), ms, 100)
    .catch(() => assert.fail(`${what} (node printed: ${JSON.stringify(output)})`));

  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv });
  // The engine's console hands over what the page logged before it was asked.
  await page.call('Console.enable');
  if (mode === 'node20') {
    // The front-end asks node of its Target domain as it connects, which the
    // engine's console does not always hand over from before it was asked: a
    // start watched from its first request, the page reloaded with the
    // console on, connecting again.
    await page.evaluate('setTimeout(() => location.reload(), 0), true');
    await until('the reloaded front-end to connect', () => node.attached() >= 2, 30000);
    await until('the reloaded page', () => page.evaluate("document.readyState === 'complete'", 2000).catch(() => false),
      10000, 200);
  }
  await recordPageErrors(page);
  const [id] = findWindows(display);
  const find = (selector, text = '') => page.evaluate(`(${FIND})(${JSON.stringify(selector)}, ${JSON.stringify(text)})`);
  const texts = (selector) => page.evaluate(`(${TEXTS})(${JSON.stringify(selector)})`, 10000);
  const editorShows = (text, paused) => page.evaluate(`(${EDITOR})(${JSON.stringify(text)}, ${paused})`, 10000);

  if (mode === 'node24') {
    // Paused on main.js's first line (--inspect-brk); F8 lets it go on.
    await until('main.js paused on its first line', () => editorShows('Worker', true), 60000, 200)
      .catch(() => assert.fail('the window does not show main.js paused'));
    pressKeys(display, id, ['F8']);
    await printed('F8 did not resume the main thread', 'main running');

    // The worker was attached and released: node pauses it on its first line.
    await until('the worker paused on its first line', () => editorShows('parentPort', true), 30000, 200)
      .catch(() => assert.fail(`the worker did not pause at its start: it waits for a debugger `
        + `(${screenshot(display, 'gui_workers_start.png').file})`));
    const threads = await until('the Threads pane to list both threads',
      async () => { const t = await texts('.thread-item-title'); return t.length >= 2 ? t : null; }, 20000, 200)
      .catch(() => assert.fail('no Threads pane listing the worker'));
    // Each thread goes by its execution context's name: node's binary for
    // the main thread, Worker[1] for the worker.
    assert.equal(threads.length, 2, JSON.stringify(threads));
    assert.ok(threads.some((t) => /^Worker\[\d+\]$/.test(t)), JSON.stringify(threads));
    pressKeys(display, id, ['F8']);
    await printed('F8 on the worker did not let it run', 'worker ready');

    // Ctrl+P finds job.js.
    pressKeys(display, id, ['ctrl+p']);
    await until('the open-file box', () => find('.filtered-list-widget'), 10000, 200);
    typeText(display, 'job');
    await until('job.js in the list', () => find('.filtered-list-widget-item', 'job.js'), 10000, 200)
      .catch(() => assert.fail('Ctrl+P "job" does not find job.js'));
    pressKeys(display, id, ['Return']);
    await until('job.js in the editor', () => editorShows('return total', false), 20000, 200);

    // A breakpoint on line 5 (`return total`), hit once the worker has work.
    await clickUntil(page, display, id, '.cm-lineNumbers .cm-gutterElement', { text: '5' },
      () => find('.cm-lineNumbers .cm-gutterElement.cm-breakpoint', '5'), 'a breakpoint on line 5')
      .catch(() => assert.fail('clicking line 5\'s number set no breakpoint'));
    node.child.kill('SIGUSR2');
    await until('the worker paused at the breakpoint', () => editorShows('return total', true), 30000, 200)
      .catch(() => assert.fail(`the breakpoint in job.js was not hit (${screenshot(display, 'gui_workers_break.png').file})`));
    const frames = await texts('.call-frame-item');
    assert.ok(frames.some((f) => f.includes('sum') && f.includes('job.js')), `call stack: ${JSON.stringify(frames)}`);
    assert.ok(!frames.some((f) => f.includes('main.js')), `the main thread's frames: ${JSON.stringify(frames)}`);
    await until('the worker\'s locals in Scope', async () => {
      const items = await texts('li');
      return items.some((t) => /^total: 55\b/.test(t)) && items.some((t) => /^limit: 10\b/.test(t));
    }, 20000, 200).catch(async () => assert.fail(`Scope: ${JSON.stringify(await texts('li'))}`));
    screenshot(display, 'gui_workers.png');
    pressKeys(display, id, ['F8']);
    await printed('F8 did not resume the worker', 'worker sum 55');
    // The worker ends; node says nothing of it but that its context is gone,
    // and the window lets it go: the Threads pane lists the main thread alone.
    await printed('the worker did not end', 'worker exited');
    await until('the Threads pane without the worker', async () => (await texts('.thread-item-title')).length === 1,
      20000, 200).catch(async () => assert.fail(`an ended worker is still listed: ${
        JSON.stringify(await texts('.thread-item-title'))}`));
  } else {
    await printed('the worker did not run', 'worker ready');
    node.child.kill('SIGUSR2');
    await printed('the worker did not answer', 'worker sum 55');
    await until('the answer in the Console', () => find('.console-message-text', 'worker sum 55'), 20000, 200)
      .catch(() => assert.fail('the Console does not show what the program logged'));
  }

  // Node answers a few of the Network panel's calls with "method not found"
  // (-32601), which the front-end logs as errors of its own; those are the
  // target's. Anything else, any Target call above all, is the page's.
  const errors = page.events.filter((e) => e.method === 'Console.messageAdded' && e.params.message.level === 'error')
    .map((e) => e.params.message.text)
    .filter((text) => !/^Request (?!Target\.)[\w.]+ failed\. \{"code":-32601,/.test(text));
  assert.deepEqual(errors, [], 'errors on the page console');
  assert.deepEqual(await page.evaluate('JSON.stringify(pageErrors)').then(JSON.parse), [], 'the page threw nothing');
  page.close();
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  assert.equal(viewer.stderr, '', 'nothing on standard error');
  console.log(mode === 'node24'
    ? 'ok: node 24\'s worker listed, released, found by Ctrl+P, stopped at its breakpoint with its own frames, resumed'
    : 'ok: node 20, without worker inspection: the program runs and the page logs no error');
} finally {
  await cleanUp();
}
