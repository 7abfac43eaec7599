#!/usr/bin/env node
// Launch, memory and idle cost of the viewer against Chromium, under an X
// server of the benchmark's own (Xvfb), with two anchors for Chromium: its
// own bundled DevTools front-end ("chromium"), and the viewer's front-end
// files served over loopback HTTP ("chromium-files"). Prints every run, then
// for each figure the median with the spread of the runs, and the ratios.
// Never fails on a figure. Run it with nothing else running: PSS splits
// shared pages among the processes that map them.
//
//   node bench/launch_vs_chromium.mjs [--runs N] [--idle S] [--later L] [--viewer PATH]
//                                     [--viewer-env NAME=VALUE]...
//                                     [--only viewer|chromium|chromium-files]
//
// Per run and per program, with a fresh profile each time:
//   launch  ms from starting the program to the moment a node script that
//           waits for a debugger prints its line (the front-end connected
//           and sent Runtime.runIfWaitingForDebugger);
//   PSS     proportional memory of the whole process tree, 1 s after that,
//           and again, settled, at the end of the idle window;
//   CPU     CPU time of the whole tree over the S idle seconds (5) after
//           the first PSS, and of the program's own first process alone;
//           and the same again over S seconds from L s after the release
//           (15: past the 10 s for which a desktop caret blinks after the
//           last input, which is what a window left open meets).
// Chromium: Debian's `chromium` (installed with apt-get when missing), as
// root with --no-sandbox, in --app mode: on http://127.0.0.1:<port>/devtools/
// js_app.html?ws=<target> of its own --remote-debugging-port, or on the
// viewer's front-end folder served by this script. Chromium is handed the
// target; the viewer finds it itself (its discovery is counted).
//
// The viewer runs with bench/launch_trace.c preloaded, which records when
// its start-up steps happen; the medians of those are printed as a profile.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  alive, findWindows, processTree, sleep, startInspector, startXvfb, cleanUp, atEnd, until,
} from '../inspector/tests/gui_harness.mjs';
import { freePort } from '../inspector/tests/gui_page_cdp.mjs';
import { serveFrontendFolder } from './frontend_server.mjs';
import {
  CLK_TCK, chromiumArgs, commandLine, cpuTicks, ensureChromium, firstTarget, fmt, freshHome, median, pss, stopTree,
  viewerEnv,
} from './programs.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const OUT = join(ROOT, 'bench/out');

const { opt, viewer: VIEWER, viewerEnv: VIEWER_ENV } = commandLine(ROOT);
const RUNS = Number(opt('--runs', 5));
const IDLE_S = Number(opt('--idle', 5));
const LATER_S = Number(opt('--later', 15));
const FRONTEND_DIR = opt('--frontend', join(ROOT, 'build/default/upstream_frontend/front_end'));
const ONLY = opt('--only', null);

function buildTraceShim() {
  mkdirSync(OUT, { recursive: true });
  const so = join(OUT, 'launch_trace.so');
  execFileSync('cc', ['-O2', '-shared', '-fPIC', '-o', so, join(ROOT, 'bench/launch_trace.c'), '-ldl']);
  return so;
}

// CPU seconds used by the tree of `root` over `seconds`; processes that
// started meanwhile count in full.
async function idleCpu(root, seconds) {
  const before = new Map(processTree(root).map((p) => [p, cpuTicks(p)]));
  await sleep(seconds * 1000);
  let ticks = 0;
  for (const p of processTree(root)) ticks += cpuTicks(p) - (before.get(p) ?? 0);
  return { tree: ticks / CLK_TCK, own: (cpuTicks(root) - before.get(root)) / CLK_TCK };
}

function spawnTimed(cmd, argv, env) {
  const t0 = Date.now();
  const child = spawn(cmd, argv, { env, stdio: ['ignore', 'pipe', 'ignore'], detached: true });
  child.firstOutput = new Promise((resolve) => child.stdout.once('data', () => resolve(Date.now())));
  child.stdout.resume();
  atEnd(() => stopTree(child.pid));
  return { child, t0 };
}

async function measureAfterRelease(root, releasedAt, t0) {
  const launch = releasedAt - t0;
  await sleep(1000);
  const tree = processTree(root).filter(alive);
  const mem = pss(tree);
  const cpu = await idleCpu(root, IDLE_S);
  const settled = pss(processTree(root).filter(alive));
  await sleep(Math.max(0, releasedAt + LATER_S * 1000 - Date.now()));
  const later = await idleCpu(root, IDLE_S);
  return {
    launch, pss: mem, pssSettled: settled, cpu: cpu.tree, ownCpu: cpu.own, cpuLater: later.tree,
    ownCpuLater: later.own, processes: tree.length,
  };
}

