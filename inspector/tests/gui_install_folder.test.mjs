// The viewer installed (`cmake --install` with a prefix) under folders whose
// names the loader's LD_PRELOAD list cannot hold as they are (it splits the
// list at spaces and colons): one with a space and a colon, one with a colon
// alone. Each runs its window against a real node
// inspector: the front-end releases the waiting script, the web process has
// the installed preload library mapped and nothing reaches standard error.
// The first is closed (status 0), the second ended by SIGTERM (as by that
// signal); neither leaves anything of the run in the temporary folder it
// was given (TMPDIR for the first, XDG_RUNTIME_DIR for the second, where the
// engine's sandbox and GSettings keep their own).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  atEnd, cleanUp, endWithin, findWindows, requestClose, startInspector, startViewer, startXvfb, tempHome, until,
  viewerEnv, webProcessOf,
} from './gui_harness.mjs';

const BUILD_DIR = process.env.VARNEL_BUILD_DIR;
const CMAKE = process.env.CMAKE_COMMAND ?? 'cmake';
assert.ok(BUILD_DIR, 'VARNEL_BUILD_DIR must be set');

function install(prefix) {
  execFileSync(CMAKE, ['--install', BUILD_DIR, '--prefix', prefix], { stdio: ['ignore', 'ignore', 'pipe'] });
  return join(prefix, 'bin/varnel_inspector');
}

// `scratch` is the run's TMPDIR, or its XDG_RUNTIME_DIR when `runtime`.
async function runInstalled(display, bin, library, runtime) {
  const { env: homeEnv } = tempHome();
  const scratch = mkdtempSync(join(tmpdir(), 'varnel-tmp-'));
  atEnd(() => rmSync(scratch, { recursive: true, force: true }));
  const node = await startInspector();
  const env = viewerEnv({ DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8', TMPDIR: scratch });
  delete env.XDG_RUNTIME_DIR;
  if (runtime) env.XDG_RUNTIME_DIR = scratch;
  const viewer = startViewer([node.address], env, bin);
  await until('the front-end to release the waiting script', () => node.released(), 60000)
    .catch(() => assert.fail(`the installed viewer did not connect: ${viewer.stderr}`));

  const web = webProcessOf(viewer.child.pid);
  const mapped = readFileSync(`/proc/${web}/maps`, 'utf8').split('\n').some((line) => line.endsWith(` ${library}`));
  assert.ok(mapped, `the web process runs with ${library}`);
  const [id] = findWindows(display);
  assert.ok(id, 'the window is on the screen');

  if (runtime) {
    viewer.child.kill('SIGTERM');
    assert.deepEqual(await endWithin(viewer, 15000), { code: null, signal: 'SIGTERM' }, viewer.stderr);
  } else {
    requestClose(display, id);
    assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, viewer.stderr);
  }
  assert.equal(viewer.stderr, '', 'nothing on standard error');
  // The runtime folder keeps what the engine's sandbox and GSettings put there.
  const left = readdirSync(scratch).filter((name) => !runtime || name.startsWith('varnel'));
  assert.deepEqual(left, [], 'nothing of the run is left in its temporary folder');
}

try {
  const { display } = await startXvfb();
  const root = realpathSync(mkdtempSync(join(tmpdir(), 'varnel-install-')));
  atEnd(() => rmSync(root, { recursive: true, force: true }));
  for (const [prefix, runtime] of [[join(root, 'my apps: varnel'), false], [join(root, 'opt:varnel'), true]]) {
    const bin = install(prefix);
    await runInstalled(display, bin, join(prefix, 'lib/varnel_inspector/preload/engine_preload.so'), runtime);
    console.log(`ok: installed under ${JSON.stringify(prefix)}`);
  }
} finally {
  await cleanUp();
}
