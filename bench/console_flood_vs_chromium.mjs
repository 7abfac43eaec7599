#!/usr/bin/env node
// A program that floods the Console: the viewer against Chromium's own
// DevTools, in the same run, under an X server of the benchmark's own (Xvfb).
// Prints every run and then medians. Never fails on a figure.
//
//   node bench/console_flood_vs_chromium.mjs [--lines 5000,20000,100000] [--runs N] [--timeout S]
//        [--viewer PATH] [--viewer-env NAME=VALUE]... [--only viewer|chromium] [--switch-every MS]
//        [--memory-cap MiB] [--no-switch] [--no-filter]
//
// For each count, per program, per run, a fresh `node --inspect` and a fresh
// profile: once the front-end shows the Console with node's context, node is
// sent SIGUSR2 and logs that many lines at once, as the program of issue 20
// does (`item <i> {"id":<i>,"path":"/api/items/<i>","ok":true}`). Then
//   shown   ms from the signal until the Console holds every line and its
//           last line is laid out in the Console's visible area;
//   at 20 s lines the Console held 20 s after the signal;
//   filter  then, the filter box is given the text of one line
//           (\`item <n - 1> \`, as typing it would): ms until the Console
//           shows that line alone, and the tree's peak PSS meanwhile;
//   peak    the highest PSS of the program's whole process tree (the viewer
//           with its WebKit processes; Chromium with all of its own), read
//           every 500 ms from the signal until 2 s after all is shown;
//   switch  in a second run of the same flood: while lines arrive, every
//           --switch-every ms (5000), the Sources panel is shown and then the
//           Console again, each from the page's own view manager, and timed
//           from sending the request until the page answers after two
//           frames: the median and the longest of these waits, over both
//           directions. (A run of its own, since the Console draws no lines
//           while Sources is shown, which would cut the time until shown.)
// --no-switch leaves the second run out, --no-filter the filter (for a flood
// too long to run twice).
// A run whose tree passes --memory-cap (MiB, 60 % of the machine's memory)
// is stopped and printed as "> cap", one past --timeout (400 s) as
// "> timeout".
//
// Chromium: Debian's `chromium` with the flags of bench/programs.mjs, in --app
// mode on its own bundled DevTools front-end, through its debugging port.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cleanUp, processTree, sleep, startInspector, until } from '../inspector/tests/gui_harness.mjs';
import { CONSOLE_READY, consoleState, showPanel, showsOnly } from '../inspector/tests/console_flood_page.mjs';
import { commandLine, fmt, launchWithPage, median, pss, runBench, startBeside, stopTree } from './programs.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const { opt, viewer: VIEWER, viewerEnv: VIEWER_ENV } = commandLine(ROOT);
const COUNTS = opt('--lines', '5000,20000,100000').split(',').map(Number);
const RUNS = Number(opt('--runs', 1));
const TIMEOUT_MS = Number(opt('--timeout', 400)) * 1000;
const ONLY = opt('--only', null);
const SWITCH_EVERY_MS = Number(opt('--switch-every', 5000));
const SWITCH_RUN = !process.argv.includes('--no-switch');
const FILTER_STEP = !process.argv.includes('--no-filter');
const MEM_TOTAL_MIB = Number(/^MemTotal:\s+(\d+)/m.exec(readFileSync('/proc/meminfo', 'utf8'))[1]) / 1024;
const MEMORY_CAP_MIB = Number(opt('--memory-cap', Math.round(MEM_TOTAL_MIB * 0.6)));

// node: logs `count` lines when it is sent SIGUSR2, as fast as it can.
const flooder = (count) => `process.on('SIGUSR2', () => {
  for (let i = 0; i < ${count}; i++) console.log('item ' + i + ' ' + JSON.stringify({ id: i, path: '/api/items/' + i, ok: true }));
}); setInterval(() => {}, 1 << 30);`;

// Page: puts \`text\` in the Console's filter box, as typing it does.
const FILTER = (text) => `(() => {
  const filter = window.consoleView.filter;
  filter.textFilterUI.setValue(${JSON.stringify(text)});
  filter.textFilterSetting.set(filter.textFilterUI.value());
  filter.onFilterChanged();
  return true;
})()`;

