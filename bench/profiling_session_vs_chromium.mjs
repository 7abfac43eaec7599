#!/usr/bin/env node
// A whole profiling session, played step by step as a Node developer plays
// it: the viewer against Chromium's own DevTools, alternating, in the same
// run, under an X server of the benchmark's own (Xvfb). Prints every run and
// then medians. Never fails on a figure.
//
//   node bench/profiling_session_vs_chromium.mjs [--runs N] [--lines N] [--idle-lines N] [--timeout S]
//        [--node PATH] [--viewer PATH] [--viewer-env NAME=VALUE]... [--only viewer|chromium] [--chromium-frontend own|viewer] [--progress]
//
// One `node --inspect --experimental-network-inspection` per program and
// run. It loads TypeScript's 9 MB lib/typescript.js (pinned in bench/npm/)
// and holds 56 MB of small records; it does what the session asks of it
// when sent SIGUSR2 with the task's name in a file beside it. The steps,
// each timed until its result is there (drawn, loaded, written):
//   memory      the Memory panel is shown;
//   snap56      a heap snapshot of 56 MB of records;
//   snap317     node grows to 317 MB of records, a second snapshot;
//   compare     the second snapshot's Comparison view against the first;
//   save heap   the first snapshot is saved (its Save button): until the
//               file is whole on disk;
//   load heap   that file is loaded back into the Memory panel (its Load
//               button, given the file): until the snapshot is loaded;
//   sampling    allocation sampling while node allocates for 3 s: ms from
//               stop until the profile is shown;
//   timeline    the allocation timeline, the same way;
//   cpu         the Performance panel records 5 s of a busy loop of named
//               functions (Ctrl+E twice): ms from stop until shown;
//   zoom        its flame chart zoomed to the middle tenth;
//   bottom-up   the Bottom-up tab;
//   save cpu    the recording saved (Ctrl+S): until the file is whole;
//   load cpu    and loaded back (Ctrl+O, given the file);
//   network     node makes three HTTP requests to a server of its own: ms
//               until the Network panel holds all three, finished;
//   flood       --lines (100000) console.log lines: ms until all are held
//               and the last is drawn;
//   home        Home in the Console's list: until the first line is drawn;
//   filter      the filter box given `items/76543 `: until that line alone
//               is shown;
//   clear       the filter cleared: until all lines are back;
//   open        Sources, Ctrl+P typescript.js: until its first line is drawn;
//   pretty      pretty-printed: until drawn;
//   search      Ctrl+F for a token found once in it: until drawn as current;
//   break       a breakpoint on the first statement of the function there,
//               and node calls it: ms until the paused line is drawn.
// The steps in the page are driven through the front-end's own modules (the
// actions and methods the keys and buttons call), so that the figure is the
// front-end's work and not the pace of clicks; the page times the Sources
// steps itself. Per step, the tree's PSS right after it; the session's peak
// PSS (every 500 ms); the PSS 10 s after the filter was cleared; and the
// tree's CPU over 10 s of nothing arriving, after the flood and after
// --idle-lines (600000) lines in all are shown.
// A step that fails or passes --timeout (180 s) prints "-" and why; the
// session goes on.
//
// Chromium: Debian's `chromium` with the flags of bench/programs.mjs, in --app
// mode on its own bundled front-end (--chromium-frontend viewer: on the
// viewer's front-end files served over HTTP).
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync, writeFileSync, createReadStream } from 'node:fs';
import { createServer } from 'node:http';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { atEnd, cleanUp, processTree, sleep, startInspector, until } from '../inspector/tests/gui_harness.mjs';
import { CONSOLE_READY, consoleState, showPanel, showsOnly } from '../inspector/tests/console_flood_page.mjs';
import { SHOWN } from './big_script.mjs';
import { serveFrontendFolder } from './frontend_server.mjs';
import {
  CLK_TCK, commandLine, cpuTicks, fmt, freshHome, heapHolder, launchWithPage, median, npmPrograms, pss, runBench,
  startBeside, stopTree,
} from './programs.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const FRONTEND = process.env.VARNEL_FRONTEND_DIR ?? join(ROOT, 'build/default/upstream_frontend/front_end');
const { opt, viewer: VIEWER, viewerEnv: VIEWER_ENV } = commandLine(ROOT);
const RUNS = Number(opt('--runs', 3));
const LINES = Number(opt('--lines', 100000));
const IDLE_LINES = Number(opt('--idle-lines', 600000));
const TIMEOUT_MS = Number(opt('--timeout', 180)) * 1000;
const ONLY = opt('--only', null);
// The debugged program's node: the suite's node 24 (scripts/setup.sh), whose
// inspector reports its HTTP requests; else this one.
const NODE = opt('--node', [join(ROOT, 'build/tools/bin/node24')].find(existsSync) ?? process.execPath);
const CHROMIUM_FRONTEND = opt('--chromium-frontend', 'own');
const FILTER_TEXT = 'items/76543 ';
const PROGRESS = process.argv.includes('--progress');

