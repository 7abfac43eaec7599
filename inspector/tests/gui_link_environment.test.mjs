// The engine's settings stay with the engine: a link the front-end opens
// reaches the user's default browser (a stand-in named in the user's
// mimeapps.list that writes down the environment it was started with) with
// the environment the user started the viewer with, give or take what a
// desktop launch adds (the display, the launched desktop file). None of the
// viewer's engine settings (the JSC_* values, its library in LD_PRELOAD)
// comes with it; a JSC_* value and an LD_PRELOAD the user had set arrive as
// they were. The web process meanwhile runs with all of them, the user's
// value in place of the viewer's, and the viewer's library after the user's
// preload; so does a process the engine starts after the link went out
// (its network process, killed and started again).
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  cleanUp, defaultBrowser, endWithin, engineProcessOf, findWindows, requestClose, startInspector, startXvfb, tempHome,
  until, viewerEnv, webProcessEnvironment,
} from './gui_harness.mjs';
import { startViewerWithPage } from './gui_page_cdp.mjs';

const LINK = 'https://example.com/environment';
const USER = { JSC_heapGrowthSteepnessFactor: '3', LD_PRELOAD: 'libm.so.6' };
// What GIO and GDK add to a program they launch for a desktop file.
const LAUNCH_ADDS = new Set(['DISPLAY', 'DESKTOP_STARTUP_ID', 'GIO_LAUNCHED_DESKTOP_FILE',
  'GIO_LAUNCHED_DESKTOP_FILE_PID', 'XDG_ACTIVATION_TOKEN']);

const processEnvironment = (pid) => parseEnvironment(readFileSync(`/proc/${pid}/environ`, 'utf8'));
const parseEnvironment = (text) => new Map(text.split('\0').filter(Boolean)
  .map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]));

// The browser keeps the environment its process was started with (the
// kernel's copy, which nothing the process did since has changed).
function environmentBrowser(home) {
  const record = join(home, 'browser-environment');
  defaultBrowser(home, `cat /proc/$$/environ > '${record}.part' && mv '${record}.part' '${record}'`);
  return () => (existsSync(record) ? parseEnvironment(readFileSync(record, 'utf8')) : null);
}

try {
  const { display } = await startXvfb();
  const { home, env: homeEnv } = tempHome();
  const browserEnvironment = environmentBrowser(home);
  const node = await startInspector('setInterval(() => {}, 1 << 30);');
  // (An AddressSanitizer build would refuse a library preloaded before its own.)
  const given = { DISPLAY: display, ...homeEnv, ...USER,
    ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'verify_asan_link_order=0'].filter(Boolean).join(':') };
  const { viewer, page } = await startViewerWithPage(node, given);
  const users = new Map(Object.entries(viewerEnv({ LANG: 'C.UTF-8', ...given })));

  const engine = webProcessEnvironment(viewer.child.pid);
  assert.equal(engine?.get('JSC_heapGrowthSteepnessFactor'), '3', 'the user\'s value reaches the engine');
  assert.equal(engine?.get('JSC_heapGrowthMaxIncrease'), '1');
  assert.equal(engine?.get('JSC_forceOSRExitToLLInt'), 'true');
  assert.match(engine?.get('LD_PRELOAD') ?? '', /^libm\.so\.6:\/.*\/preload\/engine_preload\.so$/);

  await page.evaluate(`InspectorFrontendHost.openInNewTab(${JSON.stringify(LINK)}); true`);
  const opened = await until('the browser to be started for the link', browserEnvironment, 15000, 200)
    .catch(() => assert.fail('the link did not reach the default browser'));
  opened.delete('WEBKIT_INSPECTOR_HTTP_SERVER'); // the test's own door into the page, given with the user's

  const changed = [...opened].filter(([name, value]) => users.get(name) !== value && !LAUNCH_ADDS.has(name));
  const missing = [...users.keys()].filter((name) => !opened.has(name));
  assert.deepEqual({ changed, missing }, { changed: [], missing: [] }, 'the browser has the user\'s environment');
  assert.equal(opened.get('JSC_heapGrowthSteepnessFactor'), '3');
  assert.equal(opened.get('LD_PRELOAD'), 'libm.so.6');
  assert.equal(opened.get('DISPLAY'), display);

  // The engine starts processes after the link went out: its network
  // process, killed, is started again at once (the front-end connects
  // again through it), and it too has the settings.
  const network = engineProcessOf(viewer.child.pid, 'WebKitNetworkProcess');
  process.kill(network, 'SIGKILL');
  const again = await until('the engine to start its network process again', () => {
    const started = engineProcessOf(viewer.child.pid, 'WebKitNetworkProcess');
    return started !== undefined && started !== network ? started : null;
  }, 15000);
  const later = processEnvironment(again);
  assert.deepEqual(['JSC_heapGrowthSteepnessFactor', 'JSC_gcMaxHeapSize', 'LD_PRELOAD'].map((name) => later.get(name)),
    ['3', '33554432', engine.get('LD_PRELOAD')], 'a process the engine starts later has the settings');
  await until('the front-end to connect again', () => node.attached() >= 2, 20000);

  page.close();
  const [id] = findWindows(display);
  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, viewer.stderr);
  assert.equal(viewer.stderr, '', 'nothing on standard error');
  console.log('gui_link_environment: ok');
} finally {
  await cleanUp();
}
