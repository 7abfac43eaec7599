// The Console as a user drives it, in the real window against a real node
// inspector, with key presses and pointer clicks from the X server:
//   - an object printed by evaluating `obj` expands on one click on its
//     disclosure triangle; the keyboard moves down to a child, expands it
//     with Right and folds it with Left;
//   - typing after moving the caret edits at the caret;
//   - `copy({a:1})` typed into the prompt and "Copy object" from an object's
//     context menu put their text on the system clipboard (read back with
//     xclip, as another program would);
//   - a URL that node printed opens, on a click, in the user's default
//     browser (the desktop's handler for http/https, here a recording
//     stand-in named in the user's mimeapps.list); links of any other scheme
//     are ignored, and no second window ever appears.
// Errors the page throws meanwhile are collected and must be none. A close
// request then ends the viewer with status 0 and nothing on standard error.
import assert from 'node:assert/strict';
import {
  cleanUp, clipboard, endWithin, findWindows, namedWindows, pressKeys, requestClose, sleep, startInspector,
  startXvfb, recordingBrowser, tempHome, until,
} from './gui_harness.mjs';
import { FIND, clickElement, recordPageErrors, startViewerWithPage, typeText } from './gui_page_cdp.mjs';

const LINK = 'https://example.com/docs?topic=copy';

// Whether `text` is JSON for `value` (the front-end indents it its own way).
function sameJson(text, value) {
  try {
    return JSON.stringify(JSON.parse(text)) === JSON.stringify(value);
  } catch {
    return false;
  }
}

// Whether the console shows a tree element matching `selector` in `state`
// ('expanded', or 'selected': the one the keyboard moves) whose own line (its
// title, not its children's) starts with `text`. (An object's title previews
// its properties, so an expanded object's title names its children too.)
const TREE_ITEM = (selector, state, text = '') => {
  const walk = (root) => {
    for (const e of root.querySelectorAll(`li.${state}`)) {
      if (e.matches(selector) && e.querySelector(':scope > .tree-element-title')?.textContent.startsWith(text)) return true;
    }
    for (const e of root.querySelectorAll('*')) if (e.shadowRoot && walk(e.shadowRoot)) return true;
    return false;
  };
  return walk(document);
};
const treeItem = (page, selector, state, text) =>
  page.evaluate(`(${TREE_ITEM})(${JSON.stringify(selector)}, '${state}', ${JSON.stringify(text)})`);

try {
  const { display } = await startXvfb();
  const { home, env: homeEnv } = tempHome();

  const openedUrls = recordingBrowser(home);

  const node = await startInspector('globalThis.obj = { alpha: { beta: 1 }, gamma: [1, 2] };'
    + `setTimeout(() => console.log('docs: ${LINK}'), 500); setInterval(() => {}, 1 << 30);`);
  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv });
  await recordPageErrors(page);
  const [id] = findWindows(display);
  const windowsBefore = namedWindows(display);

  // Evaluate `obj` in the prompt.
  const prompt = async () => clickElement(page, display, id, '#console-prompt devtools-text-editor');
  await prompt();
  typeText(display, 'obj');
  pressKeys(display, id, ['Return']);
  // The result's root element (the only object so far), its disclosure
  // triangle at its left edge.
  const ROOT = 'li.object-properties-section-root-element';
  await clickElement(page, display, id, ROOT, { dx: 6 });
  await until('the object to expand on one click', () => treeItem(page, ROOT, 'expanded', ''), 10000, 200)
    .catch(() => assert.fail('one click did not expand the object'));

  // Keyboard: the click left the object selected, with the keyboard's focus
  // in its tree; Down moves to its first child (`alpha`), Right expands it,
  // Left folds it.
  await until('the clicked object to be selected', () => treeItem(page, ROOT, 'selected', ''), 10000, 200)
    .catch(() => assert.fail('the click did not select the object'));
  pressKeys(display, id, ['Down']);
  await until('Down to select the child', () => treeItem(page, 'li.parent', 'selected', 'alpha'), 10000, 200)
    .catch(() => assert.fail('Down did not select the first child'));
  pressKeys(display, id, ['Right']);
  await until('Right to expand the child', () => treeItem(page, 'li.parent', 'expanded', 'alpha'), 10000, 200)
    .catch(() => assert.fail('Right did not expand the selected child'));
  pressKeys(display, id, ['Left']);
  await until('Left to fold the child', async () => !(await treeItem(page, 'li.parent', 'expanded', 'alpha')),
    10000, 200)
    .catch(() => assert.fail('Left did not fold the child'));

  // The prompt edits where the caret is: "7+2", two steps left, "1" makes
  // "71+2".
  await prompt();
  typeText(display, '7+2');
  pressKeys(display, id, ['Left', 'Left']);
  typeText(display, '1');
  pressKeys(display, id, ['Return']);
  await until('the edited expression to be evaluated',
    () => page.evaluate(`(${FIND})('.console-user-command-result', '73')`), 10000, 200)
    .catch(() => assert.fail('typing after moving the caret did not edit at the caret'));

  // copy() in the console.
  await prompt();
  typeText(display, 'copy({a:1})');
  pressKeys(display, id, ['Return']);
  await until('copy() to reach the clipboard', () => sameJson(clipboard(display), { a: 1 }), 10000, 200)
    .catch(() => assert.fail(`clipboard after copy(): ${JSON.stringify(clipboard(display))}`));

  // "Copy object" from the context menu of the printed object.
  await clickElement(page, display, id, ROOT, { dx: 40, button: 3 });
  await clickElement(page, display, id, '.soft-context-menu-item', { text: 'Copy object' });
  await until('"Copy object" to reach the clipboard',
    () => sameJson(clipboard(display), { alpha: { beta: 1 }, gamma: [1, 2] }), 10000, 200)
    .catch(() => assert.fail(`clipboard after "Copy object": ${JSON.stringify(clipboard(display))}`));

  // A link node printed, clicked; then links of other schemes, which must
  // go nowhere (the front-end's own call, as its links and menu items make it).
  await clickElement(page, display, id, '.console-message-text .devtools-link', { text: LINK });
  await until('the browser to be asked for the link', () => openedUrls().length > 0, 15000, 200)
    .catch(() => assert.fail('the link did not reach the default browser'));
  await page.evaluate(`['file:///etc/passwd', 'javascript:alert(1)', 'devtools://localhost/js_app.html',
    'ftp://example.com/x', 'mailto:someone@example.com', 'http://', 'not a url', 'HTTP://example.org/Page']
    .forEach((url) => InspectorFrontendHost.openInNewTab(url)); true`);
  await until('the second http link', () => openedUrls().length >= 2, 15000, 200).catch(() => {});
  await sleep(1500);
  assert.deepEqual(openedUrls(), [LINK, 'http://example.org/Page']);
  assert.equal(await page.evaluate('String(window.open("https://example.com/popup"))'), 'null', 'window.open opens nothing');
  await sleep(500);
  assert.deepEqual(namedWindows(display), windowsBefore, 'no second window');
  assert.deepEqual(findWindows(display), [id]);

  assert.deepEqual(await page.evaluate('JSON.stringify(pageErrors)').then(JSON.parse), [], 'the page threw nothing');
  page.close();
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  assert.equal(viewer.stderr, '', 'nothing on standard error');
  console.log('ok: expand by click and keys, copy() and "Copy object" on the clipboard, http(s) links to the browser only');
} finally {
  await cleanUp();
}
