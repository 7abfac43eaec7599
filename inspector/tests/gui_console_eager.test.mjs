// The Console's eager evaluation, in the real window against a real node 24,
// with the X server's keyboard: `1 + 2` typed into the prompt, without Enter,
// shows its value 3 under the prompt, and `answer * 2` the value computed
// from the program's own global; nothing is evaluated for good (the prompt
// keeps its text and the Console lists no command). Node 24: node 20's
// engine refuses the side-effect-free evaluations that previews are while
// async stack traces are on, as the front-end keeps them.
// The page throws nothing, and a close request ends the viewer with status 0.
import assert from 'node:assert/strict';
import {
  cleanUp, endWithin, findWindows, pressKeys, requestClose, screenshot, startInspector, startXvfb, tempHome, until,
} from './gui_harness.mjs';
import { clickElement, recordPageErrors, startViewerWithPage, typeText } from './gui_page_cdp.mjs';

const NODE = process.env.VARNEL_NODE24;
assert.ok(NODE, 'VARNEL_NODE24 must name node 24');

// Page function: the text of the preview under the Console's prompt, and
// how many commands the Console lists.
const PROMPT_STATE = () => {
  const found = { preview: null, commands: 0 };
  const walk = (root) => {
    for (const e of root.querySelectorAll('*')) {
      if (e.matches('.console-eager-inner-preview') && e.getBoundingClientRect().height > 0)
        found.preview = e.textContent.trim();
      if (e.matches('.console-user-command')) found.commands++;
      if (e.shadowRoot) walk(e.shadowRoot);
    }
  };
  walk(document);
  return found;
};

try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  const program = "globalThis.answer = 21; require('inspector').waitForDebugger(); console.log('released');"
    + 'setInterval(() => {}, 1 << 30)';
  const node = await startInspector(program, [NODE, '--inspect=127.0.0.1:0', '-e', program]);
  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv });
  await recordPageErrors(page);
  await until('node to be released by the front-end', () => node.released(), 30000);
  const [id] = findWindows(display);
  const state = () => page.evaluate(`(${PROMPT_STATE})()`, 10000);

  for (const [typed, value] of [['1 + 2', '3'], ['answer * 2', '42']]) {
    await clickElement(page, display, id, '#console-prompt devtools-text-editor');
    pressKeys(display, id, ['ctrl+a', 'BackSpace']);
    typeText(display, typed);
    await until(`the preview of ${typed}`, async () => (await state()).preview === value, 10000, 200)
      .catch(async () => assert.fail(`typed ${typed}, the prompt previews ${JSON.stringify((await state()).preview)} (${
        screenshot(display, 'gui_console_eager.png').file})`));
  }
  assert.equal((await state()).commands, 0, 'the previews evaluated no command');

  assert.deepEqual(await page.evaluate('window.pageErrors', 10000), [], 'the page threw nothing');
  page.close();
  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log('ok: the Console previewed 1 + 2 as 3 and answer * 2 as 42 while they were typed');
} finally {
  await cleanUp();
}
