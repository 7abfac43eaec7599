// A long string in the Console, as a user meets it, in the real window
// against a real node inspector: `s` is a 300 kB token (hex digits, no
// spaces). Typed into the prompt, it shows cut with "Show more"; so does the
// `s` property of `o = { s }` once that object is expanded (there the string
// stays on one line, clipped, inside the object's tree). In each, one click on
// that button must leave a page that answers within a few seconds (WebKit took
// about a minute for this string, and minutes for longer ones) and that shows
// all of the string; selected and copied with Ctrl+C, the whole string is what
// the page hands to the clipboard. Errors the page throws meanwhile must be
// none. A close request then ends the viewer with status 0.
import assert from 'node:assert/strict';
import {
  cleanUp, endWithin, findWindows, pressKeys, requestClose, screenshot, startInspector, startXvfb, tempHome, until,
} from './gui_harness.mjs';
import { clickElement, recordPageErrors, startViewerWithPage, typeText } from './gui_page_cdp.mjs';

const LENGTH = 300000;
// The same string in node and here: hex digits of a multiplicative hash.
const token = (length) => Array.from({ length }, (_, i) => (Math.imul(i + 1, 2654435761) >>> 28).toString(16)).join('');
const TOKEN = token(LENGTH);
const ANSWER_MS = 10000;

// The last string value matching `selector` (in the document or a shadow
// tree) that holds `length` characters or more, or null.
const VALUE = (selector, length) => {
  let found = null;
  const walk = (root) => {
    for (const e of root.querySelectorAll('*')) {
      if (e.matches(selector) && e.textContent.length >= length) found = e;
      if (e.shadowRoot) walk(e.shadowRoot);
    }
  };
  walk(document);
  return found;
};

// How each case brings the string up: the expression typed, what is
// clicked to expand it first (if anything), where its value is, and the
// value's text as the Console shows it (in its quotes). The Console is
// cleared before each, with its toolbar's button: the string shown whole
// fills it past its prompt.
const CASES = [
  {
    what: 'the string as a property of an expanded object', expression: 'o',
    expand: 'li.object-properties-section-root-element', value: '.name-and-value .object-value-string', text: `"${TOKEN}"`,
  },
  {
    what: 'the string itself', expression: 's',
    value: '.console-user-command-result .object-value-string', text: `'${TOKEN}'`,
  },
];

try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  const node = await startInspector(`globalThis.s = (${token})(${LENGTH}); globalThis.o = { s }; setInterval(() => {}, 1 << 30);`);
  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv });
  await recordPageErrors(page);
  const [id] = findWindows(display);

  const answered = [];
  for (const { what, expression, expand, value, text } of CASES) {
    await clickElement(page, display, id, 'devtools-button[aria-label="Clear console"]');
    await until('the Console to clear', () => page.evaluate("!document.querySelector('.console-user-command-result')"));
    await clickElement(page, display, id, '#console-prompt devtools-text-editor');
    typeText(display, expression);
    pressKeys(display, id, ['Return']);
    if (expand) await clickElement(page, display, id, expand, { dx: 8 });
    const height = `(${VALUE})(${JSON.stringify(value)}, 0)?.getBoundingClientRect().height ?? null`;
    const heightBefore = await until(`${what}: the value`, () => page.evaluate(height));
    await clickElement(page, display, id, 'button.expandable-inline-button[data-text^="Show more"]');

    const clicked = Date.now();
    await page.evaluate('1', ANSWER_MS)
      .catch(() => assert.fail(`${what}: the page did not answer within ${ANSWER_MS} ms of "Show more"`));
    answered.push(`${what} ${Date.now() - clicked} ms`);
    const shown = await until(`${what}: the whole string in the Console`,
      () => page.evaluate(`(${VALUE})(${JSON.stringify(value)}, ${text.length})?.textContent ?? null`, ANSWER_MS),
      ANSWER_MS, 200)
      .catch(() => assert.fail(`${what}: the Console does not show the whole string`));
    assert.ok(shown === text, `${what}: the Console shows ${shown.length} characters, not the string`);
    // In the object's tree the string stays on its one clipped line.
    if (expand) assert.equal(await page.evaluate(height), heightBefore, `${what}: the value's height changed`);
    screenshot(display, `gui_long_string_${expand ? 'property' : 'value'}.png`);

    // Selected in the Console and copied with the keyboard, as a user would:
    // what the page hands to the clipboard (its copy event, once the
    // Console's own handler has run) is the whole string. (xclip is not
    // asked: reading 300 kB from GTK's X11 clipboard stalls under Xvfb, with
    // or without the page's part.)
    await clickElement(page, display, id, value, { dx: 20 });
    await page.evaluate(`(() => {
      window.copied = null;
      if (!window.copyHeard) {
        window.copyHeard = true;
        addEventListener('copy', (event) => {
          window.copied = event.defaultPrevented ? event.clipboardData.getData('text/plain') : getSelection().toString();
        });
      }
      getSelection().selectAllChildren((${VALUE})(${JSON.stringify(value)}, ${text.length}));
      return true; })()`);
    pressKeys(display, id, ['ctrl+c']);
    const copied = await until(`${what}: the copy`, () => page.evaluate('window.copied'), 10000, 200)
      .catch(() => assert.fail(`${what}: Ctrl+C copied nothing`));
    assert.ok(copied === text, `${what}: Ctrl+C copied ${copied.length} characters, not the string`);
  }

  assert.deepEqual(await page.evaluate('JSON.stringify(pageErrors)').then(JSON.parse), [], 'the page threw nothing');
  page.close();
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log(`ok: a ${LENGTH / 1000} kB string after "Show more", shown and copied whole; the page answered: ${answered.join(', ')}`);
} finally {
  await cleanUp();
}
