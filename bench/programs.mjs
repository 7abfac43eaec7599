// What the benchmarks that set the viewer beside Chromium share: fresh
// profiles, ending a program's whole process tree, memory read from /proc,
// Chromium (installed when missing) and its flags, and each program started
// on an inspector with a handle on its front-end's page.
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, statSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { alive, atEnd, cleanUp, commandOf, processTree, startXvfb, until } from '../inspector/tests/gui_harness.mjs';
import { chromiumPage, freePort, webkitPage } from '../inspector/tests/gui_page_cdp.mjs';

// The command line's `--name value` options (opt), the viewer to run (--viewer,
// else VARNEL_INSPECTOR_BIN, else the newer build of build/default and
// build/gui below `root`) and its extra environment (--viewer-env NAME=VALUE, repeated).
export function commandLine(root, args = process.argv.slice(2)) {
  const opt = (name, dflt) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : dflt;
  };
  const viewer = opt('--viewer', process.env.VARNEL_INSPECTOR_BIN
    ?? ['build/default', 'build/gui'].map((d) => join(root, d, 'varnel_inspector'))
      .filter((bin) => existsSync(join(dirname(bin), 'lib/varnel_inspector/window_gtk.so')))
      .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)[0]);
  const viewerEnv = Object.fromEntries(args.flatMap((a, i) =>
    args[i - 1] === '--viewer-env' ? [[a.slice(0, a.indexOf('=')), a.slice(a.indexOf('=') + 1)]] : []));
  return { opt, viewer, viewerEnv, viewerLog: opt('--viewer-log', null) };
}

export const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!s.length) return NaN;
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

export const fmt = (x, d = 0) => (Number.isFinite(x) ? x.toFixed(d) : '-');

export function freshHome() {
  const home = mkdtempSync(join(tmpdir(), 'varnel-bench-'));
  atEnd(() => rmSync(home, { recursive: true, force: true }));
  return home;
}

// The environment of a viewer run in `home`, with nothing of the caller's
// front-end unless `extra` names one.
export function viewerEnv(display, home, extra = {}) {
  const env = {
    ...process.env, DISPLAY: display, HOME: home, XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'), XDG_CACHE_HOME: join(home, '.cache'),
  };
  delete env.VARNEL_INSPECTOR_FRONTEND;
  return { ...env, ...extra };
}

export async function stopTree(root) {
  const tree = processTree(root).filter(alive);
  for (const p of tree) { try { process.kill(p, 'SIGTERM'); } catch { /* gone */ } }
  await until('the tree to end', () => tree.every((p) => !alive(p)), 5000).catch(() => {
    for (const p of tree) { try { process.kill(p, 'SIGKILL'); } catch { /* gone */ } }
  });
}

// PSS and RSS of one process in MiB (NaN once it has ended).
export function memoryOf(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return { pss: Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]) / 1024, rss: Number(/^Rss:\s+(\d+)/m.exec(rollup)[1]) / 1024 };
  } catch {
    return { pss: NaN, rss: NaN };
  }
}

// PSS summed over `pids` in MiB; a process that ended meanwhile counts nothing.
export function pss(pids) {
  return pids.map((p) => memoryOf(p).pss).filter(Number.isFinite).reduce((a, b) => a + b, 0);
}

export const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }));

// CPU time a process has used so far, in clock ticks (0 once it has ended).
export function cpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(f[11]) + Number(f[12]);  // utime + stime
  } catch {
    return 0;
  }
}

