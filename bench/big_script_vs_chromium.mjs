#!/usr/bin/env node
// Large scripts in Sources: the viewer against Chromium showing the same
// DevTools front-end, in the same run, under an X server of the benchmark's
// own (Xvfb). Prints every run and then medians and ratios. Never fails on a
// figure.
//
//   node bench/big_script_vs_chromium.mjs [--sizes 1,10] [--runs N] [--timeout S]
//        [--viewer PATH] [--viewer-env NAME=VALUE]... [--only viewer|chromium]
//        [--chromium-frontend same|bundled]
//
// For each size (MB) a script of that size is written to bench/out/ (plain
// code, about 40 bytes a line; a function in its middle line holds a
// `debugger` statement) and run by `node --inspect`, which requires it and
// waits. Per program, per run, each with a fresh profile:
//   open    once the front-end lists the script, ms from asking it to reveal
//           the script (what Ctrl+P and Enter do) until its first line is
//           drawn in the Sources editor;
//   memory  PSS and RSS of the engine process that runs the page, 2 s after
//           the script is shown (the viewer: WebKitWebProcess; Chromium: its
//           renderer of the DevTools page);
//   pause   in another fresh run, once the script is listed, ms from
//           signalling node to call the function (SIGUSR2) until the editor
//           shows the paused line; memory as above.
// A figure past --timeout (120 s) is printed as "> timeout".
//
// Chromium: Debian's `chromium` as root with --no-sandbox --disable-gpu
// --no-first-run --disable-background-networking --disable-component-update
// --disable-sync, a fresh --user-data-dir, in --app mode on the same front-end
// files the viewer carries, served from the build's front-end folder over
// HTTP (or, with --chromium-frontend bundled, its own bundled front-end).
// Both are driven through their debugging ports: WebKit's remote inspector
// (WEBKIT_INSPECTOR_HTTP_SERVER) and Chromium's --remote-debugging-port.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  alive, atEnd, cleanUp, commandOf, processTree, sleep, startInspector, startXvfb, until,
} from '../inspector/tests/gui_harness.mjs';
import { chromiumPage, freePort, webkitPage } from '../inspector/tests/gui_page_cdp.mjs';
import { serveFrontendFolder } from './frontend_server.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const OUT = join(ROOT, 'bench/out');
const FRONTEND = process.env.VARNEL_FRONTEND_DIR ?? join(ROOT, 'inspector/frontend');

const args = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : dflt;
};
const SIZES = opt('--sizes', '1,10').split(',').map(Number);
const RUNS = Number(opt('--runs', 3));
const TIMEOUT_MS = Number(opt('--timeout', 120)) * 1000;
const ONLY = opt('--only', null);
const CHROMIUM_FRONTEND = opt('--chromium-frontend', 'same');
const VIEWER = opt('--viewer', process.env.VARNEL_INSPECTOR_BIN
  ?? ['build/default', 'build/gui'].map((d) => join(ROOT, d, 'varnel_inspector'))
    .filter((bin) => existsSync(join(dirname(bin), 'lib/varnel_inspector/window_gtk.so')))
    .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)[0]);
const VIEWER_ENV = Object.fromEntries(args.flatMap((a, i) =>
  args[i - 1] === '--viewer-env' ? [[a.slice(0, a.indexOf('=')), a.slice(a.indexOf('=') + 1)]] : []));

const median = (xs) => {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!s.length) return NaN;
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// Plain code of about `mb` MB; `pause()` sits on the middle line.
function bigScript(mb) {
  mkdirSync(OUT, { recursive: true });
  const file = join(OUT, `big_script_${mb}mb.js`);
  const target = mb * 1e6;
  const unit = (i) => `function f${i}(a, b) {\n`
    + `  const x = a * ${i % 977} + b; // step ${i} of the generated module\n`
    + `  if (x > ${(i * 7919) % 100000}) return f${i > 0 ? i - 1 : 0}.length + x;\n`
    + `  return [a, b, x, 'value ${i}'].join(':');\n}\n`;
  const first = `// big script, ${mb} MB: first line\n'use strict';\n`;
  const parts = [first];
  let size = first.length;
  let i = 0;
  let pauseLine = 0;
  let lines = 2;
  while (size < target) {
    if (!pauseLine && size >= target / 2) {
      const fn = 'exports.pause = function pause() {\n  debugger; // paused here\n  return 1;\n};\n';
      pauseLine = lines + 2; // 1-based line of `debugger`
      parts.push(fn);
      size += fn.length;
      lines += 4;
    }
    const u = unit(i++);
    parts.push(u);
    size += u.length;
    lines += 5;
  }
  const text = parts.join('');
  if (!existsSync(file) || readFileSync(file, 'utf8') !== text) writeFileSync(file, text);
  return { file, url: `file://${file}`, bytes: Buffer.byteLength(text), lines, pauseLine, firstLine: `big script, ${mb} MB: first line` };
}

