#!/usr/bin/env node
// A heap snapshot in the Memory panel: the viewer against Chromium's own
// DevTools on the same front-end files, in the same run, under an X server
// of the benchmark's own (Xvfb). Prints every run and then medians. Never
// fails on a figure.
//
//   node bench/heap_snapshot_vs_chromium.mjs [--sizes 20,56,300] [--runs N] [--timeout S]
//        [--viewer PATH] [--viewer-env NAME=VALUE]... [--viewer-log FILE] [--only viewer|chromium]
//        [--phases] [--after S]
//
// For each size (MB of live objects, about 120 bytes an object) node
// --inspect holds an array of small objects, each with a string, an array
// and a nested object, and takes one heap snapshot of itself first, unmeasured
// (see WARM_UP). Per program, per run, each with a fresh profile: the
// Memory panel takes a heap snapshot through the front-end's own action, and
//   took    ms from asking until the snapshot is loaded (its summary can be
//           shown);
//   peak    the largest PSS of the program's process tree, sampled every
//           200 ms from asking until loaded;
//   after   the tree's PSS S seconds (--after, 30) after the snapshot was
//           deleted: what the program gave back.
// With --phases, each run also prints the front-end's progress messages (the
// worker's phases) with the time from each to the next.
// Chromium: Debian's `chromium` with the flags of bench/programs.mjs, in --app
// mode on the viewer's front-end files served over HTTP, so that both run the
// same front-end. Both are driven through their debugging ports.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { alive, processTree, sleep, startInspector } from '../inspector/tests/gui_harness.mjs';
import { serveFrontendFolder } from './frontend_server.mjs';
import {
  commandLine, DELETE_HEAP_SNAPSHOTS, fmt, heapHolder, launchWithPage, median, pss, runBench, startBeside, stopTree,
  TAKE_HEAP_SNAPSHOT,
} from './programs.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const FRONTEND = process.env.VARNEL_FRONTEND_DIR ?? join(ROOT, 'build/default/upstream_frontend/front_end');

const { opt, viewer: VIEWER, viewerEnv: VIEWER_ENV, viewerLog: VIEWER_LOG } = commandLine(ROOT);
const SIZES = opt('--sizes', '20,56,300').split(',').map(Number);
const RUNS = Number(opt('--runs', 3));
const TIMEOUT_MS = Number(opt('--timeout', 600)) * 1000;
const ONLY = opt('--only', null);
const PHASES = process.argv.includes('--phases');
const AFTER_MS = Number(opt('--after', 30)) * 1000;

// Page: keeps the front-end's progress messages with their times in window.snapshotPhases.
const RECORD_PHASES = `(async () => {
  const Profiler = await import(new URL('panels/profiler/profiler.js', location.href).href);
  const header = Profiler.ProfileHeader.ProfileHeader.prototype;
  const updateStatus = header.updateStatus;
  window.snapshotPhases = [];
  header.updateStatus = function (subtitle, wait) {
    if (subtitle) window.snapshotPhases.push([performance.now(), subtitle]);
    return updateStatus.call(this, subtitle, wait);
  };
  return performance.now();
})()`;

// The first message of each phase (percentages and sizes left out), with
// the ms until the next one or until `end`.
function phaseLines(phases, start, end) {
  const firsts = new Map();
  for (const [t, text] of phases) {
    const phase = text.replace(/\s*\d+%/, '').replace(/[\d.,]+\s*[kMG]?B/, '(size)');
    if (!firsts.has(phase)) firsts.set(phase, t);
  }
  const list = [...firsts, ['(loaded)', end]];
  return list.slice(0, -1).map(([phase, t], i) => `      ${fmt(t - start).padStart(7)} ms  +${fmt(list[i + 1][1] - t).padStart(6)} ms  ${phase}`);
}

// Rejects once the engine's process (the web process, Chromium's renderer)
// is gone while `going()`: a snapshot the engine does not live to finish
// fails the run then, not at the timeout.
async function engineEnds(program, going) {
  const engine = program.engine();
  while (going() && engine !== undefined && alive(engine)) await sleep(1000);
  if (going()) throw new Error(`the engine's process ${engine ?? '(not found)'} ended`);
  return new Promise(() => {}); // the run went on: never settles
}

