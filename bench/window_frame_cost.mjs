#!/usr/bin/env node
// What a frame costs the window's own process while the page is busy: two
// builds of the viewer side by side, in the same run, under an X server of
// the benchmark's own (Xvfb, no GPU: GTK's cairo renderer). Prints every
// run and then medians. Never fails on a figure.
//
//   node bench/window_frame_cost.mjs --baseline PATH [--viewer PATH] [--runs N] [--mb M]
//
// The busy page: the Memory panel takes a heap snapshot of a node holding M
// MB (5) of small objects, whose progress the page shows as it goes. Per
// run, for each build:
//   frames   the frames the X server saw drawn into the window (DAMAGE);
//   cpu      CPU time of the viewer's own process (not the engine's);
//   cpu/frame
//   pss      that process's PSS 5 s after the snapshot is loaded.
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { namedWindows, sleep, startInspector, startXvfb } from '../inspector/tests/gui_harness.mjs';
import { openX } from '../inspector/tests/gui_x11.mjs';
import { serveFrontendFolder } from './frontend_server.mjs';
import {
  CLK_TCK, commandLine, cpuTicks, fmt, heapHolder, launchWithPage, median, memoryOf, runBench, stopTree,
  TAKE_HEAP_SNAPSHOT,
} from './programs.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const FRONTEND = process.env.VARNEL_FRONTEND_DIR ?? join(ROOT, 'build/default/upstream_frontend/front_end');
const { opt, viewer: VIEWER } = commandLine(ROOT);
const BASELINE = opt('--baseline', null);
const RUNS = Number(opt('--runs', 3));
const MB = Number(opt('--mb', 5));

async function measure(viewer, inspector, display, frontendPort) {
  const program = await launchWithPage('viewer', display, inspector, { viewer, frontendPort });
  try {
    await sleep(3000);
    const window = namedWindows(display).filter((l) => /\d{3}x\d{3}\+/.test(l)).map((l) => /^\s+(0x[0-9a-f]+)/.exec(l)[1])[0];
    const x = await openX(display);
    const drawing = await x.watchFrames(window);
    const before = cpuTicks(program.root);
    await program.page.evaluate(TAKE_HEAP_SNAPSHOT, 600000);
    const cpu = ((cpuTicks(program.root) - before) * 1000) / CLK_TCK;
    const frames = drawing.frames().length;
    drawing.stop();
    await sleep(5000);
    return { frames, cpu, perFrame: cpu / frames, pss: memoryOf(program.root).pss };
  } finally {
    program.page.close();
    await stopTree(program.root);
  }
}

await runBench(async () => {
  if (!BASELINE || !existsSync(BASELINE)) throw new Error('give the build to compare with: --baseline PATH');
  const { display } = await startXvfb();
  const frontendPort = await serveFrontendFolder(FRONTEND);
  const inspector = await startInspector(heapHolder(MB));
  console.log(`viewer:   ${VIEWER}\nbaseline: ${BASELINE}\nruns: ${RUNS}, snapshot of ${MB} MB, display ${display}\n`);
  const results = { viewer: [], baseline: [] };
  for (let i = 0; i < RUNS; i++) {
    for (const who of i % 2 ? ['baseline', 'viewer'] : ['viewer', 'baseline']) {
      const r = await measure(who === 'viewer' ? VIEWER : BASELINE, inspector, display, frontendPort);
      results[who].push(r);
      console.log(`  run ${i + 1} ${who.padEnd(8)} ${String(r.frames).padStart(4)} frames  ${fmt(r.cpu).padStart(6)} ms CPU`
        + `  ${fmt(r.perFrame, 1).padStart(5)} ms/frame  PSS after ${fmt(r.pss)} MiB`);
    }
  }
  inspector.child.kill('SIGKILL');
  const med = (who, key, d = 0) => fmt(median(results[who].map((r) => r[key])), d);
  console.log('\nmedians     frames   CPU (ms)   ms/frame   PSS after (MiB)');
  for (const who of ['viewer', 'baseline'])
    console.log(`${who.padEnd(10)} ${med(who, 'frames').padStart(7)} ${med(who, 'cpu').padStart(10)} ${med(who, 'perFrame', 1).padStart(10)} ${med(who, 'pss').padStart(17)}`);
});
