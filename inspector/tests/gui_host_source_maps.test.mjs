// Source maps of scripts loaded from disk, as a TypeScript user has them.
//
// First, the user's way: node runs four hand-compiled scripts whose maps
// are an external file with sourcesContent, an external file without it (the
// .ts file is read from disk), an inline data: URL with sourcesContent and
// one without (tsc --inlineSourceMap alone). For each, the test
// opens "<name>.ts:5" with Ctrl+P, sets a breakpoint with Ctrl+B and waits:
// the script must stop between the lines around line 5 of the .ts source
// (it printed "before" and not "after"), and go on after F8.
//
// Then, through the front-end's own calls, what the host hands out and what
// it refuses: a map and the sources it names, from disk and over http
// (without CORS headers), a file an inline map names relative to its script,
// but not a document that is not a map, a folder, a device, a pipe, a file
// over the size bound, a source no map names or only a declared map names,
// a local file an http map names, a file: URL on another host, a redirect to
// a file, an http body over the bound or past the deadline. Once more with
// the inspector reached on a non-loopback address, as if on another machine:
// no local file at all.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, readFileSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { networkInterfaces } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  atEnd, cleanUp, endWithin, findWindows, pressKeys, requestClose, screenshot, sleep, startViewer, startXvfb,
  tempHome, until, viewerEnv,
} from './gui_harness.mjs';
import { clickElement, freePort, webkitPage } from './gui_page_cdp.mjs';

// --- The fixture: app sources and their hand-compiled output ----------------

const tsSource = (name) => `interface Tick { n: number }

export function tick(t: Tick): number {
  console.log(\`before ${name} \${t.n}\`);
  const doubled: number = t.n * 2;
  console.log(\`after ${name} \${doubled}\`);
  return doubled;
}
`;

// What tsc emits for it (CommonJS): three lines of preamble, the interface
// gone, so .ts line L is .js line L + 1 from the function on.
const jsBody = (name) => `"use strict";
Object.defineProperty(exports, "__esModule", { value: true });
exports.tick = tick;
function tick(t) {
    console.log(\`before ${name} \${t.n}\`);
    const doubled = t.n * 2;
    console.log(\`after ${name} \${doubled}\`);
    return doubled;
}
`;

const B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
function vlq(value) {
  let v = value < 0 ? ((-value) << 1) | 1 : value << 1;
  let out = '';
  do {
    let digit = v & 31;
    v >>>= 5;
    if (v > 0) digit |= 32;
    out += B64[digit];
  } while (v > 0);
  return out;
}

// .js lines 4..9 (1-based) map to .ts lines 3..8, each from its first
// non-blank column; the preamble maps to nothing.
function mappings() {
  const js = jsBody('x').split('\n');
  const ts = tsSource('x').split('\n');
  const lines = [];
  let prevTsLine = 0;
  let prevTsCol = 0;
  for (let i = 0; i < js.length; ++i) {
    if (i < 3 || js[i] === '') { lines.push(''); continue; }
    const tsLine = i - 1;
    const jsCol = js[i].search(/\S/);
    const tsCol = ts[tsLine].search(/\S/);
    lines.push(vlq(jsCol) + vlq(0) + vlq(tsLine - prevTsLine) + vlq(tsCol - prevTsCol));
    prevTsLine = tsLine;
    prevTsCol = tsCol;
  }
  return lines.join(';');
}

function sourceMap(name, withContent) {
  const map = { version: 3, file: `${name}.js`, sourceRoot: '', sources: [`${name}.ts`], names: [], mappings: mappings() };
  if (withContent) map.sourcesContent = [tsSource(name)];
  return JSON.stringify(map);
}

function writeFixture(dir) {
  const forms = {
    withcontent: `//# sourceMappingURL=withcontent.js.map`,
    ondisk: `//# sourceMappingURL=ondisk.js.map`,
    inline: `//# sourceMappingURL=data:application/json;charset=utf-8;base64,${Buffer.from(sourceMap('inline', true)).toString('base64')}`,
    inlineondisk: `//# sourceMappingURL=data:application/json;charset=utf-8;base64,${Buffer.from(sourceMap('inlineondisk', false)).toString('base64')}`,
  };
  for (const [name, comment] of Object.entries(forms)) {
    writeFileSync(join(dir, `${name}.js`), jsBody(name) + comment + '\n');
    writeFileSync(join(dir, `${name}.ts`), tsSource(name));
  }
  writeFileSync(join(dir, 'withcontent.js.map'), sourceMap('withcontent', true));
  writeFileSync(join(dir, 'ondisk.js.map'), sourceMap('ondisk', false));
  return Object.keys(forms);
}