export function ensureChromium() {
  try {
    execFileSync('chromium', ['--version'], { stdio: 'ignore' });
  } catch {
    console.log('installing chromium with apt-get ...');
    execFileSync('apt-get', ['install', '-y', '--no-install-recommends', 'chromium'],
      { stdio: 'inherit', env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' } });
  }
  return execFileSync('chromium', ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
}

// Chromium as root in --app mode on `url`, with a fresh profile in `home`.
export function chromiumArgs(home, port, url) {
  return [
    '--no-sandbox', `--user-data-dir=${join(home, 'profile')}`, `--remote-debugging-port=${port}`,
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-gpu', '--no-default-browser-check', `--app=${url}`,
  ];
}

// The first target's WebSocket address of `inspector`, without the scheme.
export async function firstTarget(inspector) {
  const list = await (await fetch(`http://${inspector.address}/json`)).json();
  return list[0].webSocketDebuggerUrl.replace(/^ws:\/\//, '');
}

// Appends each line of `stream` to the file `path`, after the seconds since
// now: the engine's own logging (JSC_logGC and the like) goes to standard
// error untimed.
function keepTimedLines(stream, path) {
  const start = performance.now();
  const out = openSync(path, 'a');
  createInterface({ input: stream }).on('line', (line) =>
    writeSync(out, `${((performance.now() - start) / 1000).toFixed(3)} ${line}\n`));
}

// One program showing the front-end for `inspector`: { root pid, page, engine() pid }.
//   who: 'viewer' (options.viewer, options.viewerEnv), or 'chromium' on its
//   own bundled front-end, or on the files served at options.frontendPort.
export async function launchWithPage(who, display, inspector, options = {}) {
  const home = freshHome();
  if (who === 'viewer') {
    const port = await freePort();
    const env = viewerEnv(display, home, { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}`, ...options.viewerEnv });
    const child = spawn(options.viewer, [inspector.address],
      { env, stdio: ['ignore', 'ignore', options.viewerLog ? 'pipe' : 'ignore'], detached: true });
    if (options.viewerLog) keepTimedLines(child.stderr, options.viewerLog);
    atEnd(() => stopTree(child.pid));
    const page = await webkitPage(port);
    // The web process itself, not the sandbox's launcher whose command names it.
    const engine = () => processTree(child.pid).filter((p) => /WebKitWebProcess/.test(commandOf(p) ?? ''))
      .sort((a, b) => memoryOf(b).pss - memoryOf(a).pss)[0];
    return { root: child.pid, page, engine };
  }
  const target = await firstTarget(inspector);
  const port = await freePort();
  const url = options.frontendPort
    ? `http://127.0.0.1:${options.frontendPort}/js_app.html?ws=${target}`
    : `http://127.0.0.1:${port}/devtools/js_app.html?ws=${target}`;
  const child = spawn('chromium', chromiumArgs(home, port, url),
    { env: { ...process.env, DISPLAY: display, HOME: home }, stdio: 'ignore', detached: true });
  atEnd(() => stopTree(child.pid));
  const page = await chromiumPage(port, 'js_app.html');
  // The renderer of the DevTools page: the largest renderer of the tree.
  const engine = () => processTree(child.pid)
    .filter((p) => /--type=renderer/.test(commandOf(p) ?? '') && !/--extension-process/.test(commandOf(p) ?? ''))
    .sort((a, b) => memoryOf(b).pss - memoryOf(a).pss)[0];
  return { root: child.pid, page, engine };
}

// A node program holding MB of small objects; pages where the Memory panel
// takes a heap snapshot, or deletes them all (shared with the GUI tests).
export { DELETE_HEAP_SNAPSHOTS, heapHolder, TAKE_HEAP_SNAPSHOT } from '../inspector/tests/heap_snapshot_page.mjs';

// The third-party packages of bench/npm/, installed as its lock file pins
// them (integrity checked, no install scripts) into `out`/npm; returns the
// folder that holds node_modules.
export function npmPrograms(root, out) {
  const folder = join(out, 'npm');
  const lock = join(root, 'bench/npm/package-lock.json');
  const installed = join(folder, 'package-lock.json');
  if (!existsSync(installed) || readFileSync(installed, 'utf8') !== readFileSync(lock, 'utf8')) {
    mkdirSync(folder, { recursive: true });
    for (const file of ['package.json', 'package-lock.json']) copyFileSync(join(root, 'bench/npm', file), join(folder, file));
    execFileSync('npm', ['ci', '--ignore-scripts', '--no-audit', '--no-fund'], { cwd: folder, stdio: 'inherit' });
  }
  return folder;
}

// What a benchmark beside Chromium does first: checks that the viewer's
// binary is there (unless only Chromium runs), starts an X server of its own
// and prints both programs, Chromium's front-end described by `frontend`.
// Returns the X server's display.
export async function startBeside({ only, viewer, viewerEnv, frontend }) {
  if (only !== 'chromium' && (!viewer || !existsSync(viewer))) throw new Error('no viewer binary: build it or pass --viewer');
  const chromiumVersion = only === 'viewer' ? '(not run)'
    : execFileSync('chromium', ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  const { display } = await startXvfb();
  console.log(`viewer:   ${viewer} ${Object.entries(viewerEnv).map(([k, v]) => `${k}=${v}`).join(' ')}`);
  console.log(`chromium: ${chromiumVersion}, front-end: ${frontend}`);
  return display;
}

// Runs a benchmark's `main`: what it throws is printed and fails the run,
// and the run ends with its programs and X server gone, even when a page
// that never answered leaves an evaluation waiting for its time-out.
export async function runBench(main) {
  try {
    await main();
  } catch (error) {
    console.error(error);
    process.exitCode = 1;
  } finally {
    await cleanUp();
    process.exit();
  }
}
