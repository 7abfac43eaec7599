// The caret, as the desktop's own text fields have it, seen on the screen:
//  - the editors' own (the Console's prompt) blinks after a click, stays lit
//    once the window has been left alone for the desktop's timeout (here
//    gtk-cursor-blink-timeout=2 in the user's GTK settings), and blinks
//    again at the next key press. Left alone, the window draws nothing: the
//    X server, which sees every drawing into it, counts no frame (a
//    screenshot cannot tell: the engine's own caret blinks unseen under the
//    editor's);
//  - the engine's, in a plain text field (the Console's filter box), blinks
//    on: the engine cannot be told to keep it shown.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  cleanUp, endWithin, findWindows, pressKeys, requestClose, sleep, startInspector, startViewer, startXvfb,
  tempHome, until, viewerEnv, writeFile,
} from './gui_harness.mjs';
import { FIND, clickElement, freePort, webkitPage } from './gui_page_cdp.mjs';
import { openX } from './gui_x11.mjs';

const TIMEOUT_S = 2;

// The brightness of the caret's box every 50 ms over `ms`. Read straight
// off the X server, fast enough to see every phase of a blink on a busy
// machine.
async function watch(x, id, box, ms) {
  const seen = [];
  for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) seen.push(await x.brightness(id, box));
  return seen;
}

const distinct = (values) => [...new Set(values.map((v) => v.toFixed(6)))];
const summary = (values) => `${distinct(values).join(' ')} in ${values.length} looks`;

try {
  const { display } = await startXvfb();
  const { home, env: homeEnv } = tempHome();
  mkdirSync(join(home, '.config/gtk-4.0'), { recursive: true });
  writeFile(join(home, '.config/gtk-4.0/settings.ini'), `[Settings]\ngtk-cursor-blink-timeout=${TIMEOUT_S}\n`);

  const node = await startInspector('setInterval(() => {}, 1 << 30);');
  const enginePort = await freePort();
  const viewer = startViewer([node.address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`,
  }));
  await until('the front-end to connect to node', () => node.attached() >= 1, 60000);
  const page = await webkitPage(enginePort);
  const [id] = findWindows(display);
  const x = await openX(display);

  const fields = [
    ['the prompt', '.cm-content[aria-label="Console prompt"]', true],
    ['the filter box', '.toolbar-input-prompt', false],
  ];
  for (const [name, selector, staysLit] of fields) {
    await clickElement(page, display, id, selector, { dx: 4 });
    await sleep(300);
    // A box around the caret, which sits at the start of the empty field.
    const at = await page.evaluate(`(${FIND})(${JSON.stringify(selector)}, '', 4)`);
    const box = { x: Math.round(at.x) - 8, y: Math.round(at.y) - 8, width: 14, height: 16 };

    const blinking = await watch(x, id, box, 1500);
    assert.ok(distinct(blinking).length >= 2, `${name}: the caret blinks after a click (${summary(blinking)})`);
    const lit = Math.min(...blinking);

    await sleep(TIMEOUT_S * 1000);
    const drawing = await x.watchFrames(id);
    const still = await watch(x, id, box, 3000);
    const frames = drawing.frames();
    drawing.stop();
    // A blink is a frame about every 600 ms; a still window has none.
    const drawn = `${frames.length} frames, at ${frames.map((t) => t - frames[0])} ms`;
    if (staysLit) {
      assert.deepEqual(distinct(still), distinct([lit]), `${name}: the caret stays lit once left alone (${summary(still)}, lit ${lit.toFixed(6)})`);
      assert.equal(frames.length, 0, `${name}: the window left alone draws nothing (${drawn})`);
    } else {
      assert.ok(distinct(still).length >= 2, `${name}: the caret blinks on (${summary(still)})`);
      assert.ok(frames.length >= 2, `${name}: each blink is a frame the X server sees (${drawn})`);
    }

    pressKeys(display, id, ['x']);
    const again = await watch(x, id, box, 1500);
    assert.ok(distinct(again).length >= 2, `${name}: the caret blinks again after a key press (${summary(again)})`);
    pressKeys(display, id, ['BackSpace']);
  }

  page.close();
  x.close();
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log('ok: the prompt\'s caret blinks after input, stays lit when left alone (no frames drawn) and blinks again on a key; the filter box\'s blinks on');
} finally {
  await cleanUp();
}
