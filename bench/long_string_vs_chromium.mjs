#!/usr/bin/env node
// "Show more" on a long string in the Console: the viewer against Chromium's
// own DevTools, in the same run, under an X server of the benchmark's own
// (Xvfb). Prints every run and then medians. Never fails on a figure.
//
//   node bench/long_string_vs_chromium.mjs [--sizes 100,300,1000,9990] [--runs N] [--timeout S]
//        [--cases string,property] [--viewer PATH] [--viewer-env NAME=VALUE]...
//        [--only viewer|chromium] [--chromium-frontend own|same] [--text hex|arabic|arabic-joined]
//
// For each size (kB, 1000 characters) node --inspect holds a string of hex
// digits of that length (a token: no spaces, no line break opportunity; with
// --text, Arabic words instead) in `s`, and `o = { s }`. Per case, per program, per run, each with a fresh
// profile: the Console evaluates `s` (case "string": the string wraps over
// many lines) or `o` and expands it (case "property": the string stays on one
// clipped line in the object's tree); the string shows cut with "Show more";
// once that button is there, it is clicked from the page (the front-end's own
// click handler), and
//   shown   ms from the click until the message is laid out with the whole
//           string and two frames are drawn;
//   answer  the longest wait, in ms, for the page to answer a trivial
//           evaluation sent every 20 ms from before the click until 300 ms
//           after it is shown: how long the window did not answer;
//   memory  PSS of the engine process that runs the page, 2 s after it is
//           shown (the viewer: WebKitWebProcess; Chromium: its renderer of
//           the DevTools page).
// A figure past --timeout (120 s) is printed as "> timeout". The largest
// size is 9,990 kB because the front-end offers "Show more" only below ten
// million characters.
//
// Chromium: Debian's `chromium` with the flags of bench/programs.mjs, in --app
// mode on its own bundled DevTools front-end (--chromium-frontend same: on the
// viewer's front-end files, served over HTTP). Both are driven through their
// debugging ports.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sleep, startInspector, until } from '../inspector/tests/gui_harness.mjs';
import { serveFrontendFolder } from './frontend_server.mjs';
import { commandLine, fmt, launchWithPage, median, memoryOf, runBench, startBeside, stopTree } from './programs.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const FRONTEND = process.env.VARNEL_FRONTEND_DIR ?? join(ROOT, 'build/default/upstream_frontend/front_end');

const { opt, viewer: VIEWER, viewerEnv: VIEWER_ENV } = commandLine(ROOT);
const SIZES = opt('--sizes', '100,300,1000,9990').split(',').map(Number);
const RUNS = Number(opt('--runs', 3));
const TIMEOUT_MS = Number(opt('--timeout', 120)) * 1000;
const ONLY = opt('--only', null);
const CHROMIUM_FRONTEND = opt('--chromium-frontend', 'own');
const CASES = opt('--cases', 'string,property').split(',');

const token = (length) => Array.from({ length }, (_, i) => (Math.imul(i + 1, 2654435761) >>> 28).toString(16)).join('');
// Arabic words, with a space after each (--text arabic), or with none
// (--text arabic-joined: no place the page script may cut).
const arabic = (length, space = ' ') => {
  const words = ['السلام', 'عليكم', 'ورحمة', 'الله', 'وبركاته', 'مرحبا', 'بالعالم', 'كتاب', 'مكتبة', 'جديدة'];
  let text = '';
  for (let i = 0; text.length < length; i++) text += words[(Math.imul(i + 1, 2654435761) >>> 28) % words.length] + space;
  return text.slice(0, length);
};
const TEXTS = { hex: token, arabic, 'arabic-joined': (length) => arabic(length, '') };
const TEXT = opt('--text', 'hex');
if (!TEXTS[TEXT]) throw new Error(`--text: one of ${Object.keys(TEXTS).join(', ')}`);

// Page: shows the Console, evaluates `s` there, or `o` and expands it (with
// the property case set), and keeps its "Show more" button in
// window.showMore; resolves to the button's text.
const EVALUATE_S = (property) => `(async () => {
  const url = (path) => new URL(path, location.href).href;
  const [Console, UI, SDK] = await Promise.all(['panels/console/console.js', 'ui/legacy/legacy.js', 'core/sdk/sdk.js']
    .map((path) => import(url(path))));
  await UI.ViewManager.ViewManager.instance().showView('console');
  while (!UI.Context.Context.instance().flavor(SDK.RuntimeModel.ExecutionContext)) await new Promise((r) => setTimeout(r, 50));
  Console.ConsoleView.ConsoleView.instance().prompt.appendCommand(${property} ? 'o' : 's', true);
  const find = (root, matches) => {
    for (const e of root.querySelectorAll('*')) {
      if (matches(e)) return e;
      const inner = e.shadowRoot && find(e.shadowRoot, matches);
      if (inner) return inner;
    }
    return null;
  };
  if (${property}) {
    let root;
    while (!(root = find(document, (e) => e.matches('li.object-properties-section-root-element')))) {
      await new Promise((r) => setTimeout(r, 50));
    }
    root.click();
  }
  const showMore = (e) => e.matches('button') && (e.dataset.text ?? '').startsWith('Show more');
  while (!(window.showMore = find(document, showMore))) await new Promise((r) => setTimeout(r, 50));
  return window.showMore.dataset.text;
})()`;