// Runs in the front-end's page. Reveals the script (what Ctrl+P and Enter
// do) when `reveal` is set, then resolves once the Sources editor has drawn
// `text` (on the paused line when `paused` is set).
const SHOWN = async (url, text, reveal, paused) => {
  const base = new URL('.', location.href).href;
  const nextFrame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const later = (ms) => new Promise((r) => setTimeout(r, ms));
  const editors = () => {
    const found = [];
    const walk = (root) => {
      for (const e of root.querySelectorAll('*')) {
        if (e.localName === 'devtools-text-editor') found.push(e);
        if (e.shadowRoot) walk(e.shadowRoot);
      }
    };
    walk(document);
    return found;
  };
  if (reveal) {
    const Workspace = await import(`${base}models/workspace/workspace.js`);
    const Common = await import(`${base}core/common/common.js`);
    let code;
    while (!(code = Workspace.Workspace.WorkspaceImpl.instance().uiSourceCodeForURL(url))) await later(50);
    Common.Revealer.reveal(code);
  }
  for (;;) {
    for (const editor of editors()) {
      const root = editor.shadowRoot ?? editor;
      const line = root.querySelector(paused ? '.cm-executionLine' : '.cm-line');
      if (line && line.textContent.includes(text) && editor.offsetHeight > 0) {
        await nextFrame();
        await nextFrame();
        return true;
      }
    }
    await later(50);
  }
};

function memoryOf(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return { pss: Number(/^Pss:\s+(\d+)/m.exec(rollup)[1]) / 1024, rss: Number(/^Rss:\s+(\d+)/m.exec(rollup)[1]) / 1024 };
  } catch {
    return { pss: NaN, rss: NaN };
  }
}

function freshHome() {
  const home = mkdtempSync(join(tmpdir(), 'varnel-bench-'));
  atEnd(() => rmSync(home, { recursive: true, force: true }));
  return home;
}

async function stopTree(root) {
  const tree = processTree(root).filter(alive);
  for (const p of tree) { try { process.kill(p, 'SIGTERM'); } catch { /* gone */ } }
  await until('the tree to end', () => tree.every((p) => !alive(p)), 5000).catch(() => {
    for (const p of tree) { try { process.kill(p, 'SIGKILL'); } catch { /* gone */ } }
  });
}