// node runs one script's tick at a time, every 300 ms; a line on its
// standard input moves on to the next script. The next tick is set only once
// a tick has returned, so nothing overdue runs the moment a pause ends.
const RUNNER = `
const names = JSON.parse(process.argv[1]);
const mods = names.map((n) => require(require('path').join(process.argv[2], n + '.js')));
require('inspector').waitForDebugger();
console.log('released');
let current = 0, n = 0;
process.stdin.on('data', () => { current++; });
(function loop() { if (mods[current]) mods[current].tick({ n: ++n }); setTimeout(loop, 300); })();
`;

function xdo(display, args) {
  execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, timeout: 15000 });
}

async function stepThroughForms(display, homeEnv, dir, forms) {
  const node = spawn(process.execPath, ['--inspect=127.0.0.1:0', '-e', RUNNER, JSON.stringify(forms), dir],
    { stdio: ['pipe', 'pipe', 'pipe'] });
  atEnd(() => { if (node.exitCode === null) node.kill('SIGKILL'); });
  let out = '';
  let err = '';
  node.stdout.on('data', (d) => { out += d; });
  const address = await new Promise((resolve, reject) => {
    node.stderr.on('data', (d) => {
      err += d;
      const m = /Debugger listening on ws:\/\/([^/\s]+)\//.exec(err);
      if (m) resolve(m[1]);
    });
    node.once('exit', () => reject(new Error(`node ended early: ${err}`)));
  });
  const enginePort = await freePort();
  const viewer = startViewer([address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`,
  }));
  await until('the front-end to release the script', () => out.includes('released'), 60000);
  const [id] = findWindows(display);
  const page = await webkitPage(enginePort);
  await sleep(1500);  // the console settles; the maps are loaded meanwhile

  for (const name of forms) {
    // Paused on line 5: "before" printed, "after" not, and it stays so.
    const before = new RegExp(`before ${name} (\\d+)\\n$`);
    const pausedAt = async () => {
      const m = before.exec(out);
      if (!m) return null;
      const seen = out.length;
      await sleep(1500);
      return out.length === seen ? m[1] : null;
    };
    // The script ticks every 300 ms, so a breakpoint that took stops it at
    // once; one that did not (keys typed before the page was ready, on a
    // slow machine) is set again, once.
    let paused = null;
    for (let attempt = 0; attempt < 2 && !paused; ++attempt) {
      pressKeys(display, id, ['ctrl+p']);
      await sleep(1000);
      xdo(display, ['type', '--delay', '30', `${name}.ts:5`]);
      await sleep(1000);
      pressKeys(display, id, ['Return']);
      await sleep(1000);
      // The file opens at line 5 with the navigator focused: a click on that
      // line's text puts the keys in the editor. Line 5 of the .ts source is
      // the only line with that text (the .js one has no type).
      await clickElement(page, display, id, '.cm-line', { text: 'const doubled: number', dx: 40 }).catch(() => {});
      await sleep(300);
      pressKeys(display, id, ['ctrl+b']);
      paused = await until(`a pause in ${name}.ts`, pausedAt, 15000, 200).catch(() => null);
    }
    if (!paused) {
      screenshot(display, `gui_host_source_maps_${name}.png`);
      assert.fail(`no pause in ${name}.ts at line 5 (screenshot kept); node printed:\n${out.slice(-300)}`);
    }
    screenshot(display, `gui_host_source_maps_${name}.png`);
    node.stdin.write('next\n');
    pressKeys(display, id, ['F8']);
    await until(`${name} to go on after F8`, () => out.includes(`after ${name} ${paused * 2}\n`), 10000)
      .catch(() => assert.fail(`${name} did not go on after F8:\n${out.slice(-300)}`));
  }

  page.close();
  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
}

// --- The host's rules, through the front-end's own calls --------------------

// A page named by VARNEL_INSPECTOR_FRONTEND stands in for the front-end: it
// makes the host object the front-end makes, and loads as the front-end
// does (its host's loadNetworkResource; fetch() for a data: map, or an XHR
// as React Native's build of it does). One case
// posts to the channel itself, as any script could, declaring a map.
const PROBE_PAGE = `<!doctype html><meta charset="utf-8"><title>loads</title><script>
globalThis.InspectorFrontendHost = {
  loadNetworkResource(url, headers, id, callback) { callback({ statusCode: 404, messageOverride: 'not for the host' }); },
};
const streams = new Map();
globalThis.InspectorFrontendAPI = { streamWrite(id, chunk) { streams.set(id, (streams.get(id) ?? '') + chunk); } };
let nextStream = 1;
const ways = {
  host: (url) => new Promise((resolve, reject) => {
    const id = nextStream++;
    InspectorFrontendHost.loadNetworkResource(url, '', id,
      (r) => (r.statusCode === 200 ? resolve(streams.get(id) ?? '') : reject(new Error(r.messageOverride))));
  }),
  fetch: async (url) => {
    const response = await fetch(url);
    if (!response.ok) throw new Error('status ' + response.status);
    return response.text();
  },
  xhr: (url) => new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', url, true);
    xhr.onreadystatechange = () => {
      if (xhr.readyState === 4) (xhr.status === 200 ? resolve(xhr.responseText) : reject(new Error('status ' + xhr.status)));
    };
    xhr.send(null);
  }),
  declare: (url) => window.webkit.messageHandlers.varnelHost.postMessage({ kind: 'inline-map', url }),
};
(async () => {
  const cases = await (await fetch('/cases')).json();
  const results = {};
  const run = async ([label, url, way]) => {
    try {
      results[label] = 'ok ' + String(await ways[way](url) ?? '').length;
    } catch (e) {
      results[label] = 'refused: ' + (e?.message ?? e);
    }
  };
  // The slow case runs beside the others.
  const slow = Promise.all(cases.filter((c) => c[2] === 'slow').map(([label, url]) => run([label, url, 'host'])));
  for (const c of cases.filter((c) => c[2] !== 'slow')) await run(c);
  await slow;
  await fetch('/results', { method: 'POST', body: JSON.stringify(results) });
})();
</script>`;

// Each case: label, URL (or a function of the http base), the way it is
// asked, and the verdict for an inspector on this machine and for one on
// another machine.
function hostCases(dir) {
  const url = (p) => pathToFileURL(join(dir, p)).href;
  const inline = (map) => `data:application/json;base64,${Buffer.from(JSON.stringify(map)).toString('base64')}`;
  return [
    ['map', url('rules/lib.js.map'), 'host', 'ok', 'refused'],
    ['named source', url('rules/src/a.ts'), 'host', 'ok', 'refused'],
    ['named through ..', url('rules/src/b.ts'), 'host', 'ok', 'refused'],
    ['unnamed source', url('rules/src/c.ts'), 'host', 'refused', 'refused'],
    ['not a map', url('rules/notes.txt'), 'host', 'refused', 'refused'],
    ['json but not a map', url('rules/other.json'), 'host', 'refused', 'refused'],
    ['folder', url('rules/src'), 'host', 'refused', 'refused'],
    ['device', 'file:///dev/zero', 'host', 'refused', 'refused'],
    ['pipe', url('rules/pipe.map'), 'host', 'refused', 'refused'],
    ['over the bound', url('rules/huge.js.map'), 'host', 'refused', 'refused'],
    ['missing', url('rules/gone.ts'), 'host', 'refused', 'refused'],
    ['symlink to a map', url('rules/link.map'), 'host', 'ok', 'refused'],
    ['another host', 'file://example.com/etc/passwd', 'host', 'refused', 'refused'],
    ['map with an escaped name', url('rules/escaped.js.map'), 'host', 'ok', 'refused'],
    ['source named with an escape', url('rules/src/caf\u00e9.ts'), 'host', 'ok', 'refused'],
    ['a declared map', inline({ version: 3, sources: ['../src/f.ts'], mappings: 'AAAA' }), 'declare', 'refused', 'refused'],
    ['source only a declaration names', url('rules/src/f.ts'), 'host', 'refused', 'refused'],
    ['inline map', inline({ version: 3, sources: ['../src/e.ts'], mappings: 'AAAA' }), 'fetch', 'ok', 'ok'],
    ['source an inline map names', url('rules/src/e.ts'), 'host', 'ok', 'refused'],
    ['inline map by XHR', inline({ version: 3, sources: ['../src/g.ts'], mappings: 'AAAA' }), 'xhr', 'ok', 'ok'],
    ['source an inline map by XHR names', url('rules/src/g.ts'), 'host', 'ok', 'refused'],
    ['inline data that is not a map', `data:application/json;base64,${Buffer.from('{"a":1}').toString('base64')}`,
      'fetch', 'refused', 'refused'],
    ['other scheme', 'ftp://127.0.0.1/x.map', 'host', 'refused', 'refused'],
    ['http map', (web) => `${web}/maps/lib.js.map`, 'host', 'ok', 'ok'],
    ['http named source', (web) => `${web}/maps/src/a.ts`, 'host', 'ok', 'ok'],
    ['http not a map', (web) => `${web}/maps/notes.txt`, 'host', 'refused', 'refused'],
    ['http missing', (web) => `${web}/maps/none.map`, 'host', 'refused', 'refused'],
    ['http map naming a file', (web) => `${web}/maps/remote.js.map`, 'host', 'ok', 'ok'],
    ['file an http map names', url('rules/src/d.ts'), 'host', 'refused', 'refused'],
    ['http redirect to a map', (web) => `${web}/redirect/map`, 'host', 'ok', 'ok'],
    ['http redirect to a file', (web) => `${web}/redirect/file`, 'host', 'refused', 'refused'],
    ['http named source redirected elsewhere', (web) => `${web}/maps/gone.ts`, 'host', 'refused', 'refused'],
    ['http over the bound', (web) => `${web}/big.map`, 'host', 'refused', 'refused'],
    ['http past the deadline', (web) => `${web}/trickle.map`, 'slow', 'refused', 'refused'],
  ];
}

function writeRules(dir) {
  const url = (p) => pathToFileURL(join(dir, p)).href;
  const rules = join(dir, 'rules');
  mkdirSync(rules);
  writeFileSync(join(rules, 'lib.js.map'), JSON.stringify({
    version: 3, sources: ['src/a.ts', '../rules/src/b.ts', 'gone.ts'], sourceRoot: '', mappings: 'AAAA',
  }));
  mkdirSync(join(rules, 'src'));
  for (const name of ['a', 'b', 'c', 'd', 'e', 'f', 'g']) writeFileSync(join(rules, `src/${name}.ts`), `export const ${name} = 1;\n`);
  writeFileSync(join(rules, 'remote.js.map'), JSON.stringify({
    version: 3, sources: [url('rules/src/d.ts')], mappings: 'AAAA',
  }));
  // A name written with a JSON escape, as some tools write non-ASCII names.
  writeFileSync(join(rules, 'src/caf\u00e9.ts'), 'export const caf\u00e9 = 6;\n');
  writeFileSync(join(rules, 'escaped.js.map'), '{"version": 3, "sources": ["src/caf\\u00e9.ts"], "mappings": ""}');
  writeFileSync(join(rules, 'notes.txt'), 'not a map\n');
  writeFileSync(join(rules, 'other.json'), JSON.stringify({ version: 3, sources: ['x.ts'] }));
  writeFileSync(join(rules, 'huge.js.map'), '');
  truncateSync(join(rules, 'huge.js.map'), 65 * 1024 * 1024);  // sparse: no real space used
  execFileSync('mkfifo', [join(rules, 'pipe.map')]);
  symlinkSync(join(rules, 'lib.js.map'), join(rules, 'link.map'));
  return rules;
}

// The http side: the maps folder without CORS headers, as a plain file
// server sends them, redirects, a body over the bound and one that never
// ends in time.
function startRulesServer(rules, probeCases, onResults) {
  const server = createServer(async (req, res) => {
    const web = `http://127.0.0.1:${server.address().port}`;
    if (req.url.startsWith('/page.html')) {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(PROBE_PAGE);
    } else if (req.url === '/cases') {
      const cases = probeCases.map(([label, url, way]) => [label, typeof url === 'function' ? url(web) : url, way]);
      res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(cases));
    } else if (req.url === '/redirect/map') {
      res.writeHead(302, { location: '/maps/lib.js.map' }).end();
    } else if (req.url === '/redirect/file') {
      res.writeHead(302, { location: pathToFileURL(join(rules, 'lib.js.map')).href }).end();
    } else if (req.url === '/maps/gone.ts') {
      res.writeHead(302, { location: '/maps/notes.txt' }).end();
    } else if (req.url === '/big.map') {
      res.writeHead(200);
      const chunk = Buffer.alloc(1 << 20, 0x20);
      for (let i = 0; i < 65 && !res.destroyed; ++i) await new Promise((r) => res.write(chunk, r));
      res.end();
    } else if (req.url === '/trickle.map') {
      res.writeHead(200);
      const timer = setInterval(() => res.write(' '), 1000);
      res.on('close', () => clearInterval(timer));
      setTimeout(() => { clearInterval(timer); res.end(); }, 75000);
    } else if (req.url.startsWith('/maps/') && !req.url.includes('none')) {
      res.writeHead(200).end(readFileSync(join(rules, decodeURIComponent(req.url.slice('/maps/'.length)))));
    } else if (req.url === '/results') {
      let body = '';
      for await (const chunk of req) body += chunk;
      onResults(JSON.parse(body));
      res.writeHead(204).end();
    } else {
      res.writeHead(404).end();
    }
  });
  atEnd(() => { server.closeAllConnections(); server.close(); });
  return new Promise((r) => server.listen(0, '127.0.0.1', () => r(server)));
}

