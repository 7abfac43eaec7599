#!/usr/bin/env node
// The panels a Node developer uses, in the viewer and in Chromium on the same
// front-end files (served over loopback HTTP), against the same kind of node
// program, under an X server of the benchmark's own: each program's window
// is photographed after each step, and a few layout figures are read off the
// page. Prints, per step, the pixels that differ between the two windows'
// photographs, then the figures side by side and the page errors each
// program met. Never fails on a figure.
//
//   node bench/panels_vs_chromium.mjs [--out DIR] [--chromium-frontend same|own] [--viewer PATH]
//                                     [--viewer-env NAME=VALUE]...
//
// The photographs go to DIR (/tmp/look-shots): <step>-viewer.png,
// <step>-chromium.png, side/<step>.png (the two side by side) and
// diff/<step>.png (ImageMagick's compare, 8 % fuzz). The steps: the Console
// with a few lines logged; Sources paused in a timer (Call Stack, Scope);
// Memory, and a heap snapshot's summary; Performance, and a recording; Network
// with one request of the program (node --experimental-network-inspection);
// Settings. Each step is driven from the page (the front-end's own views and
// actions), the same way in both programs. The figures:
//   prompt sign to line  how far the top of the Console prompt's sign is
//                        below the top of the line it prompts for (px);
//   editor line pitch    the distance between two lines of the Sources
//                        editor (px);
//   network header       the height of the Network list's header row (px);
//   settings card        the height of the first card of Settings (px);
//   checkbox to label    from a Breakpoints checkbox's left edge to its
//                        label's text (px).
// Chromium: Debian's `chromium` (installed with apt-get when missing), as
// root with --no-sandbox, in --app mode, on VARNEL_FRONTEND_DIR (else
// inspector/frontend/) served over loopback, or with --chromium-frontend own
// on its own bundled DevTools front-end.
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { findWindows, sleep, startInspector, until } from '../inspector/tests/gui_harness.mjs';
import { serveFrontendFolder } from './frontend_server.mjs';
import { commandLine, ensureChromium, launchWithPage, runBench, startBeside, stopTree } from './programs.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const FRONTEND = process.env.VARNEL_FRONTEND_DIR ?? join(ROOT, 'inspector/frontend');
const { opt, viewer, viewerEnv } = commandLine(ROOT);
const OUT = opt('--out', '/tmp/look-shots');
const CHROMIUM_FRONTEND = opt('--chromium-frontend', 'same');
const WIDTH = 1200;
const HEIGHT = 700; // with Chromium's bar above, within the X server's 800

const PROGRAM = "require('inspector').waitForDebugger(); console.log('released');"
  + "const http = require('http');"
  + "const server = http.createServer((q, s) => s.end('hello')).listen(0, '127.0.0.1');"
  + "globalThis.pause = () => setTimeout(function onTimer() { const local = { a: 1, list: [1, 2, 3] }; debugger; return local; }, 10);"
  + "globalThis.request = () => http.get(`http://127.0.0.1:${server.address().port}/hello-from-node`, (r) => r.resume());"
  + "setTimeout(() => { console.log('hello from node', { a: 1, nested: { b: [1, 2, 3] } }); console.warn('a warning'); }, 300);"
  + 'setInterval(() => {}, 1 << 30);';

// Page functions, as text: every element matching a selector (document and
// shadow trees) that is shown, and the front-end's own modules.
const SHOWN = `((selector, under = document) => { const found = []; const walk = (root) => { for (const e of root.querySelectorAll('*')) {
  if (e.matches(selector) && e.getClientRects().length > 0) found.push(e); if (e.shadowRoot) walk(e.shadowRoot); } };
  walk(under); return found; })`;
const UI = "import(new URL('ui/legacy/legacy.js', location.href))";
const SDK = "import(new URL('core/sdk/sdk.js', location.href))";
const showView = (id) => `${UI}.then((UI) => UI.ViewManager.ViewManager.instance().showView(${JSON.stringify(id)})).then(() => true)`;
const action = (id) => `${UI}.then((UI) => UI.ActionRegistry.ActionRegistry.instance().getAction(${JSON.stringify(id)}).execute()).then(() => true)`;
const inNode = (expression) => `${SDK}.then(async (SDK) => { const target = SDK.TargetManager.TargetManager.instance().primaryPageTarget();
  await target.model(SDK.RuntimeModel.RuntimeModel).defaultExecutionContext().evaluate({ expression: ${JSON.stringify(expression)} });
  return true; })`;
