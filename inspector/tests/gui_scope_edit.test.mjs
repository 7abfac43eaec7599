// A value edited in the Scope pane is the value the program goes on with, in
// the real window against a real node, with the X server's pointer and
// keyboard: paused in total() on its `debugger` statement, a double-click on
// `sum: 0` in the Scope pane opens it for editing; 1000 and Enter set it,
// the pane shows `sum: 1000`, and after F8 the program prints the total it
// computed from there (1006, not 6).
// The page throws nothing, and a close request ends the viewer with status 0.
import assert from 'node:assert/strict';
import {
  cleanUp, endWithin, findWindows, pressKeys, requestClose, screenshot, until,
} from './gui_harness.mjs';
import { startWindowOnNode, typeText, xdotool } from './gui_page_cdp.mjs';

const PROGRAM = `function total(limit) {
  let sum = 0;
  debugger;
  for (let i = 1; i <= limit; i++) sum += i;
  return sum;
}
process.on('SIGUSR2', () => console.log('total ' + total(3)));
require('inspector').waitForDebugger();
console.log('released');
setInterval(() => {}, 1 << 30);`;

// Page function: the shown value of the variable `name` in a properties
// tree (the Scope pane's, while nothing else shows one), as { text, x, y }
// (its centre, in page pixels), or null while none shows.
const SCOPE_VALUE = (name) => {
  const walk = (root) => {
    for (const e of root.querySelectorAll('*')) {
      if (e.matches('.object-properties-section .name') && e.textContent.trim() === name) {
        const value = e.parentElement.querySelector('.value, [class*="object-value-"]');
        const r = value?.getBoundingClientRect();
        if (r && r.width > 0 && r.height > 0)
          return { text: value.textContent.trim(), x: r.x + r.width / 2, y: r.y + r.height / 2 };
      }
      if (e.shadowRoot) { const found = walk(e.shadowRoot); if (found) return found; }
    }
    return null;
  };
  return walk(document);
};

try {
  const { display, node, output, viewer, page } = await startWindowOnNode(PROGRAM);
  await until('node to be released by the front-end', () => node.released(), 30000);
  const [id] = findWindows(display);
  const sum = () => page.evaluate(`(${SCOPE_VALUE})('sum')`, 10000);

  node.child.kill('SIGUSR2');
  let last = null;
  const shown = await until('sum in the Scope pane, settled', async () => {
    const now = await sum();
    const settled = now && last && now.x === last.x && now.y === last.y;
    last = now;
    return settled ? now : null;
  }, 20000, 200)
    .catch(() => assert.fail(`paused in total(), the Scope pane shows no sum (${
      screenshot(display, 'gui_scope_edit_paused.png').file})`));
  assert.equal(shown.text, '0');

  xdotool(display, ['mousemove', '--window', id, String(Math.round(shown.x)), String(Math.round(shown.y)),
    'click', '--repeat', '2', '--delay', '80', '1']);
  const editing = () => page.evaluate(`(() => { let e = document.activeElement;
    while (e?.shadowRoot?.activeElement) e = e.shadowRoot.activeElement;
    return Boolean(e?.isContentEditable || e?.closest?.('[contenteditable], devtools-prompt[editing]')); })()`);
  await until('the value to open for editing', editing, 10000, 200)
    .catch(() => assert.fail(`a double-click on sum: 0 did not open it for editing (${
      screenshot(display, 'gui_scope_edit_dblclick.png').file})`));
  pressKeys(display, id, ['ctrl+a']);
  typeText(display, '1000');
  pressKeys(display, id, ['Return']);
  await until('sum: 1000 in the Scope pane', async () => (await sum())?.text === '1000', 10000, 200)
    .catch(async () => assert.fail(`after 1000 and Enter the Scope pane shows sum: ${(await sum())?.text} (${
      screenshot(display, 'gui_scope_edit_set.png').file})`));

  pressKeys(display, id, ['F8']);
  await until('the program to print its total', () => /total \d+/.test(output.text), 10000, 200)
    .catch(() => assert.fail('F8 did not resume total()'));
  assert.match(output.text, /total 1006\n/, 'the program went on from the edited sum');

  assert.deepEqual(await page.evaluate('window.pageErrors', 10000), [], 'the page threw nothing');
  page.close();
  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log('ok: sum edited to 1000 in the Scope pane; the program printed total 1006');
} finally {
  await cleanUp();
}
