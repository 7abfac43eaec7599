// The whole viewer under an X server of its own, against a real node
// inspector whose script waits for a debugger: the embedded front-end must
// load through the private scheme, connect and release the script; the
// window carries its title and size; the engine's web process runs with the
// viewer's heap growth (JSC_heapGrowthMaxIncrease=1,
// JSC_heapGrowthSteepnessFactor=8) and where its optimized code resumes
// (JSC_forceOSRExitToLLInt=true), and with explicit resource management
// (JSC_useExplicitResourceManagement=true); a close request, as a
// window manager sends it, ends the viewer with status 0 and takes every
// engine process with it, and nothing is written to standard error;
// resized, the window is filled by the front-end at its new size.
// The screen is saved as test-artifacts/gui_connect.png.
import assert from 'node:assert/strict';
import {
  TITLE, alive, namedWindows, cleanUp, endWithin, commandOf, findWindows, processTree, requestClose, screenshot, sleep,
  startInspector, startViewer, startXvfb, tempHome, until, viewerEnv, webProcessEnvironment, windowSize, windowTitle,
  resizeWindow, regionColours,
} from './gui_harness.mjs';

try {
  const { display } = await startXvfb();
  const inspector = await startInspector();
  const { env: homeEnv } = tempHome();
  // The C locale, as in most containers: the engine would report "C" as
  // the language and the front-end would not start.
  const viewer = startViewer([inspector.address], viewerEnv({ DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8' }));

  await until('the front-end to release the waiting script', () => inspector.released(), 60000);

  const lines = viewer.stdout.split('\n');
  assert.match(lines[0], /^varnel_inspector: ws target {2}= 127\.0\.0\.1:\d+\/[0-9a-f-]+$/);
  assert.match(lines[1], /^varnel_inspector: devtools {3}= http:\/\/devtools\.localhost\/js_app\.html\?ws=/);

  const [id, ...others] = findWindows(display);
  assert.ok(id, 'the window is on the screen');
  assert.deepEqual(others, [], 'exactly one window with the title');
  // The window's own title, naming the target once the page has connected.
  const title = windowTitle(display, id);
  assert.ok(title === TITLE || title.startsWith(`${TITLE} \u2014 `), title);
  assert.deepEqual(windowSize(display, id), { width: 800, height: 600 });

  const engine = processTree(viewer.child.pid).slice(1);
  const names = engine.map(commandOf).join('\n');
  assert.match(names, /WebKitWebProcess/, 'the web view runs its engine processes');
  const engineEnvironment = webProcessEnvironment(viewer.child.pid);
  // The engine's heaps grow to twice what is live between collections, not
  // four times (what JavaScriptCore allows on a machine of 16 GB or more).
  assert.equal(engineEnvironment?.get('JSC_heapGrowthMaxIncrease'), '1');
  // and less than that once a heap is large against the machine's memory.
  assert.equal(engineEnvironment?.get('JSC_heapGrowthSteepnessFactor'), '8');
  // Optimized code that gives up resumes in the interpreter, which records
  // what a for-of loop over an array takes (the baseline tier does not).
  assert.equal(engineEnvironment?.get('JSC_forceOSRExitToLLInt'), 'true');
  // DisposableStack, which Chromium's current front-end makes in every model
  // (gui_upstream_front_end shows that front-end needs it).
  assert.equal(engineEnvironment?.get('JSC_useExplicitResourceManagement'), 'true');

  // Let the console draw the script's output before the picture is taken.
  await sleep(1500);
  const shot = screenshot(display, 'gui_connect.png');
  assert.ok(shot.colours > 16, `the front-end drew something (${shot.colours} colours in ${shot.file})`);

  // The web view follows the window: at 1000 x 700 the front-end's toolbar
  // reaches the new right edge (its icons sit there, not a bare background).
  resizeWindow(display, id, 1000, 700);
  await until('the new size', () => windowSize(display, id).width === 1000, 10000);
  await sleep(1000);
  const wide = screenshot(display, 'gui_connect_resized.png');
  assert.ok(regionColours(wide.file, '100x26+900+0') > 4, `toolbar drawn at the new right edge (${wide.file})`);

  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  assert.equal(viewer.stdout.split('\n').length, 4, 'nothing but the three lines on standard output');
  // Standard error carries only the error report: the libraries' warnings
  // (no session bus, no accessibility bus here) go elsewhere, from the
  // viewer and from its engine processes alike.
  assert.equal(viewer.stderr, '', 'nothing on standard error');

  await until('every engine process to end', () => engine.every((pid) => !alive(pid)), 10000)
    .catch(() => assert.fail(`left running: ${engine.filter(alive).map(commandOf).join(', ')}`));
  console.log(`ok: released, titled ${id}, closed with 0; screenshot ${shot.file}`);
} finally {
  await cleanUp();
}