const has = (selector, text = '') => `${SHOWN}(${JSON.stringify(selector)}).some((e) => e.textContent.includes(${JSON.stringify(text)}))`;
const clickOn = (selector, text) => `(() => { const e = ${SHOWN}(${JSON.stringify(selector)})
  .find((x) => x.textContent.includes(${JSON.stringify(text)})); if (e) e.click(); return Boolean(e); })()`;

const FIGURES = {
  'prompt sign to line': `(() => { const [prompt] = ${SHOWN}('#console-prompt'); if (!prompt) return null;
    const [sign] = ${SHOWN}('.console-prompt-icon', prompt); const [line] = ${SHOWN}('.cm-line', prompt);
    return sign && line ? sign.getBoundingClientRect().top - line.getBoundingClientRect().top : null; })()`,
  'editor line pitch': `(() => { const lines = ${SHOWN}('.cm-line').filter((e) => e.closest('.cm-editor') && !e.closest('#console-prompt'));
    return lines.length > 10 ? (lines[10].getBoundingClientRect().top - lines[0].getBoundingClientRect().top) / 10 : null; })()`,
  'network header': `(() => { const [row] = ${SHOWN}('.network-log-grid.data-grid thead tr'); return row ? row.getBoundingClientRect().height : null; })()`,
  'settings card': `(() => { const [card] = ${SHOWN}('devtools-card'); return card ? card.getBoundingClientRect().height : null; })()`,
  // To the label's first text that is not blank.
  'checkbox to label': `(() => { const box = ${SHOWN}('input[type=checkbox]').find((e) => (e.getRootNode().host ?? e.parentElement)?.textContent.includes('Pause on caught'));
  if (!box) return null; const holder = box.getRootNode().host ?? box.parentElement;
    const walker = document.createTreeWalker(holder, NodeFilter.SHOW_TEXT); let text; while ((text = walker.nextNode()) && !text.data.trim());
  if (!text) return null; const range = document.createRange(); range.selectNodeContents(text);
  return range.getBoundingClientRect().left - box.getBoundingClientRect().left; })()`,
};

// The program's window: the viewer's by its title, Chromium's app window by
// the pid of its tree (the largest window it maps).
function windowOf(display, who, root) {
  if (who === 'viewer') return findWindows(display)[0];
  const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(root)],
    { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' }).trim().split('\n').filter(Boolean);
  return ids[ids.length - 1];
}

