#!/usr/bin/env node
// A heavy day in one window: a Console flood, then a heap snapshot, then a
// 10 MB third-party bundle in Sources. The viewer against Chromium on the
// same front-end files, in the same run, under an X server of the
// benchmark's own (Xvfb). Prints every run and then medians. Never fails on
// a figure.
//
//   node bench/heavy_session_vs_chromium.mjs [--lines N] [--heap MB] [--runs N] [--timeout S]
//        [--viewer PATH] [--viewer-env NAME=VALUE]... [--only viewer|chromium]
//
// One `node --inspect` per program and run loads TypeScript's 9 MB
// `lib/typescript.js` (pinned in bench/npm/) and holds --heap MB (56) of
// small objects. In one session of the program, with a fresh profile:
//   flood     node logs --lines (100000) lines at once (as
//             console_flood_vs_chromium does): ms until the Console holds
//             them all and shows the last;
//   snapshot  the Memory panel takes a heap snapshot: ms until loaded; then
//             it is deleted;
//   open      typescript.js is revealed in Sources (what Ctrl+P and Enter
//             do): ms until its first line is drawn;
//   pretty    its pretty-print toggle is turned on: ms until the formatted
//             text is in the editor and drawn;
//   search    the editor's search is given `transpileWorker(`, whose first
//             match lies three quarters down the file: ms until that match
//             is drawn as the current one;
//   break     a breakpoint is set on the first statement of
//             `transpileWorker`, and once node has it, node is asked to
//             run its SIGHUP listener, which calls `ts.transpileModule`: ms
//             until the editor shows the paused line.
// The last four are timed by the page itself, from the step's start until
// it sees the result drawn: the two programs' debugging ports answer at
// different speeds, which would otherwise count too.
// and the PSS of the program's whole tree: right after each step, 10 s after
// the snapshot was deleted ("deleted"), 30 s after the last step ("rest"),
// and its peak over the whole session.
// A step that fails or passes --timeout (300 s) is printed as "-", with why,
// and the session goes on.
//
// Chromium: Debian's `chromium` with the flags of bench/programs.mjs, in --app
// mode on the viewer's front-end files served over HTTP (its own bundled
// front-end drives its Memory panel through other names).
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cleanUp, processTree, sleep, startInspector, until } from '../inspector/tests/gui_harness.mjs';
import { CONSOLE_READY, consoleState } from '../inspector/tests/console_flood_page.mjs';
import { SHOWN } from './big_script.mjs';
import { serveFrontendFolder } from './frontend_server.mjs';
import {
  commandLine, DELETE_HEAP_SNAPSHOTS, fmt, heapHolder, launchWithPage, median, npmPrograms, pss, runBench,
  startBeside, stopTree, TAKE_HEAP_SNAPSHOT,
} from './programs.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const FRONTEND = process.env.VARNEL_FRONTEND_DIR ?? join(ROOT, 'build/default/upstream_frontend/front_end');
const { opt, viewer: VIEWER, viewerEnv: VIEWER_ENV } = commandLine(ROOT);
const LINES = Number(opt('--lines', 100000));
const HEAP_MB = Number(opt('--heap', 56));
const RUNS = Number(opt('--runs', 1));
const TIMEOUT_MS = Number(opt('--timeout', 300)) * 1000;
const ONLY = opt('--only', null);

const BUNDLE = join(npmPrograms(ROOT, join(ROOT, 'bench/out')), 'node_modules/typescript/lib/typescript.js');
const BUNDLE_URL = `file://${BUNDLE}`;
const SEARCHED = 'transpileWorker(';
// The first statement of transpileWorker, 0-based, and its text.
const BREAK_TEXT = 'const diagnostics = [];';
const BREAK_LINE = (() => {
  const lines = readFileSync(BUNDLE, 'utf8').split('\n');
  const start = lines.findIndex((l) => l.startsWith('function transpileWorker('));
  return lines.findIndex((l, i) => i > start && l.includes(BREAK_TEXT));
})();

const program = (lines) => `const ts = require(${JSON.stringify(BUNDLE)});
${heapHolder(HEAP_MB)}
process.on('SIGUSR2', () => {
  for (let i = 0; i < ${lines}; i++) console.log('item ' + i + ' ' + JSON.stringify({ id: i, path: '/api/items/' + i, ok: true }));
});
process.on('SIGHUP', () => ts.transpileModule('let x: number = 1', {}));`;

// Page: the steps in Sources, each answering with its ms once its result is drawn.
const page = (body) => `(async () => {
  const url = (path) => new URL(path, location.href).href;
  const [Sources, Workspace, Breakpoints, SDK] = await Promise.all(['panels/sources/sources.js',
    'models/workspace/workspace.js', 'models/breakpoints/breakpoints.js', 'core/sdk/sdk.js'].map((path) => import(url(path))));
  const later = (ms) => new Promise((r) => setTimeout(r, ms));
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const sourcesView = Sources.SourcesPanel.SourcesPanel.instance().sourcesView();
  const frame = sourcesView.currentSourceFrame();
  const drawn = (selector, text) => {
    const root = frame.textEditor.shadowRoot ?? frame.textEditor;
    const found = root.querySelector(selector);
    return found && found.textContent.includes(text);
  };
  const started = performance.now();
  ${body}
  return performance.now() - started;
})()`;

const OPEN = page(`await (${SHOWN})(${JSON.stringify(BUNDLE_URL)}, '/*! ***', true, false);`);

const PRETTY = page(`frame.prettyToggle.setToggled(true);
  await frame.setPretty(true);
  await frames();`);