// Page: clicks "Show more", lays out the message and waits for two frames;
// resolves to the length of the string's text then.
const EXPAND = `(async () => {
  const button = window.showMore;
  const value = button.parentElement;
  const message = value.closest('.console-message-wrapper') ?? value;
  button.click();
  message.getBoundingClientRect();
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  return value.textContent.length;
})()`;

async function measure(who, property, inspector, display, frontendPort, length) {
  const program = await launchWithPage(who, display, inspector, {
    viewer: VIEWER, viewerEnv: VIEWER_ENV, frontendPort: CHROMIUM_FRONTEND === 'same' ? frontendPort : null,
  });
  const result = { shown: NaN, answer: NaN, pss: NaN };
  try {
    await until('the front-end to connect', () => inspector.attached() >= 1, 60000);
    // Chromium lists the page by its URL while it may still show about:blank.
    await until('the front-end\'s document', () => program.page.evaluate("location.href.includes('js_app.html')")
      .catch(() => false), 30000, 100);
    // The views may throw while the front-end is still starting.
    await until('the Console to show "Show more"', () => program.page.evaluate(EVALUATE_S(property), 60000)
      .catch(() => sleep(500).then(() => false)), 90000, 100);
    await sleep(1000);
    let pinging = true;
    let longest = 0;
    const pings = (async () => {
      while (pinging) {
        const sent = Date.now();
        await program.page.evaluate('1', TIMEOUT_MS + 10000).catch(() => {});
        longest = Math.max(longest, Date.now() - sent);
        await sleep(20);
      }
    })();
    const clicked = Date.now();
    const shownLength = await program.page.evaluate(EXPAND, TIMEOUT_MS).catch(() => null);
    if (shownLength === null) {
      result.error = '> timeout';
      pinging = false;
      return result;
    }
    result.shown = Date.now() - clicked;
    // The string and its two quotes.
    if (shownLength < length + 2) result.error = `shows ${shownLength} characters`;
    await sleep(300);
    pinging = false;
    await pings;
    result.answer = longest;
    await sleep(1700);
    result.pss = memoryOf(program.engine()).pss;
    return result;
  } finally {
    program.page.close();
    await stopTree(program.root);
  }
}

await runBench(async () => {
  const display = await startBeside({
    only: ONLY, viewer: VIEWER, viewerEnv: VIEWER_ENV, frontend: CHROMIUM_FRONTEND === 'same' ? FRONTEND : 'its own',
  });
  const frontendPort = await serveFrontendFolder(FRONTEND);
  console.log(`runs: ${RUNS}, timeout ${TIMEOUT_MS / 1000} s, display ${display}, text ${TEXT}\n`);

  const table = [];
  for (const kb of SIZES) {
    const length = kb * 1000;
    const inspector = await startInspector(
      `const arabic = ${arabic}; globalThis.s = (${TEXTS[TEXT]})(${length}); globalThis.o = { s }; setInterval(() => {}, 1 << 30);`);
    try {
      for (const name of CASES) {
        const results = { viewer: [], chromium: [] };
        for (let i = 0; i < RUNS; i++) {
          for (const who of i % 2 ? ['chromium', 'viewer'] : ['viewer', 'chromium']) {
            if (ONLY && ONLY !== who) continue;
            const r = await measure(who, name === 'property', inspector, display, frontendPort, length);
            results[who].push(r);
            console.log(`  ${name} ${kb} kB run ${i + 1} ${who.padEnd(8)} shown ${r.error ?? `${fmt(r.shown).padStart(6)} ms`}`
              + `   longest wait for an answer ${fmt(r.answer).padStart(6)} ms   engine PSS ${fmt(r.pss, 1)} MiB`);
          }
        }
        const med = (who, key) => median(results[who].map((r) => r[key]));
        const late = (who) => results[who].some((r) => r.error === '> timeout');
        const cell = (who, key, d) => (late(who) && !Number.isFinite(med(who, key)) ? '> timeout' : fmt(med(who, key), d));
        table.push(`${name.padEnd(9)} ${`${kb} kB`.padEnd(9)} ${cell('viewer', 'shown', 0).padStart(10)}`
          + ` ${cell('chromium', 'shown', 0).padStart(10)}`
          + ` ${cell('viewer', 'answer', 0).padStart(10)} ${cell('chromium', 'answer', 0).padStart(10)}`
          + ` ${cell('viewer', 'pss', 0).padStart(9)} ${cell('chromium', 'pss', 0).padStart(9)}`);
      }
    } finally {
      inspector.child.kill('SIGKILL');
    }
  }
  console.log('\nmedians              shown (ms)            longest wait (ms)     engine PSS (MiB)');
  console.log('                        viewer   chromium     viewer   chromium    viewer  chromium');
  for (const line of table) console.log(line);
  console.log('goals: 1 MB shown < 1000 ms; the window answers within 100 ms throughout');
});
