// The window as Chromium's DevTools window is, for the keys that zoom the
// front-end and for the title, against a real node running a script file:
//   - the title is the window's own at first, then names the target once
//     the front-end has connected: "varnel — script inspector — file:///…";
//   - Ctrl+= zooms to 110 %, Ctrl+0 back to 100 %, Ctrl+- to 90 %, Ctrl+0 to
//     100 %, and Ctrl+Shift+= and the keypad's + zoom in too, as the user
//     sees it: the page's CSS width shrinks by the factor, and the
//     front-end's own idea of its zoom (which it reads from its host) agrees.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  TITLE, cleanUp, endWithin, findWindows, pressKeys, requestClose, startInspector, startViewer, startXvfb, tempHome,
  until, viewerEnv, windowTitle,
} from './gui_harness.mjs';
import { freePort, webkitPage } from './gui_page_cdp.mjs';

try {
  const { display } = await startXvfb();
  const { home, env: homeEnv } = tempHome();
  const script = join(home, 'server.js');
  writeFileSync(script, "require('inspector').waitForDebugger(); console.log('released'); setInterval(() => {}, 1 << 30);\n");
  const node = await startInspector(undefined, [process.execPath, '--inspect=127.0.0.1:0', script]);
  const enginePort = await freePort();
  const viewer = startViewer([node.address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`,
  }));
  await until('the front-end to release node', () => node.released(), 60000);
  const page = await webkitPage(enginePort);
  // The window, by whichever title it has by now.
  const [id] = findWindows(display);

  // What the user sees (the CSS width of the page against its width at
  // 100 %) and what the front-end believes.
  const width100 = await page.evaluate('innerWidth', 5000);
  const zoomNow = async () => {
    const [width, host] = await page.evaluate('[innerWidth, InspectorFrontendHost.zoomFactor()]', 5000);
    return { seen: Math.round((width100 / width) * 100), host: Math.round(host * 100) };
  };
  const steps = [['ctrl+equal', 110], ['ctrl+0', 100], ['ctrl+minus', 90], ['ctrl+0', 100],
    ['ctrl+shift+equal', 110], ['ctrl+KP_Add', 125], ['ctrl+KP_0', 100]];
  for (const [key, percent] of steps) {
    pressKeys(display, id, [key]);
    const zoom = await until(`${key} to zoom to ${percent} %`, async () => {
      const now = await zoomNow();
      return Math.abs(now.seen - percent) <= 1 && now.host === percent ? now : null;
    }, 10000, 200).catch(async (e) => { throw new Error(`${e.message}; now ${JSON.stringify(await zoomNow())}`); });
    assert.ok(zoom);
  }

  const named = `${TITLE} \u2014 ${pathToFileURL(script).href}`;
  const titled = await until('the title to name the target', () => findWindows(display, named)[0], 20000, 200);
  assert.equal(titled, id, 'the window was renamed, not joined by another');

  // Read while the window exists: once the viewer has ended, it is gone.
  const title = windowTitle(display, titled);
  requestClose(display, titled);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log(`ok: titled "${title}"; the zoom keys step as Chromium's`);
} finally {
  await cleanUp();
}
