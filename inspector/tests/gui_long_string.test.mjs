// A long string in the Console, as a user meets it, in the real window
// against a real node inspector: `s` is a 300 kB token (hex digits, no
// spaces). Typed into the prompt, it shows cut with "Show more"; one click on
// that button must leave a page that answers within a few seconds (WebKit
// took about a minute for this string, and minutes for longer ones) and that
// shows all of the string; selected and copied with Ctrl+C, the whole string
// is what the page hands to the clipboard. Errors the page throws meanwhile must be
// none. A close request then ends the viewer with status 0.
import assert from 'node:assert/strict';
import {
  cleanUp, endWithin, findWindows, pressKeys, requestClose, screenshot, startInspector, startViewer, startXvfb,
  tempHome, until, viewerEnv,
} from './gui_harness.mjs';
import { clickElement, freePort, recordPageErrors, typeText, webkitPage } from './gui_page_cdp.mjs';

const LENGTH = 300000;
// The same string in node and here: hex digits of a multiplicative hash.
const token = (length) => Array.from({ length }, (_, i) => (Math.imul(i + 1, 2654435761) >>> 28).toString(16)).join('');
const TEXT = `'${token(LENGTH)}'`;  // as the Console shows a string
const ANSWER_MS = 10000;

// The Console's string value holding `length` characters or more: its text,
// or null.
const VALUE_TEXT = (length) => {
  const walk = (root) => {
    for (const e of root.querySelectorAll('.object-value-string')) if (e.textContent.length >= length) return e.textContent;
    for (const e of root.querySelectorAll('*')) {
      const found = e.shadowRoot && walk(e.shadowRoot);
      if (found) return found;
    }
    return null;
  };
  return walk(document);
};

try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  const node = await startInspector(`globalThis.s = (${token})(${LENGTH}); setInterval(() => {}, 1 << 30);`);
  const enginePort = await freePort();
  const viewer = startViewer([node.address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`,
  }));
  await until('the front-end to connect to node', () => node.attached() >= 1, 60000);
  const page = await webkitPage(enginePort);
  await recordPageErrors(page);
  const [id] = findWindows(display);

  await clickElement(page, display, id, '#console-prompt devtools-text-editor');
  typeText(display, 's');
  pressKeys(display, id, ['Return']);
  await clickElement(page, display, id, 'button.expandable-inline-button[data-text^="Show more"]');

  const clicked = Date.now();
  await page.evaluate('1', ANSWER_MS)
    .catch(() => assert.fail(`the page did not answer within ${ANSWER_MS} ms of "Show more"`));
  const answeredMs = Date.now() - clicked;
  const shown = await until('the whole string in the Console',
    () => page.evaluate(`(${VALUE_TEXT})(${TEXT.length})`, ANSWER_MS), ANSWER_MS, 200)
    .catch(() => assert.fail('the Console does not show the whole string'));
  assert.ok(shown === TEXT, `the Console shows ${shown.length} characters, not the string`);
  screenshot(display, 'gui_long_string.png');

  // Selected in the Console and copied with the keyboard, as a user would:
  // what the page hands to the clipboard (its copy event, once the Console's
  // own handler has run) is the whole string. (xclip is not asked: reading
  // 300 kB from GTK's X11 clipboard stalls under Xvfb, with or without the
  // page's part.)
  await clickElement(page, display, id, '.console-user-command-result .object-value-string', { dx: 20 });
  await page.evaluate(`(() => {
    window.copied = null;
    addEventListener('copy', (event) => {
      window.copied = event.defaultPrevented ? event.clipboardData.getData('text/plain') : getSelection().toString();
    });
    const value = [...document.querySelectorAll('.console-user-command-result .object-value-string')].pop();
    getSelection().selectAllChildren(value);
    return true; })()`);
  pressKeys(display, id, ['ctrl+c']);
  const copied = await until('the copy', () => page.evaluate('window.copied'), 10000, 200)
    .catch(() => assert.fail('Ctrl+C copied nothing'));
  assert.ok(copied === TEXT, `Ctrl+C copied ${copied.length} characters, not the string`);

  assert.deepEqual(await page.evaluate('JSON.stringify(pageErrors)').then(JSON.parse), [], 'the page threw nothing');
  page.close();
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log(`ok: a ${LENGTH / 1000} kB string after "Show more": the page answered in ${answeredMs} ms, shows and copies all of it`);
} finally {
  await cleanUp();
}