async function runViewer(display, shim) {
  const inspector = await startInspector();
  const home = freshHome();
  const trace = join(home, 'trace.txt');
  const env = {
    ...process.env, DISPLAY: display, HOME: home, XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local/share'), XDG_CACHE_HOME: join(home, '.cache'),
    LD_PRELOAD: shim, LAUNCH_TRACE_FILE: trace,
    // Mesa's shader cache is shared by every GL program of the user, so on
    // a desktop GTK's shaders are compiled already; keep it across runs.
    MESA_SHADER_CACHE_DIR: join(OUT, 'mesa_shader_cache'),
    ...VIEWER_ENV,
  };
  delete env.VARNEL_INSPECTOR_FRONTEND;
  const marks = [];
  inspector.child.stderr.on('data', (d) => { if (/Debugger attached/.test(d)) marks.push([Date.now(), 'WebSocket open (node: debugger attached)']); });
  const { child, t0 } = spawnTimed(VIEWER, [inspector.address], env);
  const releasedAt = await releaseTime(inspector);
  marks.push([await child.firstOutput, 'target found, result lines printed']);
  const result = await measureAfterRelease(child.pid, releasedAt, t0);
  const [id] = findWindows(display);
  if (id) execFileSync(process.env.GUI_WM_CLOSE_BIN ?? join(dirname(VIEWER), 'gui_wm_close'), [id],
    { env: { ...process.env, DISPLAY: display } });
  await until('the viewer to end', () => !alive(child.pid), 10000).catch(() => stopTree(child.pid));
  inspector.child.kill('SIGKILL');
  result.profile = profile(trace, child.pid, t0, releasedAt, marks);
  return result;
}

async function runChromium(display, filesBase = null) {
  const inspector = await startInspector();
  const target = await firstTarget(inspector);
  const home = freshHome();
  const port = await freePort();
  const argv = chromiumArgs(home, port, `${filesBase ?? `http://127.0.0.1:${port}/devtools`}/js_app.html?ws=${target}`);
  const { child, t0 } = spawnTimed('chromium', argv, { ...process.env, DISPLAY: display, HOME: home });
  const releasedAt = await releaseTime(inspector);
  const result = await measureAfterRelease(child.pid, releasedAt, t0);
  await stopTree(child.pid);
  inspector.child.kill('SIGKILL');
  return result;
}

function releaseTime(inspector) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('not released within 60 s')), 60000);
    const check = (d) => {
      if (String(d).includes('released')) { clearTimeout(timer); resolve(Date.now()); }
    };
    if (inspector.released()) check('released');
    inspector.child.stdout.on('data', check);
  });
}

// Offsets (ms from launch) of the viewer's start-up steps in one run.
function profile(traceFile, pid, t0, releasedAt, marks) {
  const steps = {};
  const first = (name, at) => { if (!(name in steps)) steps[name] = at - t0; };
  let lines = [];
  try { lines = readFileSync(traceFile, 'utf8').trim().split('\n'); } catch { /* no trace */ }
  let servedBeforeRelease = 0;
  for (const line of lines) {
    const m = /^(\S+) (\d+) (.*)$/.exec(line);
    if (!m) continue;
    const at = Number(m[1]);
    const [own, text] = [Number(m[2]) === pid, m[3]];
    if (own && text === 'process started') first('viewer process started', at);
    else if (own && !text.startsWith('served') && !text.startsWith('spawn')) first(text, at);
    else if (own && text.startsWith('spawn')) first(text, at);
    else if (own && /^served 1 /.test(text)) first(`first front-end file served (${text.split(' ')[2]})`, at);
    if (own && text.startsWith('served') && at <= releasedAt) {
      servedBeforeRelease += 1;
      steps['last front-end file served before release'] = at - t0;
    }
  }
  for (const [at, text] of marks) first(text, at);
  steps[`script released (${servedBeforeRelease} files served by then)`] = releasedAt - t0;
  return steps;
}


