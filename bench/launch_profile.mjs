#!/usr/bin/env node
// Where the front-end's start goes inside WebKit, which the launch
// benchmark's trace (bench/launch_trace.c) cannot see: it only knows when
// the viewer served a file. The folder is served over loopback HTTP (the
// window opens it through VARNEL_INSPECTOR_FRONTEND), so that the page's own
// resource timing is filled in, and every script gets a new trailing comment
// on every load, so that JavaScriptCore has never seen the text it parses
// (its code cache is keyed by the text).
//
//   node bench/launch_profile.mjs [--viewer PATH] [--frontend FOLDER] [--viewer-env NAME=VALUE]...
//
// Prints, for the first launch, when the page asked for its main files (ms
// from its navigation), then reloads the page under the engine's sampling
// profiler (its remote inspector, WEBKIT_INSPECTOR_HTTP_SERVER) and prints
// the functions the samples were in, by self and by inclusive count, and the
// call tree. A reload starts in a warm web process: what it shows is the
// page's own work, not the process's start.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  atEnd, cleanUp, sleep, startInspector, startViewer, startXvfb, tempHome, until, viewerEnv,
} from '../inspector/tests/gui_harness.mjs';
import { freePort, webkitPage } from '../inspector/tests/gui_page_cdp.mjs';
import { commandLine } from './programs.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const { opt, viewer: VIEWER, viewerEnv: VIEWER_ENV } = commandLine(ROOT);
const FOLDER = opt('--frontend', join(ROOT, 'build/default/upstream_frontend/front_end'));
const TYPES = { js: 'text/javascript', css: 'text/css', html: 'text/html', json: 'application/json', svg: 'image/svg+xml' };

let generation = 0;
async function serveFresh(folder) {
  const server = createServer((req, res) => {
    const file = join(folder, normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)));
    if (!file.startsWith(folder) || !existsSync(file) || !statSync(file).isFile()) { res.writeHead(404).end(); return; }
    let body = readFileSync(file);
    if (file.endsWith('.js')) body = Buffer.concat([body, Buffer.from(`\n//${generation}\n`)]);
    res.writeHead(200, { 'content-type': TYPES[extname(file).slice(1)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
    res.end(body);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  atEnd(() => { server.closeAllConnections(); server.close(); });
  return server.address().port;
}

const TIMING = `JSON.stringify({
  nav: performance.getEntriesByType('navigation')[0].toJSON(),
  paint: performance.getEntriesByType('paint').map((e) => [e.name, e.startTime]),
  res: performance.getEntriesByType('resource').map((e) => [new URL(e.name).pathname, e.startTime, e.decodedBodySize]),
})`;

function printTiming({ nav, paint, res }) {
  const ms = (x) => String(Math.round(x)).padStart(5);
  console.log(`${ms(nav.domContentLoadedEventStart)}  DOMContentLoaded (the entry's module graph has run)`);
  for (const [name, at] of paint) console.log(`${ms(at)}  ${name}`);
  const big = res.filter(([path, , size]) => size > 300000 || !/\/chunks\/|^\/Images\//.test(path));
  for (const [path, at, size] of big) console.log(`${ms(at)}  asked for ${path} (${Math.round(size / 1024)} KiB)`);
}

function frameName(f) {
  const where = f.url ? `${f.url.replace(/^.*\/entrypoints\/chunks\//, '').replace(/^https?:\/\/[^/]+\//, '')}:${f.line}` : '(engine)';
  return `${f.name || '(anonymous)'} ${where}`;
}

// The profiler's stacks by self and inclusive count, and as a tree of the
// frames with at least `min` samples (the engine's promise machinery left out).
function printProfile(traces, min = 10) {
  const self = new Map();
  const inclusive = new Map();
  const root = { n: 0, kids: new Map() };
  const plumbing = new Set(['promiseReactionJob', 'asyncFunctionResume', 'promiseReactionJobWithoutPromise']);
  for (const { stackFrames: frames = [] } of traces) {
    if (frames.length) self.set(frameName(frames[0]), (self.get(frameName(frames[0])) ?? 0) + 1);
    for (const name of new Set(frames.map(frameName))) inclusive.set(name, (inclusive.get(name) ?? 0) + 1);
    let node = root;
    for (const f of [...frames].reverse().filter((f) => !plumbing.has(f.name))) {
      const name = frameName(f);
      if (!node.kids.has(name)) node.kids.set(name, { n: 0, kids: new Map() });
      node = node.kids.get(name);
      node.n += 1;
    }
  }
  const top = (map, n) => [...map].sort((a, b) => b[1] - a[1]).slice(0, n);
  console.log(`\n${traces.length} samples (1 ms apart); by self count:`);
  for (const [name, n] of top(self, 20)) console.log(`${String(n).padStart(6)}  ${name}`);
  console.log('\nby inclusive count:');
  for (const [name, n] of top(inclusive, 25)) console.log(`${String(n).padStart(6)}  ${name}`);
  console.log(`\ncall tree (frames with ${min} samples or more):`);
  const show = (node, depth) => {
    for (const [name, kid] of [...node.kids].sort((a, b) => b[1].n - a[1].n)) {
      if (kid.n < min || depth > 14) continue;
      console.log(`${String(kid.n).padStart(6)}  ${'  '.repeat(depth)}${name}`);
      show(kid, depth + 1);
    }
  };
  show(root, 0);
}

try {
  if (!VIEWER || !existsSync(VIEWER)) throw new Error('no viewer binary: build it or pass --viewer');
  const { display } = await startXvfb();
  const port = await serveFresh(FOLDER);
  const enginePort = await freePort();
  const node = await startInspector("require('inspector').waitForDebugger(); console.log('released'); setInterval(() => {}, 1 << 30)");
  const { env: homeEnv } = tempHome();
  const origin = `http://127.0.0.1:${port}`;
  const t0 = Date.now();
  startViewer([node.address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`,
    VARNEL_INSPECTOR_FRONTEND: `${origin}/js_app.html?ws={ws}&experiments=true&v8only=true`, ...VIEWER_ENV,
  }), VIEWER);
  await until('the script to be released', () => node.released(), 60000, 5);
  console.log(`viewer: ${VIEWER}\nfolder: ${FOLDER}\n\nfirst launch: released ${Date.now() - t0} ms after the start; the page's own timing:`);
  const page = await webkitPage(enginePort, `${origin}/js_app.html`);
  await sleep(300);
  printTiming(JSON.parse(await page.evaluate(TIMING, 10000)));

  await sleep(1000);
  generation += 1;
  await page.call('ScriptProfiler.startTracking', { includeSamples: true });
  const attached = node.attached();
  const t1 = Date.now();
  page.call('Page.reload', {}).catch(() => { /* the answer may not outlive the document */ });
  await until('the reloaded page to connect', () => node.attached() > attached, 30000, 5);
  console.log(`\nreload: connected again ${Date.now() - t1} ms after the reload`);
  await sleep(300);
  await page.call('ScriptProfiler.stopTracking', {});
  await until('the samples', () => page.events.some((e) => e.method === 'ScriptProfiler.trackingComplete'), 10000, 50);
  printProfile(page.events.find((e) => e.method === 'ScriptProfiler.trackingComplete').params.samples?.stackTraces ?? []);
} finally {
  await cleanUp();
}