const BUNDLE = join(npmPrograms(ROOT, join(ROOT, 'bench/out')), 'node_modules/typescript/lib/typescript.js');
const BUNDLE_URL = `file://${BUNDLE}`;
// The token searched for, found once in the file, and the statement of its
// function that takes the breakpoint (0-based line of the file as node has it).
const SEARCHED = 'function transpileWorker(';
const BREAK_TEXT = 'const diagnostics = [];';
const BREAK_LINE = (() => {
  const text = readFileSync(BUNDLE, 'utf8');
  if (text.indexOf(SEARCHED) !== text.lastIndexOf(SEARCHED)) throw new Error(`${SEARCHED} is not unique in ${BUNDLE}`);
  const lines = text.split('\n');
  const start = lines.findIndex((l) => l.includes(SEARCHED));
  return lines.findIndex((l, i) => i > start && l.includes(BREAK_TEXT));
})();

// node: the session's program. `task` names the file that says what SIGUSR2 asks.
const program = (task) => `const ts = require(${JSON.stringify(BUNDLE)});
const fs = require('node:fs'), http = require('node:http');
${heapHolder(56)}
const server = http.createServer((req, res) => res.end('{"ok":true,"path":' + JSON.stringify(req.url) + '}'));
server.listen(0, '127.0.0.1');
let churn = [];
function makeRecord(i) { return { id: i, name: 'rec' + i, data: new Array(16).fill(i) }; }
function allocateBurst() { for (let i = 0; i < 20000; i++) churn.push(makeRecord(i)); if (churn.length > 400000) churn = churn.slice(-100000); }
function parseRecord(i) { return JSON.parse('{"id":' + i + ',"v":[1,2,3]}'); }
function hashKey(s) { let h = 0; for (let i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) | 0; return h; }
function renderRow(r) { return '<tr><td>' + r.id + '</td><td>' + hashKey('k' + r.id) + '</td></tr>'; }
function busyChunk(until) { let n = 0; const end = Math.min(until, Date.now() + 50); while (Date.now() < end) n += renderRow(parseRecord(n)).length; return n; }
function busyLoop(ms) { const until = Date.now() + ms; (function next() { busyChunk(until); if (Date.now() < until) setImmediate(next); })(); }
const tasks = {
  grow: () => { globalThis.more = Array.from({ length: ${Math.round(((317 - 56) * 1e6) / 120)} }, (_, i) => ({ id: i, name: 'more' + i, tags: ['c' + i, 'd'], nested: { v: i } })); console.error('grown'); },
  drop: () => { globalThis.more = null; },
  allocate: () => { const t = setInterval(allocateBurst, 20); setTimeout(() => { clearInterval(t); churn = []; }, 3500); },
  busy: () => busyLoop(6500),
  network: () => { for (const p of ['/api/users', '/api/orders', '/api/items/7']) http.get({ host: '127.0.0.1', port: server.address().port, path: p }, (r) => r.resume()); },
  flood: (n) => { for (let i = 0; i < n; i++) console.log('item ' + i + ' ' + JSON.stringify({ id: i, path: '/api/items/' + i, ok: true })); },
  transpile: () => ts.transpileModule('let x: number = 1', {}),
};
process.on('SIGUSR2', () => { const [name, arg] = fs.readFileSync(${JSON.stringify(task)}, 'utf8').split(' '); tasks[name](Number(arg)); });`;

