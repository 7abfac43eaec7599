#!/usr/bin/env node
// A long session: the viewer against Chromium's own DevTools (its bundled
// front-end, what a Node developer uses without the viewer), each alone
// under an X server of the benchmark's own (Xvfb), taking the same steps on
// the same node script, then left open. Prints the PSS of each program's
// whole process tree every minute, and at the end the ratio, the growth over
// the second half (minute 10 to 20) and the tree's CPU time over that half,
// when nobody touches it. Never fails on a figure.
//
//   node bench/long_session_vs_chromium.mjs [--minutes M] [--only viewer|chromium]
//        [--viewer PATH] [--viewer-env NAME=VALUE]...
//
// The steps, timed from the moment the front-end has connected:
//   5 s    node logs 20,000 lines (one in a hundred with an object) with the
//          Console shown; the step ends when the front-end holds them all;
//   then   the Performance panel records a CPU profile for 10 s while node
//          computes, and shows it;
//   then   Sources opens a 10 MB script that node has required (what Ctrl+P
//          and Enter do), until its first line is drawn;
//   then   nobody touches anything until minute M (20).
// Both are driven through their debugging ports (WebKit's remote inspector,
// WEBKIT_INSPECTOR_HTTP_SERVER, and Chromium's --remote-debugging-port),
// which each keep open for the whole run.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cleanUp, commandOf, processTree, sleep, startInspector, startXvfb, until } from '../inspector/tests/gui_harness.mjs';
import { SHOWN, bigScript } from './big_script.mjs';
import {
  CLK_TCK, commandLine, cpuTicks, ensureChromium, fmt, launchWithPage, memoryOf, pss, stopTree,
} from './programs.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const OUT = join(ROOT, 'bench/out');

const { opt, viewer: VIEWER, viewerEnv: VIEWER_ENV } = commandLine(ROOT);
const MINUTES = Number(opt('--minutes', 20));
const ONLY = opt('--only', null);
const LINES = 20000;

// SIGUSR2: log the lines. SIGHUP: start or stop computing (for the profile).
const SCRIPT = (file) => `const big = require(${JSON.stringify(file)});
let work = null;
process.on('SIGUSR2', () => {
  for (let i = 0; i < ${LINES}; i++) {
    if (i % 100 === 0) console.log('line', i, { i, at: Date.now(), tags: ['flood', String(i)] });
    else console.log(\`line \${i} of the flood: \${'text '.repeat(8)}\`);
  }
});
process.on('SIGHUP', () => {
  if (work) { clearInterval(work); work = null; return; }
  work = setInterval(() => { let s = 0; for (let i = 0; i < 2e6; i++) s += Math.sqrt(i) * big.pause.length; return s; }, 50);
});
setInterval(() => {}, 1 << 30);`;

// Page functions, run in the front-end's page.
const base = "new URL('.', location.href).href";
const MESSAGES = `(async () => {
  const SDK = await import(${base} + 'core/sdk/sdk.js');
  return SDK.TargetManager.TargetManager.instance().models(SDK.ConsoleModel.ConsoleModel)
    .reduce((n, model) => n + model.messages().length, 0);
})()`;
const SHOW_CONSOLE = `(async () => {
  const UI = await import(${base} + 'ui/legacy/legacy.js');
  await UI.ViewManager.ViewManager.instance().showView('console');
  return true;
})()`;
const TOGGLE_RECORDING = `(async () => {
  const UI = await import(${base} + 'ui/legacy/legacy.js');
  await UI.ViewManager.ViewManager.instance().showView('timeline');
  const action = UI.ActionRegistry.ActionRegistry.instance().getAction('timeline.toggle-recording');
  await action.execute();
  return true;
})()`;
// Whether the Performance panel shows a recording's summary.
const PROFILE_SHOWN = `(() => {
  const walk = (root) => [...root.querySelectorAll('*')].some((e) =>
    (e.classList.contains('category-summary') && e.getBoundingClientRect().height > 0) || (e.shadowRoot && walk(e.shadowRoot)));
  return walk(document);
})()`;
const RECORDING = `(async () => {
  const UI = await import(${base} + 'ui/legacy/legacy.js');
  return UI.ActionRegistry.ActionRegistry.instance().getAction('timeline.toggle-recording').toggled();
})()`;

async function step(name, fn) {
  const started = Date.now();
  try {
    await fn();
    console.log(`  ${name}: ${Date.now() - started} ms`);
  } catch (e) {
    console.log(`  ${name}: failed (${e.message.split('\n')[0]})`);
  }
}