async function run(who, display, frontendPort) {
  const inspector = await startInspector(PROGRAM,
    [process.execPath, '--inspect=127.0.0.1:0', '--experimental-network-inspection', '-e', PROGRAM]);
  const program = await launchWithPage(who, display, inspector, { viewer, viewerEnv, frontendPort });
  const { page } = program;
  await until(`${who}: node released`, () => inspector.released(), 60000);
  await page.evaluate(`window.pageErrors = []; addEventListener('error', (e) => pageErrors.push(String(e.message)));
    addEventListener('unhandledrejection', (e) => pageErrors.push(String(e.reason))); true`, 10000);
  const id = await until(`${who}: its window`, () => windowOf(display, who, program.root), 20000, 200);
  const x = (args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display } });
  x(['windowmove', '--sync', id, '0', '0']);
  x(['windowsize', '--sync', id, String(WIDTH), String(HEIGHT)]);
  await sleep(1000);
  // Chromium shows a bar above the page (no sandbox as root): the window is
  // made that much taller, and the photographs leave the bar out.
  const above = HEIGHT - await page.evaluate('innerHeight', 10000);
  if (above > 0) {
    x(['windowsize', '--sync', id, String(WIDTH), String(HEIGHT + above)]);
    await sleep(1000);
  }
  const figures = {};
  const measure = async () => {
    for (const [name, expression] of Object.entries(FIGURES)) {
      const value = await page.evaluate(expression, 10000).catch(() => null);
      if (value !== null && value !== undefined && figures[name] === undefined) figures[name] = value;
    }
  };
  const shot = async (step) => {
    await sleep(800);
    await measure();
    execFileSync('import', ['-window', id, '-crop', `${WIDTH}x${HEIGHT}+0+${Math.max(above, 0)}`, '+repage',
      join(OUT, `${step}-${who}.png`)], { env: { ...process.env, DISPLAY: display } });
  };
  const waitFor = (what, expression, ms = 20000) => until(`${who}: ${what}`, () => page.evaluate(expression, 10000), ms, 200);

  await waitFor('the Console', has('.console-message-text', 'a warning'));
  await shot('01-console');
  await page.evaluate(showView('sources'), 20000);
  await page.evaluate(inNode('pause()'), 20000);
  await waitFor('the paused Call Stack', has('.call-frame-item', 'onTimer'));
  await shot('02-sources-paused');
  await page.evaluate(action('debugger.toggle-pause'), 20000);
  await page.evaluate(showView('heap-profiler'), 20000);
  await shot('03-memory');
  await waitFor('the snapshot button', clickOn('devtools-button', 'Take snapshot'));
  await waitFor("the snapshot's summary", has('.data-grid td', '(compiled code)'), 60000);
  await shot('04-memory-snapshot');
  await page.evaluate(showView('timeline'), 20000);
  await shot('05-performance');
  await page.evaluate(action('timeline.toggle-recording'), 20000);
  await sleep(1500);
  await page.evaluate(action('timeline.toggle-recording'), 20000);
  await waitFor("the recording's summary", has('.tabbed-pane-header-tab', 'Bottom-up'), 60000);
  await shot('06-performance-recorded');
  await page.evaluate(showView('network'), 20000);
  await page.evaluate(inNode('request()'), 20000);
  await waitFor('the request listed', has('td', 'hello-from-node')).catch((e) => console.log(e.message));
  await shot('07-network');
  await page.evaluate(action('settings.show'), 20000);
  await waitFor('Settings', has('devtools-card'));
  await shot('08-settings');
  const errors = await page.evaluate('JSON.stringify(pageErrors)', 10000).then(JSON.parse);
  page.close();
  await stopTree(program.root);
  inspector.child.kill();
  return { figures, errors };
}

runBench(async () => {
  ensureChromium();
  mkdirSync(join(OUT, 'side'), { recursive: true });
  mkdirSync(join(OUT, 'diff'), { recursive: true });
  const display = await startBeside({ only: null, viewer, viewerEnv, frontend: CHROMIUM_FRONTEND === 'own' ? 'its own' : `${FRONTEND} (both)` });
  const frontendPort = CHROMIUM_FRONTEND === 'own' ? undefined : await serveFrontendFolder(FRONTEND);
  const results = {};
  for (const who of ['viewer', 'chromium']) results[who] = await run(who, display, frontendPort);

  console.log('\nstep                      differing pixels');
  for (const step of ['01-console', '02-sources-paused', '03-memory', '04-memory-snapshot', '05-performance',
    '06-performance-recorded', '07-network', '08-settings']) {
    const [a, b] = ['viewer', 'chromium'].map((who) => join(OUT, `${step}-${who}.png`));
    execFileSync('convert', [a, b, '+append', join(OUT, 'side', `${step}.png`)]);
    let differing;
    try {
      differing = execFileSync('compare', ['-metric', 'AE', '-fuzz', '8%', a, b, join(OUT, 'diff', `${step}.png`)],
        { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (e) {
      differing = String(e.stderr).trim(); // compare exits 1 when the images differ
    }
    console.log(`${step.padEnd(26)}${differing}`);
  }
  console.log('\nfigure                    viewer    chromium');
  for (const name of Object.keys(FIGURES)) {
    const [v, c] = ['viewer', 'chromium'].map((who) => results[who].figures[name]);
    const f = (n) => (typeof n === 'number' ? n.toFixed(1) : '-').padStart(8);
    console.log(`${name.padEnd(24)}${f(v)}  ${f(c)}`);
  }
  for (const who of ['viewer', 'chromium']) console.log(`\n${who}: page errors ${JSON.stringify(results[who].errors)}`);
  console.log(`\nphotographs in ${OUT}`);
});
