// Window failures, reported after the three result lines with status 1:
//   - no display at all (DISPLAY and WAYLAND_DISPLAY unset);
//   - a display that cannot be opened;
//   - the back-end module missing beside the executable (the loader's text);
//   - a system that gives no random bytes, which the host's token needs.
// And the executable itself links no GUI library: only the module does.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  VIEWER, atEnd, cleanUp, endWithin, startInspector, startViewer, startXvfb, tempHome,
  viewerEnv,
} from './gui_harness.mjs';

try {
  const ldd = execFileSync('ldd', [VIEWER], { encoding: 'utf8' });
  assert.doesNotMatch(ldd, /gtk|webkit|gdk|soup|javascriptcore/i, 'the executable links no GUI library');

  const inspector = await startInspector();
  const { env: homeEnv } = tempHome();
  const report = (cause, what = 'failed to create inspector window') =>
    `Error: ${what}\n\nCaused by:\n    ${cause}\n`;
  const { display } = await startXvfb();

  const bare = mkdtempSync(join(tmpdir(), 'varnel-bare-'));
  atEnd(() => rmSync(bare, { recursive: true, force: true }));
  const lonely = join(bare, 'varnel_inspector');
  copyFileSync(VIEWER, lonely);
  execFileSync('chmod', ['+x', lonely]);

  const cases = [
    { name: 'no display', env: {}, stderr: report('cannot open display: DISPLAY is not set') },
    { name: 'display that does not answer', env: { DISPLAY: ':9999' },
      stderr: report('cannot open display: DISPLAY=:9999') },
    { name: 'module missing', env: { DISPLAY: ':9999' }, bin: lonely,
      stderr: report(`${bare}/lib/varnel_inspector/window_gtk.so: cannot open shared object file: No such file or directory`) },
    // A sanitized build's runtime would object to a library loaded before it.
    { name: 'no random bytes', env: { DISPLAY: display, LD_PRELOAD: process.env.GUI_NO_RANDOM_LIB,
      ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'verify_asan_link_order=0'].filter(Boolean).join(':') },
      stderr: report('WebKitGTK error: no random bytes for the host\'s token (getrandom: Function not implemented)',
        'failed to create webview (is the WebKitGTK runtime installed?)') },
  ];
  for (const c of cases) {
    const viewer = startViewer([inspector.address], viewerEnv({ ...homeEnv, ...c.env }), c.bin);
    const end = await endWithin(viewer, 20000);
    assert.deepEqual(end, { code: 1, signal: null }, c.name);
    assert.equal(viewer.stderr, c.stderr, c.name);
    assert.equal(viewer.stdout.split('\n').length, 4, `${c.name}: the three lines come first`);
  }
  assert.ok(!inspector.released(), 'no front-end ever connected');
  console.log('ok: no display, bad display, missing module, no random bytes; executable free of GUI libraries');
} finally {
  await cleanUp();
}
