// A Console taller than 10,000,000 px, in the real window against a real
// node inspector: node logs 600,000 one-row lines (about 11.4 million px).
// The Console must hold them all within HELD_MS (several times what it takes
// here: it fell behind such a flood as it grew, since each refresh of its view
// measures every line again, and refreshes came every 50 ms), and, kept to
// its newest line, must show that line laid out in its visible area, not a
// blank area above it. Once it is there, the idle Console must stay still:
// no scroll of its list in IDLE_MS (the list refreshes on every scroll, and a
// Console that scrolled to 10,000,000 px and on to its end did so for good).
// Errors the page throws meanwhile must be none. A close request then ends
// the viewer with status 0.
import assert from 'node:assert/strict';
import { cleanUp, endWithin, findWindows, requestClose, startInspector, startXvfb, tempHome, until } from './gui_harness.mjs';
import { recordPageErrors, startViewerWithPage } from './gui_page_cdp.mjs';
import { CONSOLE_READY, consoleState } from './console_flood_page.mjs';

const MESSAGES = 600000;
const IDLE_MS = 3000;
const HELD_MS = 60000;
const TALL = `process.on('SIGUSR2', () => {
  for (let i = 0; i < ${MESSAGES}; i++) console.log('block ' + i + ' ');
}); setInterval(() => {}, 1 << 30);`;

try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  const node = await startInspector(TALL);
  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv });
  await recordPageErrors(page);
  await until('the Console with node\'s context', () => page.evaluate(CONSOLE_READY, 30000).catch(() => false), 60000, 200);

  const started = Date.now();
  node.child.kill('SIGUSR2');
  const state = () => page.evaluate(consoleState(`block ${MESSAGES - 1} `), 30000).catch(() => null);
  let held = 0;
  await until('the Console to hold every message', async () => (held = (await state())?.count ?? held) === MESSAGES,
    HELD_MS, 500).catch(() => assert.fail(`the Console holds ${held} of ${MESSAGES} messages after ${HELD_MS} ms`));
  const heldMs = Date.now() - started;
  const height = await page.evaluate('window.consoleView.viewport.element.scrollHeight', 10000);
  assert.ok(height > 1e7, `the Console's list is taller than 10,000,000 px (${height})`);
  await until('the newest line shown in the Console', async () => (await state())?.last, 20000, 200)
    .catch(async () => assert.fail(`the newest line is not in view: list scrolled to ${
      await page.evaluate('window.consoleView.viewport.element.scrollTop', 10000)} of ${height} px`));
  const scrolls = await page.evaluate(`new Promise((resolve) => {
    const list = window.consoleView.viewport.element;
    let count = 0;
    const counted = () => { count++; };
    list.addEventListener('scroll', counted);
    setTimeout(() => { list.removeEventListener('scroll', counted); resolve(count); }, ${IDLE_MS});
  })`, IDLE_MS + 10000);
  assert.equal(scrolls, 0, `the idle Console's list scrolled ${scrolls} times in ${IDLE_MS} ms`);
  assert.deepEqual(await page.evaluate('window.pageErrors', 10000), [], 'no errors in the page');

  const [id] = findWindows(display);
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log(`gui_console_bottom: ok (${MESSAGES} messages held in ${heldMs} ms, ${height} px)`);
} finally {
  await cleanUp();
}