// Page: the body's ms, with the front-end's modules at hand.
const page = (body) => `(async () => {
  const url = (path) => new URL(path, location.href).href;
  const [UI, SDK, Profiler, Common] = await Promise.all(['ui/legacy/legacy.js', 'core/sdk/sdk.js',
    'panels/profiler/profiler.js', 'core/common/common.js'].map((path) => import(url(path))));
  const later = (ms) => new Promise((r) => setTimeout(r, ms));
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  // The panel's profile types: on the panel in the newer front-ends, a registry of their own before.
  const types = Profiler.ProfilesPanel.ProfilesPanel.registry ?? Profiler.ProfileTypeRegistry.instance;
  const started = performance.now();
  ${body}
  return performance.now() - started;
})()`;

const MEMORY = page(`await UI.ViewManager.ViewManager.instance().showView('heap-profiler');
  while (!UI.Context.Context.instance().flavor(SDK.HeapProfilerModel.HeapProfilerModel)) await later(20);
  await frames();`);

// A heap snapshot through the front-end's own action, until it is loaded.
const SNAPSHOT = page(`await UI.ViewManager.ViewManager.instance().showView('heap-profiler');
  while (!UI.Context.Context.instance().flavor(SDK.HeapProfilerModel.HeapProfilerModel)) await later(20);
  const type = types.heapSnapshotProfileType;
  await type.takeHeapSnapshot();
  await type.getProfiles().at(-1).loadPromise;`);

// The second snapshot's view switched to Comparison (its base: the first),
// until the comparison's grid has rows.
const COMPARE = page(`const panel = Profiler.HeapProfilerPanel.HeapProfilerPanel.instance();
  const [base, profile] = types.heapSnapshotProfileType.getProfiles().slice(-2);
  const view = panel.showProfile(profile);
  view.baseProfile = base;
  await view.changePerspectiveAndWait('Comparison');
  await base.loadPromise;
  const rows = () => view.element.querySelectorAll('tr.data-grid-data-grid-node').length
    + [...view.element.querySelectorAll('*')].filter((e) => e.shadowRoot)
      .reduce((n, e) => n + e.shadowRoot.querySelectorAll('tr.data-grid-data-grid-node').length, 0);
  while (!rows()) await later(20);
  await frames();`);

const SAVE_HEAP = page(`await types.heapSnapshotProfileType.getProfiles()[0].saveToFile();`);

// Fetches the saved file from the benchmark's server into a File, as the
// file chooser would hand it over; the time starts after.
const fetched = (fileUrl, name) => `const file = new File([await (await fetch(${JSON.stringify(fileUrl)})).blob()], ${JSON.stringify(name)},
    { type: ${JSON.stringify(name.endsWith('.gz') ? 'application/gzip' : '')} });
  const loadStart = performance.now();`;

const LOAD_HEAP = (fileUrl, name) => page(`${fetched(fileUrl, name)}
  const type = types.heapSnapshotProfileType;
  const before = type.getProfiles().length;
  await Profiler.HeapProfilerPanel.HeapProfilerPanel.instance().loadFromFile(file);
  if (type.getProfiles().length <= before) throw new Error('the Memory panel took no profile from ' + file.name);
  await type.getProfiles().at(-1).loadPromise;
  await frames();
  return performance.now() - loadStart;`);

// Allocation sampling or the allocation timeline, recorded while node
// allocates for 3.5 s; the ms from stop until the profile is shown.
const RECORD_ALLOCATIONS = (typeName) => page(`const type = types[${JSON.stringify(typeName)}];
  const before = type.getProfiles().length;
  const panel = Profiler.HeapProfilerPanel.HeapProfilerPanel.instance();
  await type.startRecordingProfile();
  await later(4000);
  const stopStart = performance.now();
  await type.stopRecordingProfile();
  while (type.getProfiles().length <= before || type.profileBeingRecorded()) await later(20);
  const profile = type.getProfiles().at(-1);
  if (profile.loadPromise) await profile.loadPromise;
  panel.showProfile(profile);
  await frames();
  return performance.now() - stopStart;`);

const timeline = `const Timeline = await import(url('panels/timeline/timeline.js'));
  await UI.ViewManager.ViewManager.instance().showView('timeline');
  const panel = Timeline.TimelinePanel.TimelinePanel.instance();
  const actions = UI.ActionRegistry.ActionRegistry.instance();
  const idle = async () => { while (panel.state !== 'Idle') await later(20); await frames(); };`;

// Ctrl+E, the busy loop, 5 s, Ctrl+E: ms from the second until shown.
const CPU = page(`${timeline}
  await frames();
  await actions.getAction('timeline.toggle-recording').execute();
  while (panel.state !== 'Recording') await later(20);
  await later(5000);
  const stopStart = performance.now();
  await actions.getAction('timeline.toggle-recording').execute();
  await idle();
  return performance.now() - stopStart;`);