const SEARCH = page(`const search = sourcesView.searchableView();
  search.showSearchField();
  search.searchInputElement.value = ${JSON.stringify(SEARCHED)};
  search.performSearch(true, true);
  while (!drawn('.cm-searchMatch-selected', ${JSON.stringify(SEARCHED.slice(0, -1))})) await later(20);
  await frames();
  search.closeSearch();`);

// The breakpoint is set in node some time after setBreakpoint answers: node
// is asked once the front-end has it bound. (The evaluation answers once
// node is resumed: it is not awaited.)
const BREAK = page(`const code = Workspace.Workspace.WorkspaceImpl.instance().uiSourceCodeForURL(${JSON.stringify(BUNDLE_URL)});
  const breakpoint = await Breakpoints.BreakpointManager.BreakpointManager.instance()
    .setBreakpoint(code, ${BREAK_LINE}, 0, '', true, false, 'USER_ACTION');
  while (!breakpoint.bound()) await later(5);
  SDK.TargetManager.TargetManager.instance().primaryPageTarget().runtimeAgent()
    .invoke_evaluate({ expression: "process.emit('SIGHUP')" });
  await (${SHOWN})(${JSON.stringify(BUNDLE_URL)}, ${JSON.stringify(BREAK_TEXT)}, false, true);`);

async function session(who, display, frontendPort) {
  const inspector = await startInspector(program(LINES));
  const result = {};
  let peak = 0;
  let sampling = true;
  let target;
  try {
    target = await launchWithPage(who, display, inspector, { viewer: VIEWER, viewerEnv: VIEWER_ENV, frontendPort });
    const tree = () => processTree(target.root);
    const sampler = (async () => {
      for (; sampling; await sleep(500)) peak = Math.max(peak, pss(tree()));
    })();
    const evaluate = (expression) => target.page.evaluate(expression, TIMEOUT_MS);
    await until('the front-end to connect', () => inspector.attached() >= 1, 60000);
    await until('the Console with node\'s context', () => target.page.evaluate(CONSOLE_READY, 60000)
      .catch(() => sleep(500).then(() => false)), 90000, 100);
    await sleep(1000);

    // Each step resolves to its ms once its result is shown; kept with the
    // tree's PSS then. A step that fails is NaN, and says why.
    const step = async (name, run) => {
      result[name] = await run().catch((error) => {
        console.log(`    ${name}: ${String(error?.message ?? error).slice(0, 200)}`);
        return NaN;
      });
      result[`${name} PSS`] = pss(tree());
    };
    await step('flood', async () => {
      const started = Date.now();
      inspector.child.kill('SIGUSR2');
      for (;;) {
        const state = await evaluate(consoleState(`item ${LINES - 1} `)).catch(() => null);
        if (state?.last && state.count >= LINES) return Date.now() - started;
        if (Date.now() - started > TIMEOUT_MS) throw new Error('timeout');
        await sleep(200);
      }
    });
    await step('snapshot', async () => {
      const started = Date.now();
      await evaluate(TAKE_HEAP_SNAPSHOT);
      return Date.now() - started;
    });
    await evaluate(DELETE_HEAP_SNAPSHOTS).catch(() => {});
    await sleep(10000);
    result['deleted PSS'] = pss(tree());
    for (const [name, expression] of [['open', OPEN], ['pretty', PRETTY], ['search', SEARCH], ['break', BREAK]])
      await step(name, () => evaluate(expression));
    await sleep(30000);
    result['rest PSS'] = pss(tree());
    sampling = false;
    await sampler;
    result.peak = peak;
    return result;
  } finally {
    sampling = false;
    target?.page.close();
    if (target) await stopTree(target.root);
    inspector.child.kill('SIGKILL');
  }
}

const STEPS = [
  ['flood', 'ms'], ['snapshot', 'ms'], ['open', 'ms'], ['pretty', 'ms'], ['search', 'ms'], ['break', 'ms'],
  ['flood PSS', 'MiB'], ['snapshot PSS', 'MiB'], ['deleted PSS', 'MiB'], ['open PSS', 'MiB'], ['pretty PSS', 'MiB'],
  ['break PSS', 'MiB'], ['rest PSS', 'MiB'], ['peak', 'MiB'],
];

for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => cleanUp().finally(() => process.exit(1)));

await runBench(async () => {
  const display = await startBeside({ only: ONLY, viewer: VIEWER, viewerEnv: VIEWER_ENV, frontend: FRONTEND });
  const frontendPort = await serveFrontendFolder(FRONTEND);
  console.log(`${LINES} lines, ${HEAP_MB} MB heap, ${BUNDLE} (breakpoint on line ${BREAK_LINE + 1})`);
  console.log(`runs: ${RUNS}, timeout ${TIMEOUT_MS / 1000} s per step, display ${display}\n`);

  const results = { viewer: [], chromium: [] };
  for (let i = 0; i < RUNS; i++) {
    for (const who of i % 2 ? ['chromium', 'viewer'] : ['viewer', 'chromium']) {
      if (ONLY && ONLY !== who) continue;
      const r = await session(who, display, frontendPort);
      results[who].push(r);
      console.log(`  run ${i + 1} ${who.padEnd(8)} ${STEPS.map(([k, unit]) => `${k} ${fmt(r[k])} ${unit}`).join(', ')}`);
    }
  }
  console.log('\nmedians                 viewer  chromium   ratio');
  for (const [key, unit] of STEPS) {
    const v = median(results.viewer.map((r) => r[key]));
    const c = median(results.chromium.map((r) => r[key]));
    console.log(`${`${key} (${unit})`.padEnd(20)} ${fmt(v).padStart(9)} ${fmt(c).padStart(9)} ${fmt(v / c, 2).padStart(7)}`);
  }
  console.log('goals: open, pretty, search and break within 1.5 x Chromium\'s after the flood and the snapshot');
});
