// The system clipboard as other programs read it, in the real window against
// a real node inspector: `copy(name)` typed into the Console, then every
// target the window offers read back with xclip, as another program would.
//   - 1 MiB and 10 MiB strings, ASCII and not, reach the reader whole
//     through UTF8_STRING and text/plain;charset=utf-8 (GTK's own text offer
//     froze the window for good past 256 KiB);
//   - STRING, TEXT and COMPOUND_TEXT give the text in Latin-1 when it holds
//     nothing else, else nothing (never GTK's doubly encoded text);
//   - a NUL and what follows it are copied too, and a lone surrogate as
//     U+FFFD (as Chromium copies it) with the rest of the text after it;
//   - the window keeps answering: each copy after a read lands, a paste
//     into its own Console gives the text back, and a close request ends
//     the viewer with status 0.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  cleanUp, endWithin, findWindows, pressKeys, requestClose, startInspector, startXvfb, tempHome, until,
} from './gui_harness.mjs';
import { FIND, clickElement, startViewerWithPage, typeText } from './gui_page_cdp.mjs';

// Each one a global of node's, made by the same expression here.
const CASES = {
  nul: "'before\\0after'",
  latin: "'h\\u00e9llo'",
  lone: "'a\\ud800b\\udc00c'",
  ascii1m: "'x'.repeat(1 << 20)",
  latin1m: "'h\\u00e9llo w\\u00f6rld, \\u00bfqu\\u00e9 tal?\\n'.repeat(1 << 16)",
  wide10m: "'caf\\u00e9 \\u20ac \\u{1F600} \\u4e2d\\u6587\\t'.repeat(1 << 19)",
  ascii10m: "'0123456789abcdef'.repeat(10 << 16)",
};
const UTF8_TARGETS = ['UTF8_STRING', 'text/plain;charset=utf-8'];
const LATIN1_TARGETS = ['STRING', 'TEXT', 'COMPOUND_TEXT'];
const NOT_TEXT = ['TARGETS', 'TIMESTAMP', 'SAVE_TARGETS', 'MULTIPLE'];

// What `target` should give for `text`.
function expected(target, text) {
  if (UTF8_TARGETS.includes(target)) return Buffer.from(text, 'utf8');
  const latin1 = [...text].every((c) => c !== '\0' && c.codePointAt(0) <= 0xff);
  return latin1 ? Buffer.from(text, 'latin1') : Buffer.alloc(0);
}

// The clipboard's `target` as xclip reads it (null when it fails or waits
// past 30 s, as it did on a window that no longer answered).
function read(display, target) {
  try {
    return execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', target], {
      env: { ...process.env, DISPLAY: display }, timeout: 30000, maxBuffer: 256 << 20,
      stdio: ['ignore', 'pipe', 'ignore'],
    });
  } catch {
    return null;
  }
}

const describe = (bytes) => (bytes === null ? 'nothing (xclip failed)'
  : `${bytes.length} bytes starting ${JSON.stringify(bytes.subarray(0, 24).toString('latin1'))}`);

try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  const script = Object.entries(CASES).map(([name, make]) => `globalThis.${name} = ${make};`).join(' ')
    + ' setInterval(() => {}, 1 << 30);';
  const node = await startInspector(script);
  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv });
  const [id] = findWindows(display);

  for (const [name, make] of Object.entries(CASES)) {
    const text = eval(make);
    const utf8 = Buffer.from(text, 'utf8');
    await clickElement(page, display, id, '#console-prompt devtools-text-editor');
    typeText(display, `copy(${name})`);
    pressKeys(display, id, ['Return']);
    let last = null;
    await until(`copy(${name}) to reach the clipboard`, () => (last = read(display, 'UTF8_STRING'))?.equals(utf8),
      60000, 500)
      .catch(() => assert.fail(`${name}: UTF8_STRING gave ${describe(last)}, not ${describe(utf8)}`));

    const targets = read(display, 'TARGETS')?.toString().trim().split('\n');
    assert.ok(targets?.includes('UTF8_STRING'), `${name}: targets ${JSON.stringify(targets)}`);
    for (const target of targets.filter((t) => !NOT_TEXT.includes(t))) {
      assert.ok(UTF8_TARGETS.includes(target) || LATIN1_TARGETS.includes(target),
        `${name}: a target this test does not know: ${target}`);
      const got = read(display, target);
      const want = expected(target, text);
      assert.ok(got?.equals(want), `${name} through ${target}: ${describe(got)}, not ${describe(want)}`);
    }
    console.log(`ok: ${name} (${utf8.length} bytes) through ${targets.join(' ')}`);
  }

  // The window reads its own clipboard too: a paste into the prompt, inside
  // quotes, evaluates to the last small text copied.
  await clickElement(page, display, id, '#console-prompt devtools-text-editor');
  typeText(display, 'copy(latin)');
  pressKeys(display, id, ['Return']);
  await until('copy(latin) to reach the clipboard', () => read(display, 'UTF8_STRING')?.toString() === eval(CASES.latin),
    10000, 200);
  await clickElement(page, display, id, '#console-prompt devtools-text-editor');
  typeText(display, '"pasted: ');
  pressKeys(display, id, ['ctrl+v']);
  typeText(display, '"');
  pressKeys(display, id, ['Return']);
  await until('the pasted text to be evaluated',
    () => page.evaluate(`(${FIND})('.console-user-command-result', ${JSON.stringify(`pasted: ${eval(CASES.latin)}`)})`),
    10000, 200)
    .catch(() => assert.fail('a paste into the prompt did not give the copied text back'));

  page.close();
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  assert.equal(viewer.stderr, '', 'nothing on standard error');
  console.log('ok: every target the window offers gives the whole text, and the window answers throughout');
} finally {
  await cleanUp();
}