// A non-loopback address of this machine, where an inspector listening on
// all interfaces is reached as if from another machine.
function outsideAddress() {
  for (const list of Object.values(networkInterfaces()))
    for (const a of list ?? []) if (a.family === 'IPv4' && !a.internal) return a.address;
  return null;
}

// One viewer run on the probe page; `host` is the address the viewer is
// given for node's inspector, which listens on `listen`.
async function probeHostRules(display, homeEnv, dir, rules, { remote }) {
  // The slow case once is enough.
  const cases = hostCases(dir).filter((c) => !(remote && c[2] === 'slow'));
  let results;
  const server = await startRulesServer(rules, cases, (r) => { results = r; });
  const node = spawn(process.execPath, [`--inspect=${remote ? '0.0.0.0' : '127.0.0.1'}:0`, '-e', 'setInterval(() => {}, 1000)'],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  atEnd(() => { if (node.exitCode === null) node.kill('SIGKILL'); });
  const port = await new Promise((resolve) => {
    let err = '';
    node.stderr.on('data', (d) => { err += d; const m = /ws:\/\/[^/\s]+:(\d+)\//.exec(err); if (m) resolve(m[1]); });
  });
  const address = `${remote ? outsideAddress() : '127.0.0.1'}:${port}`;
  const viewer = startViewer([address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8',
    VARNEL_INSPECTOR_FRONTEND: `http://127.0.0.1:${server.address().port}/page.html?ws={ws}`,
  }));
  // The slow case alone takes the minute of the deadline; the rest is margin for a busy machine.
  await until('the probe page to report', () => results, 160000);
  const verdict = Object.fromEntries(Object.entries(results).map(([k, v]) => [k, v.startsWith('ok') ? 'ok' : 'refused']));
  assert.deepEqual(verdict, Object.fromEntries(cases.map((c) => [c[0], remote ? c[4] : c[3]])),
    `${remote ? 'inspector on another machine' : 'inspector on this machine'}: ${JSON.stringify(results, null, 1)}`);
  if (!remote) assert.equal(results['named source'], 'ok 20');
  if (remote) assert.match(results.map, /not read for an inspector on another machine/);
  assert.match(results['http over the bound'], /larger than 64 MiB/);
  if (!remote) assert.match(results['http past the deadline'], /no complete answer within 60 s/);
  assert.match(results['http redirect to a file'], /redirects to a URL that is not http\(s\)/);
  const [id] = findWindows(display);
  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  return results;
}

try {
  const { display } = await startXvfb();
  // A fresh home (engine profile) for each viewer run: in the sanitized
  // build, LeakSanitizer fails at the exit of a second run on one profile.
  const dir = join(tempHome().home, 'app');
  mkdirSync(dir);
  const forms = writeFixture(dir);
  const rules = writeRules(dir);
  const results = await probeHostRules(display, tempHome().env, dir, rules, { remote: false });
  if (outsideAddress()) await probeHostRules(display, tempHome().env, dir, rules, { remote: true });
  else console.log('note: no non-loopback address here; the remote-inspector rules were not tried');
  await stepThroughForms(display, tempHome().env, dir, forms);
  console.log(`ok: breakpoints in ${forms.map((f) => f + '.ts').join(', ')} hit; host refusals: ` +
    Object.entries(results).filter(([, v]) => !v.startsWith('ok')).map(([k, v]) => `${k} (${v.slice(9)})`).join('; '));
} finally {
  await cleanUp();
}