// Ctrl+wheel over the middle of the flame chart, eight notches in.
const ZOOM = page(`${timeline}
  const chart = panel.getFlameChart().element;
  const canvas = chart.querySelector('.flame-chart-main-pane canvas') ?? chart.querySelector('canvas');
  const box = canvas.getBoundingClientRect();
  for (let i = 0; i < 8; i++) {
    canvas.dispatchEvent(new WheelEvent('wheel', { deltaY: -200, ctrlKey: true, bubbles: true, cancelable: true,
      clientX: box.left + box.width / 2, clientY: box.top + box.height / 3 }));
    await frames();
  }
  await frames();`);

const BOTTOM_UP = page(`${timeline}
  const details = panel.getFlameChart().detailsView;
  details.selectTab('bottom-up', null);
  const shown = () => details.element.querySelectorAll('tr.data-grid-data-grid-node').length
    || [...details.element.querySelectorAll('*')].some((e) => e.shadowRoot?.querySelector('tr.data-grid-data-grid-node'));
  while (!shown()) await later(20);
  await frames();`);

const SAVE_CPU = page(`${timeline}
  await actions.getAction('timeline.save-to-file').execute();`);

const LOAD_CPU = (fileUrl, name) => page(`${timeline}
  ${fetched(fileUrl, name)}
  await panel.loadFromFile(file);
  await idle();
  return performance.now() - loadStart;`);

const NETWORK_SHOWN = page(`await UI.ViewManager.ViewManager.instance().showView('network'); await frames();`);
const NETWORK_DONE = `(async () => {
  const Network = await import(new URL('panels/network/network.js', location.href).href);
  return Network.NetworkPanel.NetworkPanel.instance().networkLogView.flatNodesList()
    .filter((n) => n.request()?.url().includes('/api/') && n.request().finished).length;
})()`;

// Home in the Console's list: the list's own key handler, given the key.
const HOME = page(`const view = window.consoleView;
  const viewport = view.viewport;
  if (viewport.onKeyDown) viewport.onKeyDown('Home', false);
  else viewport.contentElement().dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', bubbles: true }));
  const first = () => viewport.renderedItems[0]?.element();
  while (!(viewport.firstVisibleIndex() === 0 && first()?.isConnected)) {
    if (performance.now() - started > 30000) throw new Error('the first line was not shown within 30 s');
    await later(20);
  }
  await frames();`);

// The filter box given `text`, as typing it does.
const FILTER = (text) => `(() => {
  const filter = window.consoleView.filter;
  filter.textFilterUI.setValue(${JSON.stringify(text)});
  filter.textFilterSetting.set(filter.textFilterUI.value());
  filter.onFilterChanged();
  return true;
})()`;
const VISIBLE = '(() => window.consoleView.visibleViewMessages.length)()';

const sources = (body) => page(`const [Sources, Bindings] = await Promise.all(['panels/sources/sources.js',
    'models/bindings/bindings.js'].map((path) => import(url(path))));
  const workspace = Bindings.DebuggerWorkspaceBinding.DebuggerWorkspaceBinding.instance().workspace;
  const sourcesView = Sources.SourcesPanel.SourcesPanel.instance().sourcesView();
  const frame = sourcesView.currentSourceFrame();
  const drawn = (selector, text) => {
    const root = frame.textEditor.shadowRoot ?? frame.textEditor;
    const found = root.querySelector(selector);
    return found && found.textContent.includes(text);
  };
  ${body}`);
// What Ctrl+P and Enter do: the file revealed.
const OPEN = sources(`await UI.ViewManager.ViewManager.instance().showView('sources');
  let code;
  while (!(code = workspace.uiSourceCodeForURL(${JSON.stringify(BUNDLE_URL)}))) await later(50);
  Common.Revealer.reveal(code);
  await (${SHOWN})(${JSON.stringify(BUNDLE_URL)}, '/*! ***', false, false);`);
// What the pretty-print button does (its toggle is drawn from the frame's state on the newer front-ends).
const PRETTY = sources(`frame.prettyToggle?.setToggled(true);
  await frame.setPretty(true);
  await frames();`);