try {
  if (!VIEWER || !existsSync(VIEWER)) throw new Error('no viewer binary: build it or pass --viewer');
  const chromiumVersion = ONLY === 'viewer' ? '(not run)' : ensureChromium();
  const shim = buildTraceShim();
  const { display } = await startXvfb();
  console.log(`viewer:   ${VIEWER} ${Object.entries(VIEWER_ENV).map(([k, v]) => `${k}=${v}`).join(' ')}`);
  console.log(`chromium: ${chromiumVersion}`);
  console.log(`runs: ${RUNS}, idle windows: ${IDLE_S} s from 1 s and from ${LATER_S} s, display ${display}\n`);

  const filesBase = ONLY && ONLY !== 'chromium-files' ? null
    : `http://127.0.0.1:${await serveFrontendFolder(FRONTEND_DIR)}`;
  const PROGRAMS = ['viewer', 'chromium', 'chromium-files'].filter((who) => !ONLY || ONLY === who);
  const run = (who) => (who === 'viewer' ? runViewer(display, shim)
    : runChromium(display, who === 'chromium-files' ? filesBase : null));
  const results = Object.fromEntries(PROGRAMS.map((who) => [who, []]));
  // One unmeasured run each first, so that all start from warm file caches.
  for (const who of PROGRAMS) {
    const r = await run(who);
    console.log(`warm-up  ${who.padEnd(14)} launch ${fmt(r.launch).padStart(5)} ms (not counted)`);
  }
  for (let i = 0; i < RUNS; i++) {
    // The programs take turns in a rotating order.
    const order = PROGRAMS.map((_, k) => PROGRAMS[(k + i) % PROGRAMS.length]);
    for (const who of order) {
      const r = await run(who);
      results[who].push(r);
      console.log(`run ${i + 1} ${who.padEnd(14)} launch ${fmt(r.launch).padStart(5)} ms   PSS ${fmt(r.pss, 1).padStart(6)}`
        + ` / ${fmt(r.pssSettled, 1).padStart(6)} MiB   idle CPU ${fmt(r.cpu, 2)} s (own process ${fmt(r.ownCpu, 2)} s)`
        + `, later ${fmt(r.cpuLater, 2)} s (${fmt(r.ownCpuLater, 2)} s)`
        + `   ${r.processes} processes`);
    }
  }

  // Median [lowest-highest] of each program's runs, and the viewer's ratio
  // to each Chromium anchor with the goals users hold it to.
  const values = (who, key) => (results[who] ?? []).map((r) => r[key]).filter(Number.isFinite);
  const cell = (who, key, d) => {
    const xs = values(who, key);
    if (!xs.length) return '-';
    return `${fmt(median(xs), d)} [${fmt(Math.min(...xs), d)}-${fmt(Math.max(...xs), d)}]`;
  };
  const ratio = (who, key) => fmt(median(values('viewer', key)) / median(values(who, key)), 2);
  console.log(`\n${'median [spread]'.padEnd(34)}${PROGRAMS.map((w) => w.padStart(24)).join('')}`
    + '   viewer / own DevTools   viewer / same files');
  const row = (label, key, d, goals) => {
    console.log(`${label.padEnd(34)}${PROGRAMS.map((w) => cell(w, key, d).padStart(24)).join('')}`
      + `   ${`${ratio('chromium', key)} (${goals[0]})`.padStart(21)}   ${`${ratio('chromium-files', key)} (${goals[1]})`.padStart(19)}`);
  };
  row('launch to release (ms)', 'launch', 0, ['<= 0.50', '<= 1.00']);
  row('PSS of the tree, 1 s (MiB)', 'pss', 1, ['<= 0.75', '<= 1.00']);
  row(`PSS of the tree, ${1 + IDLE_S} s (MiB)`, 'pssSettled', 1, ['<= 0.75', '<= 1.00']);
  row(`CPU of the tree, ${IDLE_S} s idle (s)`, 'cpu', 2, ['<= 0.50', '-']);
  row(`CPU of the first process, ${IDLE_S} s (s)`, 'ownCpu', 2, ["<= Chromium's", '-']);
  row(`CPU of the tree, ${IDLE_S} s from ${LATER_S} s (s)`, 'cpuLater', 2, ['<= 0.50', '-']);
  row(`CPU of the first process, from ${LATER_S} s`, 'ownCpuLater', 2, ["<= Chromium's", '-']);

  if (results.viewer.length) {
    console.log('\nwhere the viewer\'s launch goes (median ms from launch)');
    const names = [...new Set(results.viewer.flatMap((r) => Object.keys(r.profile)))];
    const rows = names.map((n) => [n, median(results.viewer.map((r) => r.profile[n]))]).sort((a, b) => a[1] - b[1]);
    let prev = 0;
    for (const [n, t] of rows) {
      console.log(`  ${fmt(t).padStart(6)}  (+${fmt(t - prev).padStart(4)})  ${n}`);
      prev = t;
    }
  }
} finally {
  await cleanUp();
}