async function measure(who, inspector, display, frontendPort) {
  const program = await launchWithPage(who, display, inspector, { viewer: VIEWER, viewerEnv: VIEWER_ENV, viewerLog: VIEWER_LOG, frontendPort });
  const tree = () => processTree(program.root);
  let peak = 0;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak = Math.max(peak, pss(tree()));
      await sleep(200);
    }
  })();
  try {
    await sleep(3000);  // the front-end settles
    const idle = pss(tree());
    const pageStart = PHASES ? await program.page.evaluate(RECORD_PHASES, 30000) : 0;
    const start = Date.now();
    const result = await Promise.race([program.page.evaluate(TAKE_HEAP_SNAPSHOT, TIMEOUT_MS), engineEnds(program, () => sampling)])
      .then(() => ({}), (e) => ({ error: String(e.message ?? e) }));
    result.took = Date.now() - start;
    if (PHASES && !result.error) {
      result.phases = phaseLines(await program.page.evaluate('window.snapshotPhases', 30000), pageStart,
        await program.page.evaluate('performance.now()', 30000));
    }
    sampling = false;
    await sampler;
    result.idle = idle;
    result.peak = peak;
    if (result.error) return result;
    await program.page.evaluate(DELETE_HEAP_SNAPSHOTS, 60000);
    await sleep(AFTER_MS);
    result.after = pss(tree());
    return result;
  } finally {
    sampling = false;
    program.page.close();
    await stopTree(program.root);
  }
}

// A node process's first heap snapshot also gives every object its id, which
// makes it seconds longer than the ones after it (11.2 s against 8.1 s for a
// 100 MB heap, alone). So the program takes one of its own and drops it
// before either program's first, which would otherwise carry that cost.
const WARM_UP = " require('v8').getHeapSnapshot().on('end', () => console.log('warm')).resume();";
const warmedUp = (child) => new Promise((resolve, reject) => {
  child.stdout.on('data', (d) => { if (String(d).includes('warm')) resolve(); });
  child.once('exit', () => reject(new Error('node ended before its first heap snapshot')));
});

await runBench(async () => {
  const display = await startBeside({ only: ONLY, viewer: VIEWER, viewerEnv: VIEWER_ENV, frontend: FRONTEND });
  const frontendPort = await serveFrontendFolder(FRONTEND);
  console.log(`runs: ${RUNS}, timeout ${TIMEOUT_MS / 1000} s, display ${display}\n`);

  const table = [];
  for (const mb of SIZES) {
    const inspector = await startInspector(heapHolder(mb) + WARM_UP);
    await warmedUp(inspector.child);
    const results = { viewer: [], chromium: [] };
    try {
      for (let i = 0; i < RUNS; i++) {
        for (const who of i % 2 ? ['chromium', 'viewer'] : ['viewer', 'chromium']) {
          if (ONLY && ONLY !== who) continue;
          const r = await measure(who, inspector, display, frontendPort);
          results[who].push(r);
          console.log(`  ${mb} MB run ${i + 1} ${who.padEnd(8)} ${r.error ? `failed: ${r.error}` : `took ${fmt(r.took).padStart(7)} ms`}`
            + `   tree PSS idle ${fmt(r.idle)} peak ${fmt(r.peak)} after ${fmt(r.after)} MiB`);
          for (const line of r.phases ?? []) console.log(line);
        }
      }
    } finally {
      inspector.child.kill('SIGKILL');
    }
    const med = (who, key) => fmt(median(results[who].map((r) => r[key])));
    table.push(`${`${mb} MB`.padEnd(8)} ${med('viewer', 'took').padStart(9)} ${med('chromium', 'took').padStart(9)}`
      + ` ${med('viewer', 'peak').padStart(9)} ${med('chromium', 'peak').padStart(9)}`
      + ` ${med('viewer', 'after').padStart(9)} ${med('chromium', 'after').padStart(9)}`);
  }
  console.log('\nmedians   took (ms)           peak tree PSS (MiB)  tree PSS after (MiB)');
  console.log('            viewer  chromium     viewer  chromium     viewer  chromium');
  for (const line of table) console.log(line);
});