const SEARCH = sources(`const search = sourcesView.searchableView();
  search.showSearchField();
  search.searchInputElement.value = ${JSON.stringify(SEARCHED)};
  search.performSearch(true, true);
  while (!drawn('.cm-searchMatch-selected', ${JSON.stringify(SEARCHED)})) await later(20);
  await frames();
  search.closeSearch();`);
// A click in the gutter at the statement's line of the pretty-printed text
// (scrolled to first, as the user does); once its marker says node has it,
// node is asked to run the function (not awaited: it answers once resumed).
const BREAK = sources(`const view = frame.textEditor.editor;
  let line = view.state.doc.line(1);
  for (let n = 1, seen = false; n <= view.state.doc.lines; n++) {
    const text = view.state.doc.line(n).text;
    seen ||= text.includes(${JSON.stringify(SEARCHED)});
    if (seen && text.includes(${JSON.stringify(BREAK_TEXT)})) { line = view.state.doc.line(n); break; }
  }
  view.scrollDOM.scrollTop = view.lineBlockAt(line.from).top - 100;
  await frames();
  await later(300);
  const gutter = () => [...view.dom.querySelectorAll('.cm-lineNumbers .cm-gutterElement')]
    .find((e) => e.textContent.trim() === String(line.number));
  while (!gutter()) await later(20);
  const clickStart = performance.now();
  const box = gutter().getBoundingClientRect();
  const at = { bubbles: true, cancelable: true, clientX: box.left + 2, clientY: box.top + box.height / 2, button: 0 };
  for (const type of ['mousedown', 'mouseup', 'click']) gutter().dispatchEvent(new MouseEvent(type, at));
  const marked = () => gutter()?.className.includes('cm-breakpoint') && !gutter().className.includes('cm-breakpoint-unbound');
  while (!marked()) await later(5);
  const target = SDK.TargetManager.TargetManager.instance().primaryPageTarget();
  target.runtimeAgent().invoke_evaluate({ expression: "process.emit('SIGUSR2')" });
  await (${SHOWN})(${JSON.stringify(BUNDLE_URL)}, ${JSON.stringify(BREAK_TEXT)}, false, true);
  const elapsed = performance.now() - clickStart;
  target.debuggerAgent().invoke_resume({});
  return elapsed;`);

