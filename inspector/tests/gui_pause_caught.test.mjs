// "Pause on caught exceptions", ticked alone with a click in the Sources
// Breakpoints pane, in the real window against a real node: the program's
// throw inside a try is where it pauses (the paused line), the catch has not
// run yet (nothing printed), and F8 lets it go on to the catch.
// The page throws nothing, and a close request ends the viewer with status 0.
import assert from 'node:assert/strict';
import {
  cleanUp, endWithin, findWindows, pressKeys, requestClose, screenshot, sleep, until,
} from './gui_harness.mjs';
import { clickElement, startWindowOnNode } from './gui_page_cdp.mjs';

const PROGRAM = `function risky() {
  try {
    throw new Error('caught here');
  } catch (e) {
    return 'recovered';
  }
}
process.on('SIGUSR2', () => console.log(risky()));
require('inspector').waitForDebugger();
console.log('released');
setInterval(() => {}, 1 << 30);`;

// Page function: whether the Sources editor shows `text` on the paused line.
const PAUSED_AT = (text) => {
  const walk = (root) => {
    for (const e of root.querySelectorAll('*')) {
      if (e.matches('.cm-executionLine') && e.getBoundingClientRect().height > 0 && e.textContent.includes(text))
        return true;
      if (e.shadowRoot && walk(e.shadowRoot)) return true;
    }
    return false;
  };
  return walk(document);
};

// Page function: whether the "Pause on caught exceptions" box is ticked.
const CAUGHT_TICKED = () => {
  const walk = (root) => {
    for (const e of root.querySelectorAll('.pause-on-caught-exceptions')) {
      if (e.getAttribute('aria-checked') === 'true' || e.querySelector('input:checked')) return true;
    }
    for (const e of root.querySelectorAll('*')) if (e.shadowRoot && walk(e.shadowRoot)) return true;
    return false;
  };
  return walk(document);
};

try {
  const { display, node, output, viewer, page } = await startWindowOnNode(PROGRAM);
  await until('node to be released by the front-end', () => node.released(), 30000);
  const [id] = findWindows(display);

  await clickElement(page, display, id, '.tabbed-pane-header-tab', { text: 'Sources' });
  await clickElement(page, display, id, 'devtools-checkbox, label', { text: 'Pause on caught exceptions' });
  await until('the box to be ticked', () => page.evaluate(`(${CAUGHT_TICKED})()`), 5000, 100)
    .catch(() => assert.fail(`a click on "Pause on caught exceptions" did not tick it (${
      screenshot(display, 'gui_pause_caught_box.png').file})`));
  await sleep(500);  // the front-end's call to node, which no pixel shows
  node.child.kill('SIGUSR2');
  await until('the pause at the caught throw', () => page.evaluate(`(${PAUSED_AT})("throw new Error('caught here')")`),
    10000, 200).catch(() => assert.fail(`with "Pause on caught exceptions" ticked, node did not pause at the caught throw`
      + ` (it printed ${JSON.stringify(output.text)}; ${screenshot(display, 'gui_pause_caught.png').file})`));
  assert.equal(output.text, 'released\n', 'paused before the catch ran');

  pressKeys(display, id, ['F8']);
  await until('the catch to run', () => output.text.includes('recovered'), 10000, 200)
    .catch(() => assert.fail('F8 did not resume'));

  assert.deepEqual(await page.evaluate('window.pageErrors', 10000), [], 'the page threw nothing');
  page.close();
  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log('ok: "Pause on caught exceptions" alone paused node at a caught throw');
} finally {
  await cleanUp();
}
