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
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cleanUp, sleep, startInspector, startXvfb, until } from '../inspector/tests/gui_harness.mjs';
import { serveFrontendFolder } from './frontend_server.mjs';
import { SHOWN, bigScript } from './big_script.mjs';
import { commandLine, fmt, launchWithPage, median, memoryOf, stopTree } from './programs.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const OUT = join(ROOT, 'bench/out');
const FRONTEND = process.env.VARNEL_FRONTEND_DIR ?? join(ROOT, 'build/default/upstream_frontend/front_end');

const { opt, viewer: VIEWER, viewerEnv: VIEWER_ENV } = commandLine(ROOT);
const SIZES = opt('--sizes', '1,10').split(',').map(Number);
const RUNS = Number(opt('--runs', 3));
const TIMEOUT_MS = Number(opt('--timeout', 120)) * 1000;
const ONLY = opt('--only', null);
const CHROMIUM_FRONTEND = opt('--chromium-frontend', 'same');

const SCRIPT = (file) => `const big = require(${JSON.stringify(file)});`
  + "process.on('SIGUSR2', () => big.pause()); setInterval(() => {}, 1 << 30);";

async function measure(who, display, script, mode, frontendPort) {
  const inspector = await startInspector(SCRIPT(script.file));
  try {
    const program = await launchWithPage(who, display, inspector, {
      viewer: VIEWER, viewerEnv: VIEWER_ENV, frontendPort: CHROMIUM_FRONTEND === 'bundled' ? null : frontendPort,
    });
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
    const script = bigScript(mb, OUT);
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