// Serves the files it is given to the page (which fetches them across origins):
// gives the URL of each.
async function serveFiles() {
  const files = new Map();
  const server = createServer((req, res) => {
    const file = files.get(decodeURIComponent(new URL(req.url, 'http://x').pathname.slice(1)));
    if (!file) { res.writeHead(404).end(); return; }
    res.writeHead(200, { 'access-control-allow-origin': '*', 'content-type': 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  atEnd(() => { server.closeAllConnections(); server.close(); });
  return (file) => { files.set(basename(file), file); return `http://127.0.0.1:${server.address().port}/${encodeURIComponent(basename(file))}`; };
}

// The program's home (from its environment) and the folders a download lands in.
function downloadFolders(pid) {
  const home = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').find((v) => v.startsWith('HOME='))?.slice(5);
  return home ? [home, join(home, 'Downloads')] : [];
}
const filesIn = (folders) => folders.filter(existsSync).flatMap((d) => readdirSync(d).map((f) => join(d, f)))
  .filter((f) => { try { return statSync(f).isFile(); } catch { return false; } });

// The file a save wrote, once whole: a new file, not a partial download,
// whose size held for 600 ms.
async function savedFile(folders, before) {
  const started = Date.now();
  let last = null;
  for (;;) {
    const found = filesIn(folders).filter((f) => !before.has(f) && !/\.(crdownload|part|download)$/.test(f))
      .filter((f) => /heapsnapshot|cpuprofile|json|Trace|Profile/i.test(basename(f)));
    const partial = filesIn(folders).some((f) => !before.has(f) && /\.(crdownload|part|download)$/.test(f));
    if (found.length && !partial) {
      const size = statSync(found[0]).size;
      if (last && last.file === found[0] && last.size === size && size > 0 && Date.now() - last.at >= 600) return { file: found[0], at: last.at };
      if (!last || last.file !== found[0] || last.size !== size) last = { file: found[0], size, at: Date.now() };
    }
    if (Date.now() - started > TIMEOUT_MS) throw new Error('no saved file');
    await sleep(100);
  }
}
const describe = (file) => {
  const head = readFileSync(file).subarray(0, 2);
  return `${basename(file)}, ${fmt(statSync(file).size / 1024)} kB, ${head[0] === 0x1f && head[1] === 0x8b ? 'gzip' : 'not gzip'}`;
};

async function session(who, display, frontendPort, served) {
  const task = join(freshHome(), 'task');
  const inspector = await startInspector(program(task),
    [NODE, '--inspect=127.0.0.1:0', '--experimental-network-inspection', '-e', program(task)]);
    const setTask = (name, arg = '') => writeFileSync(task, `${name} ${arg}`);
  let stderr = '';
  inspector.child.stderr.on('data', (d) => { stderr += d; });
  const ask = (name, arg = '') => { setTask(name, arg); inspector.child.kill('SIGUSR2'); };
  const result = { files: {} };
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
    const folders = downloadFolders(target.root);

    const step = async (name, run) => {
      result[name] = await run().catch((error) => {
        console.log(`    ${who} ${name}: - (${String(error?.message ?? error).slice(0, 200)})`);
        return NaN;
      });
      result[`${name} PSS`] = pss(tree());
      if (PROGRESS) console.log(`    ${who} ${name} ${fmt(result[name])} ms, tree ${fmt(result[`${name} PSS`])} MiB`);
    };
    const idleCpu = async () => {
      const pids = tree();
      const before = pids.map(cpuTicks).reduce((a, b) => a + b, 0);
      await sleep(10000);
      return (pids.map(cpuTicks).reduce((a, b) => a + b, 0) - before) / CLK_TCK;
    };
    const flood = async (count, lastText) => {
      const started = Date.now();
      ask('flood', count);
      for (;;) {
        const state = await evaluate(consoleState(lastText)).catch(() => null);
        if (state?.last && state.count >= count) return Date.now() - started;
        if (Date.now() - started > TIMEOUT_MS) throw new Error('timeout');
        await sleep(200);
      }
    };
    // node's part of a recording starts from here, once the page has started it.
    const recording = (expression, nodeTask) => async () => {
      const answer = evaluate(expression);
      answer.catch(() => {});
      await sleep(300);
      ask(nodeTask);
      return answer;
    };

    await step('memory', () => evaluate(MEMORY));
    await step('snap56', () => evaluate(SNAPSHOT));
    ask('grow');
    await until('node to grow', () => stderr.includes('grown'), TIMEOUT_MS, 200).catch(() => {});
    await sleep(2000);
    await step('snap317', () => evaluate(SNAPSHOT));
    await step('compare', () => evaluate(COMPARE));
    await step('save heap', async () => {
      const before = new Set(filesIn(folders));
      const started = Date.now();
      await evaluate(SAVE_HEAP);
      const { file, at } = await savedFile(folders, before);
      result.files.heap = file;
      return at - started;
    });
    await step('load heap', () => (result.files.heap ? evaluate(LOAD_HEAP(served(result.files.heap), basename(result.files.heap)))
      : Promise.reject(new Error('nothing saved'))));
    ask('drop');
    await sleep(2000);
    await step('sampling', recording(RECORD_ALLOCATIONS('samplingHeapProfileType'), 'allocate'));
    await step('timeline', recording(RECORD_ALLOCATIONS('trackingHeapSnapshotProfileType'), 'allocate'));
    await step('cpu', recording(CPU, 'busy'));
    await step('zoom', () => evaluate(ZOOM));
    await step('bottom-up', () => evaluate(BOTTOM_UP));
    await step('save cpu', async () => {
      const before = new Set(filesIn(folders));
      const started = Date.now();
      await evaluate(SAVE_CPU);
      const { file, at } = await savedFile(folders, before);
      result.files.cpu = file;
      return at - started;
    });
    await step('load cpu', () => (result.files.cpu ? evaluate(LOAD_CPU(served(result.files.cpu), basename(result.files.cpu)))
      : Promise.reject(new Error('nothing saved'))));
    await step('network', async () => {
      await evaluate(NETWORK_SHOWN);
      const started = Date.now();
      ask('network');
      await until('three requests', () => evaluate(NETWORK_DONE).then((n) => n >= 3), TIMEOUT_MS, 20);
      return Date.now() - started;
    });
    await evaluate(showPanel('console'));
    await step('flood', () => flood(LINES, `item ${LINES - 1} `));
    result['idle cpu flood'] = await idleCpu();
    await step('home', () => evaluate(HOME));
    await step('filter', async () => {
      const started = Date.now();
      await evaluate(FILTER(FILTER_TEXT));
      // The line holds the text followed by a quote: the filter's own
      // trailing space is not part of what it shows.
      await until('one line', () => evaluate(showsOnly(FILTER_TEXT.trim())), TIMEOUT_MS, 100);
      return Date.now() - started;
    });
    await step('clear', async () => {
      const started = Date.now();
      await evaluate(FILTER(''));
      await until('every line', () => evaluate(VISIBLE).then((n) => n >= LINES), TIMEOUT_MS, 100);
      return Date.now() - started;
    });
    await sleep(10000);
    result['cleared PSS'] = pss(tree());
    for (const [name, expression] of [['open', OPEN], ['pretty', PRETTY], ['search', SEARCH]]) await step(name, () => evaluate(expression));
    setTask('transpile');
    await step('break', () => evaluate(BREAK));
    if (IDLE_LINES > LINES) {
      await evaluate(showPanel('console'));
      await step('flood to idle lines', () => flood(IDLE_LINES - LINES, `item ${IDLE_LINES - LINES - 1} `));
      result['idle cpu long'] = await idleCpu();
    }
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

const MS_STEPS = ['memory', 'snap56', 'snap317', 'compare', 'save heap', 'load heap', 'sampling', 'timeline', 'cpu',
  'zoom', 'bottom-up', 'save cpu', 'load cpu', 'network', 'flood', 'home', 'filter', 'clear', 'open', 'pretty',
  'search', 'break'];
const ROWS = [
  ...MS_STEPS.map((s) => [s, 'ms']), ...MS_STEPS.map((s) => [`${s} PSS`, 'MiB']),
  ['cleared PSS', 'MiB'], ['peak', 'MiB'], ['idle cpu flood', 's'], ['flood to idle lines', 'ms'], ['idle cpu long', 's'],
];

for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => cleanUp().finally(() => process.exit(1)));

await runBench(async () => {
  const display = await startBeside({ only: ONLY, viewer: VIEWER, viewerEnv: VIEWER_ENV,
    frontend: CHROMIUM_FRONTEND === 'viewer' ? FRONTEND : 'its own' });
  const frontendPort = CHROMIUM_FRONTEND === 'viewer' ? await serveFrontendFolder(FRONTEND) : undefined;
  const served = await serveFiles();
  console.log(`node: ${NODE} ${execFileSync(NODE, ['--version']).toString().trim()}`);
  console.log(`${LINES} lines (${IDLE_LINES} for the idle figure), ${BUNDLE} (breakpoint on line ${BREAK_LINE + 1})`);
  console.log(`runs: ${RUNS}, timeout ${TIMEOUT_MS / 1000} s per step, display ${display}, ${execFileSync('nproc').toString().trim()} cores\n`);

  const results = { viewer: [], chromium: [] };
  for (let i = 0; i < RUNS; i++) {
    for (const who of i % 2 ? ['chromium', 'viewer'] : ['viewer', 'chromium']) {
      if (ONLY && ONLY !== who) continue;
      const r = await session(who, display, frontendPort, served).catch((error) => {
        console.log(`  run ${i + 1} ${who}: session failed: ${String(error?.message ?? error).slice(0, 300)}`);
        return { files: {} };
      });
      results[who].push(r);
      console.log(`  run ${i + 1} ${who.padEnd(8)} ${ROWS.map(([k, unit]) => `${k} ${fmt(r[k], unit === 's' ? 2 : 0)} ${unit}`).join(', ')}`);
      for (const [kind, file] of Object.entries(r.files)) console.log(`    saved ${kind}: ${describe(file)}`);
    }
  }
  console.log('\nmedians                      viewer  chromium   ratio');
  for (const [key, unit] of ROWS) {
    const v = median(results.viewer.map((r) => r[key]));
    const c = median(results.chromium.map((r) => r[key]));
    const d = unit === 's' ? 2 : 0;
    console.log(`${`${key} (${unit})`.padEnd(26)} ${fmt(v, d).padStart(9)} ${fmt(c, d).padStart(9)} ${fmt(v / c, 2).padStart(7)}`);
  }
  console.log('goals: every step within 1.2 x Chromium\'s, peak PSS within 1.0 x; idle CPU after 600,000 lines at most 0.5 s');
});
