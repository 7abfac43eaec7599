// Opens a built upstream front-end where it will have to run, to see how far
// it gets there before anyone relies on it: Debian's Chromium (headless) and,
// given the viewer, the window under Xvfb, each on a real `node --inspect`.
//
//   node try_in_browsers.mjs <folder> [--viewer <varnel_inspector>] [NAME=VALUE ...]
//
// NAME=VALUE pairs go to the viewer's environment
// (JSC_useExplicitResourceManagement=true, say). The folder is served on
// loopback by a small server that adds one classic script to each document,
// which reports the page's errors from its first module on. For each browser
// it prints whether the Console evaluated `1 + 2`, the page's errors, and the
// files asked for that the folder lacks. Everything stays on loopback and
// ends with the script. Exit status 0 when every browser tried evaluated it.
import {spawn} from 'node:child_process';
import {existsSync, mkdtempSync, readFileSync, rmSync, statSync} from 'node:fs';
import http from 'node:http';
import {tmpdir} from 'node:os';
import {extname, join, resolve} from 'node:path';

import {atEnd, cleanUp, startInspector, startViewer, startXvfb, until, viewerEnv} from '../../tests/gui_harness.mjs';
import {chromiumPage, freePort, webkitPage} from '../../tests/gui_page_cdp.mjs';

const TYPES = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
               '.svg': 'image/svg+xml', '.png': 'image/png', '.avif': 'image/avif', '.md': 'text/markdown'};

// Runs in the page before its modules: errors and rejections go back to the server.
const REPORTER = `(() => {
  const send = (kind, text) => navigator.sendBeacon('/__report', kind + ': ' + text);
  addEventListener('error', (e) => send('error', e.message + ' (' + e.filename + ':' + e.lineno + ')'), true);
  addEventListener('unhandledrejection', (e) => send('rejection', String(e.reason) + ' ' + String(e.reason?.stack ?? '').split('\\n')[0]));
})();`;

// Page expressions. The Console lives in shadow trees, so elements are looked
// for in the document and every shadow root under it.
const DEEP = `((selector, under = document) => {
  const found = [];
  const walk = (root) => {
    found.push(...root.querySelectorAll(selector));
    for (const e of root.querySelectorAll('*')) if (e.shadowRoot) walk(e.shadowRoot);
  };
  walk(under);
  return found;
})`;
// The prompt's editor is a custom element of its own, in the prompt's box.
const PROMPT = `${DEEP}('.cm-content', ${DEEP}('.console-prompt-editor-container')[0] ?? document.createElement('div'))[0]`;
// Types 1 + 2 into the Console's prompt and presses Enter.
const EVALUATE_IN_CONSOLE = `new Promise((done) => {
  const prompt = ${PROMPT};
  prompt.focus();
  document.execCommand('insertText', false, '1 + 2');
  setTimeout(() => {
    prompt.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', code: 'Enter', keyCode: 13, bubbles: true, cancelable: true}));
    done(true);
  }, 300);
})`;
const RESULTS = `${DEEP}('.console-user-command-result').map((e) => e.innerText.trim())`;

function serve(folder) {
  const run = {reports: [], missing: []};
  const server = http.createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    if (path === '/__report') {
      let body = '';
      req.on('data', (d) => (body += d)).on('end', () => (run.reports.push(body), res.end()));
      return;
    }
    if (path === '/__reporter.js') {
      res.writeHead(200, {'content-type': 'text/javascript'}).end(REPORTER);
      return;
    }
    const file = resolve(folder, `.${path}`);
    if (!file.startsWith(folder) || !existsSync(file) || statSync(file).isDirectory()) {
      run.missing.push(path);
      res.writeHead(404).end();
      return;
    }
    let body = readFileSync(file);
    if (file.endsWith('.html')) {
      body = String(body).replace('<script type="module"', '<script src="./__reporter.js"></script>\n<script type="module"');
    }
    res.writeHead(200, {'content-type': TYPES[extname(file)] ?? 'application/octet-stream'}).end(body);
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => {
    atEnd(() => new Promise((r) => server.close(r)));
    run.origin = `http://127.0.0.1:${server.address().port}`;
    done(run);
  }));
}

async function consoleEvaluates(page) {
  await until('the Console prompt', () => page.evaluate(`!!${PROMPT}`, 5000), 30000, 250);
  await page.evaluate(EVALUATE_IN_CONSOLE, 5000);
  return until('the Console to answer', async () => (await page.evaluate(RESULTS, 5000)).includes('3'), 10000, 200)
      .then(() => true, () => false);
}

async function inChromium(served, target) {
  const port = await freePort();
  const home = mkdtempSync(join(tmpdir(), 'upstream-chromium-'));
  atEnd(() => rmSync(home, {recursive: true, force: true}));
  const child = spawn('chromium', [
    '--headless=new', '--no-sandbox', `--user-data-dir=${home}`, `--remote-debugging-port=${port}`,
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
    '--disable-gpu', '--no-default-browser-check', `${served.origin}/js_app.html?ws=${target}`,
  ], {stdio: 'ignore'});
  atEnd(() => child.kill('SIGKILL'));
  const page = await chromiumPage(port, 'js_app.html');
  atEnd(() => page.close());
  return consoleEvaluates(page);
}

async function inWindow(served, inspector, viewer, extraEnv) {
  const {display} = await startXvfb();
  const enginePort = await freePort();
  startViewer([inspector.address], viewerEnv({
    DISPLAY: display, LANG: 'C.UTF-8', ...extraEnv,
    VARNEL_INSPECTOR_FRONTEND: `${served.origin}/js_app.html?ws={ws}`,
    WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`,
  }), viewer);
  const page = await webkitPage(enginePort, `${served.origin}/js_app.html`);
  atEnd(() => page.close());
  return consoleEvaluates(page);
}

async function main() {
  const args = process.argv.slice(2);
  const at = args.indexOf('--viewer');
  const viewer = at >= 0 ? resolve(args.splice(at, 2)[1]) : undefined;
  const env = Object.fromEntries(args.filter((a) => a.includes('=')).map((a) => [a.slice(0, a.indexOf('=')), a.slice(a.indexOf('=') + 1)]));
  const folder = args.find((a) => !a.includes('='));
  if (!folder || !existsSync(join(folder, 'js_app.html'))) {
    console.error('usage: node try_in_browsers.mjs <folder with js_app.html> [--viewer <varnel_inspector>] [NAME=VALUE ...]');
    return 2;
  }
  const tries = [['Chromium', (served, node) => inChromium(served, `${node.address}/${node.id}`)]];
  if (viewer) {
    tries.push(['the window', (served, node) => inWindow(served, node, viewer, env)]);
  }
  let all = true;
  for (const [name, run] of tries) {
    const served = await serve(resolve(folder));
    const node = await startInspector('globalThis.answer = 42; setInterval(() => {}, 1000)');
    node.id = (await (await fetch(`http://${node.address}/json`)).json())[0].id;
    const evaluated = await run(served, node).catch((e) => (served.reports.push(`probe: ${e.message}`), false));
    all &&= evaluated;
    console.log(`${name}: the Console ${evaluated ? 'evaluated 1 + 2 to 3' : 'did not evaluate 1 + 2'}`);
    for (const line of [...new Set(served.reports)]) console.log(`  ${line}`);
    const missing = [...new Set(served.missing)].filter((p) => p !== '/favicon.ico');
    if (missing.length) console.log(`  not in the folder: ${missing.join(' ')}`);
    await cleanUp();
  }
  return all ? 0 : 1;
}

process.exitCode = await main().finally(cleanUp);