async function session(who, display, script) {
  const inspector = await startInspector(SCRIPT(script.file));
  const program = await launchWithPage(who, display, inspector, { viewer: VIEWER, viewerEnv: VIEWER_ENV });
  await until('the front-end to connect', () => inspector.attached() >= 1, 60000);
  const t0 = Date.now();
  const samples = { pss: [], cpu: [] };
  let nextSample = 0;
  const sample = () => {
    for (; Date.now() - t0 >= nextSample * 60000; nextSample++) {
      const tree = processTree(program.root);
      const mib = pss(tree);
      samples.pss[nextSample] = mib;
      samples.cpu[nextSample] = tree.reduce((n, p) => n + cpuTicks(p), 0) / CLK_TCK;
      console.log(`  minute ${String(nextSample).padStart(2)}: ${fmt(mib, 1)} MiB, ${fmt(samples.cpu[nextSample], 2)} s of CPU so far`);
    }
  };
  const sampler = setInterval(sample, 1000);
  try {
    await sleep(5000);
    await step(`console, ${LINES} lines logged and held`, async () => {
      await program.page.evaluate(SHOW_CONSOLE, 30000);
      inspector.child.kill('SIGUSR2');
      await until('the lines in the front-end', async () => (await program.page.evaluate(MESSAGES, 30000)) >= LINES,
        120000, 500);
    });
    await step('CPU profile recorded for 10 s and shown', async () => {
      inspector.child.kill('SIGHUP');
      await program.page.evaluate(TOGGLE_RECORDING, 30000);
      await until('recording', () => program.page.evaluate(RECORDING, 30000), 30000, 200);
      await sleep(10000);
      await program.page.evaluate(TOGGLE_RECORDING, 30000);
      inspector.child.kill('SIGHUP');
      await until('the profile to be shown', () => program.page.evaluate(PROFILE_SHOWN, 30000), 120000, 500);
    });
    await step('10 MB script opened in Sources', () => program.page.evaluate(
      `(${SHOWN})(${JSON.stringify(script.url)}, ${JSON.stringify(script.firstLine)}, true, false)`, 120000));
    while (Date.now() - t0 < MINUTES * 60000 + 500) await sleep(1000);
    sample();
    // Where the memory is at the end: each process's PSS, and its anonymous part.
    for (const p of processTree(program.root)) {
      const { pss: mib } = memoryOf(p);
      if (!(mib > 1)) continue;
      let anon = NaN;
      try { anon = Number(/^Pss_Anon:\s+(\d+)/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'))[1]) / 1024; } catch { /* gone */ }
      const type = /--type=([a-z-]+)/.exec(commandOf(p) ?? '')?.[1];
      const name = readFileSync(`/proc/${p}/comm`, 'utf8').trim();
      console.log(`    ${fmt(mib, 1).padStart(7)} MiB (${fmt(anon, 1)} anonymous)  ${name}${type ? ` ${type}` : ''}`);
    }
  } finally {
    clearInterval(sampler);
    program.page.close();
    await stopTree(program.root);
    inspector.child.kill('SIGKILL');
  }
  return samples;
}

try {
  if ((!ONLY || ONLY === 'viewer') && (!VIEWER || !existsSync(VIEWER))) throw new Error('no viewer binary: build it or pass --viewer');
  const chromiumVersion = ONLY === 'viewer' ? '(not run)' : ensureChromium();
  const { display } = await startXvfb();
  const script = bigScript(10, OUT);
  console.log(`viewer:   ${VIEWER} ${Object.entries(VIEWER_ENV).map(([k, v]) => `${k}=${v}`).join(' ')}`);
  console.log(`chromium: ${chromiumVersion}, its own DevTools`);
  console.log(`${MINUTES} minutes each, one program at a time, display ${display}; script ${script.bytes} bytes\n`);

  const results = {};
  for (const who of ['viewer', 'chromium'].filter((w) => !ONLY || ONLY === w)) {
    console.log(who);
    results[who] = await session(who, display, script);
  }

  // Growth is read over the second half of the run (minute 10 to 20 by default).
  const from = Math.floor(MINUTES / 2);
  const minutes = [1, 5, 10, 15, 20].filter((m) => m <= MINUTES);
  if (!minutes.includes(MINUTES)) minutes.push(MINUTES);
  const at = (who, m) => results[who]?.pss[m];
  console.log(`\nPSS of the tree (MiB)   ${minutes.map((m) => `min ${m}`.padStart(9)).join('')}   growth ${from}-${MINUTES}`);
  for (const who of Object.keys(results)) {
    const growth = (at(who, MINUTES) / at(who, from) - 1) * 100;
    console.log(`${who.padEnd(24)}${minutes.map((m) => fmt(at(who, m), 1).padStart(9)).join('')}   ${fmt(growth, 1).padStart(5)} %  (goal <= 5 %)`);
  }
  for (const who of Object.keys(results)) {
    const cpu = results[who].cpu;
    console.log(`CPU of the tree, minute ${from} to ${MINUTES}, left alone: ${who} ${fmt(cpu[MINUTES] - cpu[from], 2)} s`);
  }
  if (results.viewer && results.chromium) {
    console.log(`${'viewer / chromium'.padEnd(24)}${minutes.map((m) => fmt(at('viewer', m) / at('chromium', m), 2).padStart(9)).join('')}`
      + '   (goal <= 1.00)');
  }
} finally {
  await cleanUp();
}