async function measure(who, count, display, switching) {
  const inspector = await startInspector(flooder(count));
  const program = await launchWithPage(who, display, inspector, { viewer: VIEWER, viewerEnv: VIEWER_ENV });
  const result = { shown: NaN, at20: NaN, filter: NaN, filterPeak: NaN, switchMedian: NaN, switchMax: NaN, peak: NaN };
  let sampling = true;
  try {
    await until('the front-end to connect', () => inspector.attached() >= 1, 60000);
    await until('the front-end\'s document', () => program.page.evaluate("location.href.includes('js_app.html')")
      .catch(() => false), 30000, 100);
    await until('the Console with node\'s context', () => program.page.evaluate(CONSOLE_READY, 60000)
      .catch(() => sleep(500).then(() => false)), 90000, 100);
    await sleep(1000);

    let peak = 0;
    const sampler = (async () => {
      while (sampling) {
        peak = Math.max(peak, pss(processTree(program.root)));
        if (peak > MEMORY_CAP_MIB) { result.error = '> cap'; return; }
        await sleep(500);
      }
    })();

    const started = Date.now();
    inspector.child.kill('SIGUSR2');
    const waits = [];
    let done = false;
    const switcher = (async () => {
      if (!switching) return;
      for (let next = Date.now() + SWITCH_EVERY_MS; !done && !result.error;) {
        if (Date.now() < next) { await sleep(100); continue; }
        for (const id of ['sources', 'console']) {
          const sent = Date.now();
          if (await program.page.evaluate(showPanel(id), TIMEOUT_MS).catch(() => false)) waits.push(Date.now() - sent);
        }
        next = Date.now() + SWITCH_EVERY_MS;
      }
    })();
    while (!result.error) {
      const state = await program.page.evaluate(consoleState(`item ${count - 1} `), TIMEOUT_MS).catch(() => null);
      const elapsed = Date.now() - started;
      if (state && elapsed <= 20000) result.at20 = state.count;
      if (state?.last && state.count >= count) { result.shown = elapsed; break; }
      if (elapsed > TIMEOUT_MS) { result.error = '> timeout'; break; }
      await sleep(200);
    }
    done = true;
    await switcher;
    if (!result.error) await sleep(2000);
    result.peak = peak;
    if (!result.error && !switching && FILTER_STEP) {
      peak = 0;
      const text = `item ${count - 1} `;
      const asked = Date.now();
      await program.page.evaluate(FILTER(text), TIMEOUT_MS);
      const filtered = await until('one line', () => program.page.evaluate(showsOnly(text), TIMEOUT_MS), TIMEOUT_MS, 100)
        .then(() => true, () => false);
      result.filter = filtered ? Date.now() - asked : NaN;
      result.filterPeak = peak;
    }
    sampling = false;
    await sampler;
    result.switchMedian = median(waits);
    result.switchMax = waits.length ? Math.max(...waits) : NaN;
    return result;
  } finally {
    sampling = false;
    program.page.close();
    await stopTree(program.root);
    inspector.child.kill('SIGKILL');
  }
}

// Ended from outside (a time limit, Ctrl+C): the programs go too.
for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => cleanUp().finally(() => process.exit(1)));

await runBench(async () => {
  const display = await startBeside({ only: ONLY, viewer: VIEWER, viewerEnv: VIEWER_ENV, frontend: 'its own' });
  console.log(`runs: ${RUNS}, timeout ${TIMEOUT_MS / 1000} s, memory cap ${MEMORY_CAP_MIB} MiB, display ${display}\n`);

  const table = [];
  for (const count of COUNTS) {
    const results = { viewer: [], chromium: [] };
    for (let i = 0; i < RUNS; i++) {
      for (const who of i % 2 ? ['chromium', 'viewer'] : ['viewer', 'chromium']) {
        if (ONLY && ONLY !== who) continue;
        const r = await measure(who, count, display, false);
        const s = SWITCH_RUN ? await measure(who, count, display, true) : {};
        Object.assign(r, { switchMedian: s.switchMedian, switchMax: s.switchMax });
        if (s.error && !r.error) r.error = `${s.error} (switch run)`;
        results[who].push(r);
        console.log(`  ${count} lines run ${i + 1} ${who.padEnd(8)} shown ${r.error ?? `${fmt(r.shown).padStart(7)} ms`}`
          + `   at 20 s ${fmt(r.at20).padStart(7)} lines   filter ${fmt(r.filter).padStart(6)} ms (peak ${fmt(r.filterPeak)} MiB)   switch median ${fmt(r.switchMedian).padStart(5)} ms,`
          + ` longest ${fmt(r.switchMax).padStart(6)} ms   tree peak PSS ${fmt(r.peak, 0)} MiB`);
      }
    }
    const med = (who, key) => median(results[who].map((r) => r[key]));
    const failed = (who) => results[who].find((r) => r.error)?.error;
    const cell = (who, key, d = 0) => (failed(who) && key === 'shown' ? failed(who) : fmt(med(who, key), d));
    table.push(`${String(count).padEnd(8)} ${cell('viewer', 'shown').padStart(10)} ${cell('chromium', 'shown').padStart(10)}`
      + ` ${cell('viewer', 'filter').padStart(9)} ${cell('chromium', 'filter').padStart(9)}`
      + ` ${cell('viewer', 'peak').padStart(9)} ${cell('chromium', 'peak').padStart(9)}`
      + ` ${`${cell('viewer', 'switchMedian')} / ${cell('viewer', 'switchMax')}`.padStart(14)}`
      + ` ${`${cell('chromium', 'switchMedian')} / ${cell('chromium', 'switchMax')}`.padStart(14)}`);
  }
  console.log('\nmedians  shown (ms)            filter to one line (ms)  tree peak PSS (MiB)  tab switch median / longest (ms)');
  console.log('lines        viewer   chromium    viewer  chromium    viewer  chromium         viewer       chromium');
  for (const line of table) console.log(line);
  console.log('goals: shown and peak PSS no more than Chromium\'s; a tab switch answered within 200 ms');
});