// One program showing the front-end for `inspector`: { root pid, page, engine pid() }.
async function launch(who, display, inspector, frontendPort) {
  const home = freshHome();
  if (who === 'viewer') {
    const port = await freePort();
    const env = {
      ...process.env, DISPLAY: display, HOME: home, XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'), XDG_CACHE_HOME: join(home, '.cache'),
      WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}`, ...VIEWER_ENV,
    };
    delete env.VARNEL_INSPECTOR_FRONTEND;
    const child = spawn(VIEWER, [inspector.address], { env, stdio: 'ignore', detached: true });
    atEnd(() => stopTree(child.pid));
    const page = await webkitPage(port);
    // The web process itself, not the sandbox's launcher whose command names it.
    const engine = () => processTree(child.pid).filter((p) => /WebKitWebProcess/.test(commandOf(p) ?? ''))
      .sort((a, b) => memoryOf(b).pss - memoryOf(a).pss)[0];
    return { root: child.pid, page, engine };
  }
  const list = await (await fetch(`http://${inspector.address}/json`)).json();
  const target = list[0].webSocketDebuggerUrl.replace(/^ws:\/\//, '');
  const port = await freePort();
  const url = CHROMIUM_FRONTEND === 'bundled'
    ? `http://127.0.0.1:${port}/devtools/js_app.html?ws=${target}`
    : `http://127.0.0.1:${frontendPort}/js_app.html?ws=${target}`;
  const argv = [
    '--no-sandbox', `--user-data-dir=${join(home, 'profile')}`, `--remote-debugging-port=${port}`,
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-gpu', '--no-default-browser-check', `--app=${url}`,
  ];
  const child = spawn('chromium', argv, { env: { ...process.env, DISPLAY: display, HOME: home }, stdio: 'ignore', detached: true });
  atEnd(() => stopTree(child.pid));
  const page = await chromiumPage(port, 'js_app.html');
  // The renderer of the DevTools page: the largest renderer of the tree.
  const engine = () => processTree(child.pid)
    .filter((p) => /--type=renderer/.test(commandOf(p) ?? '') && !/--extension-process/.test(commandOf(p) ?? ''))
    .sort((a, b) => memoryOf(b).pss - memoryOf(a).pss)[0];
  return { root: child.pid, page, engine };
}

const SCRIPT = (file) => `const big = require(${JSON.stringify(file)});`
  + "process.on('SIGUSR2', () => big.pause()); setInterval(() => {}, 1 << 30);";

async function measure(who, display, script, mode, frontendPort) {
  const inspector = await startInspector(SCRIPT(script.file));
  try {
    const program = await launch(who, display, inspector, frontendPort);
    await until('the front-end to connect', () => inspector.attached() >= 1, 60000);
    const result = { ms: NaN };
    // The front-end has listed the script: it has the target's scripts.
    await program.page.evaluate(`(async () => { const W = await import(new URL('models/workspace/workspace.js', location.href).href);
      while (!W.Workspace.WorkspaceImpl.instance().uiSourceCodeForURL(${JSON.stringify(script.url)})) await new Promise((r) => setTimeout(r, 50));
      return true; })()`, 60000);
    await sleep(500);
    const started = Date.now();
    let shown;
    if (mode === 'open') {
      shown = program.page.evaluate(`(${SHOWN})(${JSON.stringify(script.url)}, ${JSON.stringify(script.firstLine)}, true, false)`, TIMEOUT_MS);
    } else {
      inspector.child.kill('SIGUSR2');
      shown = program.page.evaluate(`(${SHOWN})(${JSON.stringify(script.url)}, 'paused here', false, true)`, TIMEOUT_MS);
    }
    const outcome = await shown.then(() => 'shown', (e) => `not shown: ${e.message}`);
    if (outcome === 'shown') result.ms = Date.now() - started;
    else result.error = outcome;
    if (outcome === 'shown') await sleep(2000);
    Object.assign(result, memoryOf(program.engine()));
    program.page.close();
    await stopTree(program.root);
    return result;
  } finally {
    inspector.child.kill('SIGKILL');
  }
}

const fmt = (x, d = 0) => (Number.isFinite(x) ? x.toFixed(d) : '-');

try {
  if (!ONLY || ONLY === 'viewer') {
    if (!VIEWER || !existsSync(VIEWER)) throw new Error('no viewer binary: build it or pass --viewer');
  }
  const chromiumVersion = ONLY === 'viewer' ? '(not run)'
    : execFileSync('chromium', ['--version'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  const { display } = await startXvfb();
  const frontendPort = await serveFrontendFolder(FRONTEND);
  console.log(`viewer:   ${VIEWER} ${Object.entries(VIEWER_ENV).map(([k, v]) => `${k}=${v}`).join(' ')}`);
  console.log(`chromium: ${chromiumVersion}, front-end: ${CHROMIUM_FRONTEND === 'bundled' ? 'its own' : FRONTEND}`);
  console.log(`runs: ${RUNS}, timeout ${TIMEOUT_MS / 1000} s, display ${display}\n`);

  const table = [];
  for (const mb of SIZES) {
    const script = bigScript(mb);
    console.log(`${mb} MB script: ${script.bytes} bytes, ${script.lines} lines, paused line ${script.pauseLine}`);
    const results = { viewer: { open: [], pause: [] }, chromium: { open: [], pause: [] } };
    for (let i = 0; i < RUNS; i++) {
      for (const mode of ['open', 'pause']) {
        const order = i % 2 ? ['chromium', 'viewer'] : ['viewer', 'chromium'];
        for (const who of order) {
          if (ONLY && ONLY !== who) continue;
          const r = await measure(who, display, script, mode, frontendPort);
          results[who][mode].push(r);
          console.log(`  run ${i + 1} ${mode.padEnd(5)} ${who.padEnd(8)} ${r.error ? r.error : `${fmt(r.ms).padStart(6)} ms`}`
            + `   engine PSS ${fmt(r.pss, 1)} MiB, RSS ${fmt(r.rss, 1)} MiB`);
        }
      }
    }
    const med = (who, mode, key) => median(results[who][mode].map((r) => r[key]));
    const row = (label, mode, key, unit, d) => {
      const v = med('viewer', mode, key);
      const c = med('chromium', mode, key);
      const line = `${`${mb} MB ${label}`.padEnd(30)} ${fmt(v, d).padStart(8)} ${fmt(c, d).padStart(9)}  ${fmt(v / c, 2).padStart(6)}  (${unit})`;
      table.push(line);
    };
    row('open, until shown', 'open', 'ms', 'ms', 0);
    row('pause, until line shown', 'pause', 'ms', 'ms', 0);
    row('engine PSS after open', 'open', 'pss', 'MiB', 1);
    row('engine RSS after open', 'open', 'rss', 'MiB', 1);
    row('engine PSS when paused', 'pause', 'pss', 'MiB', 1);
  }
  console.log('\nmedians                           viewer  chromium   ratio');
  for (const line of table) console.log(line);
  console.log('goals: 10 MB open <= 2.00, 1 MB open <= 1.50, 10 MB engine memory <= 2.00, pause ~ open');
} finally {
  await cleanUp();
}
