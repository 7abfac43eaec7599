// The whole viewer under Xvfb against Deno's inspector: a script started
// with `deno run --inspect-wait` runs only once the front-end has connected
// and released it, and what it logs then appears in the window's Console
// (read from the front-end's own page through the engine's inspector). A
// close request ends the viewer with status 0, nothing on standard error.
// The screen is saved as test-artifacts/gui_deno.png.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import {
  cleanUp, endWithin, findWindows, requestClose, screenshot, startInspector, startViewer, startXvfb, tempHome,
  until, viewerEnv, writeFile,
} from './gui_harness.mjs';
import { FIND, freePort, webkitPage } from './gui_page_cdp.mjs';

const DENO = process.env.VARNEL_DENO;
assert.ok(DENO, 'VARNEL_DENO must name deno');

try {
  const { display } = await startXvfb();
  const { home, env: homeEnv } = tempHome();
  const script = join(home, 'main.ts');
  writeFile(script, "const answer: number = 6 * 7;\nconsole.log('released');\n"
    + "console.log(`hello from deno ${answer}`);\nsetInterval(() => {}, 1 << 30);\n");
  const deno = await startInspector(null, [DENO, 'run', '--inspect-wait=127.0.0.1:0', script],
    { ...process.env, DENO_DIR: join(home, 'deno'), DENO_NO_UPDATE_CHECK: '1', NO_COLOR: '1' });

  const enginePort = await freePort();
  const viewer = startViewer([deno.address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`,
  }));
  await until('the front-end to release the waiting script', () => deno.released(), 60000);

  const page = await webkitPage(enginePort);
  await until('the script\'s output in the Console',
    () => page.evaluate(`(${FIND})('.console-message-text', 'hello from deno 42')`), 20000, 200)
    .catch(() => assert.fail('the Console does not show what the script logged'));
  const shot = screenshot(display, 'gui_deno.png');

  const [id] = findWindows(display);
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  assert.equal(viewer.stderr, '', 'nothing on standard error');
  console.log(`ok: Deno released, its output in the Console, closed with 0; screenshot ${shot.file}`);
} finally {
  await cleanUp();
}
