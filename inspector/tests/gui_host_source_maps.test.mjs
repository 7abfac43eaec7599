// Source maps of scripts loaded from disk, as a TypeScript user has them.
//
// Part 1, the user's way: node runs four hand-compiled scripts whose maps
// are an external file with sourcesContent, an external file without it (the
// .ts file is read from disk), an inline data: URL with sourcesContent and
// one without (tsc --inlineSourceMap alone). For each, the test
// opens "<name>.ts:5" with Ctrl+P, sets a breakpoint with Ctrl+B and waits:
// the script must stop between the lines around line 5 of the .ts source
// (it printed "before" and not "after"), and go on after F8.
//
// Part 2, through the page's host channel, what the host hands out and what
// it refuses: a map and the sources it names, from disk and over http
// (without CORS headers), a file an inline map names relative to its script,
// but not a document that is not a map, a folder, a device, a pipe, a file
// over the size bound, a source no map names, a local file an http map
// names, or a file: URL on another host.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, readFileSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  atEnd, cleanUp, endWithin, findWindows, pressKeys, requestClose, screenshot, sleep, startViewer, startXvfb,
  tempHome, until, viewerEnv,
} from './gui_harness.mjs';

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

const EDITOR_TEXT_X = 420;
const lineY = (line) => 65 + (line - 1) * 13;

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
  const viewer = startViewer([address], viewerEnv({ DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8' }));
  await until('the front-end to release the script', () => out.includes('released'), 60000);
  const [id] = findWindows(display);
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
      // line's text puts the keys in the editor (window at the screen's
      // origin; lines 13 px apart from 13 px below the tab strip).
      xdo(display, ['mousemove', String(EDITOR_TEXT_X), String(lineY(5)), 'click', '1']);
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

  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
}

// --- Part 2: the host channel's rules ---------------------------------------

const PROBE_PAGE = `<!doctype html><meta charset="utf-8"><title>loads</title><script>
(async () => {
  const cases = await (await fetch('/cases')).json();
  const results = {};
  for (const [label, url, kind = 'load'] of cases) {
    try {
      const text = await window.webkit.messageHandlers.varnelHost.postMessage({ kind, url });
      results[label] = 'ok ' + (text ?? '').length;
    } catch (e) {
      results[label] = 'refused: ' + (e?.message ?? e);
    }
  }
  await fetch('/results', { method: 'POST', body: JSON.stringify(results) });
})();
</script>`;

async function probeHostRules(display, homeEnv, dir) {
  const url = (p) => pathToFileURL(join(dir, p)).href;
  const rules = join(dir, 'rules');
  mkdirSync(rules);
  writeFileSync(join(rules, 'lib.js.map'), JSON.stringify({
    version: 3, sources: ['src/a.ts', '../rules/src/b.ts', 'gone.ts'], sourceRoot: '', mappings: 'AAAA',
  }));
  mkdirSync(join(rules, 'src'));
  writeFileSync(join(rules, 'src/a.ts'), 'export const a = 1;\n');
  writeFileSync(join(rules, 'src/b.ts'), 'export const b = 2;\n');
  writeFileSync(join(rules, 'src/c.ts'), 'export const c = 3;\n');
  writeFileSync(join(rules, 'src/d.ts'), 'export const d = 4;\n');
  writeFileSync(join(rules, 'src/e.ts'), 'export const e = 5;\n');
  writeFileSync(join(rules, 'remote.js.map'), JSON.stringify({
    version: 3, sources: [url('rules/src/d.ts')], mappings: 'AAAA',
  }));
  // A name written with a JSON escape, as some tools write non-ASCII names.
  writeFileSync(join(rules, 'src/caf\u00e9.ts'), 'export const caf\u00e9 = 6;\n');
  writeFileSync(join(rules, 'escaped.js.map'), '{"version": 3, "sources": ["src/caf\\u00e9.ts"], "mappings": ""}');
  const inlineMap = Buffer.from(JSON.stringify({ version: 3, sources: ['../src/e.ts'], mappings: 'AAAA' }));
  writeFileSync(join(rules, 'notes.txt'), 'not a map\n');
  writeFileSync(join(rules, 'other.json'), JSON.stringify({ version: 3, sources: ['x.ts'] }));
  writeFileSync(join(rules, 'huge.js.map'), '');
  truncateSync(join(rules, 'huge.js.map'), 65 * 1024 * 1024);  // sparse: no real space used
  execFileSync('mkfifo', [join(rules, 'pipe.map')]);
  symlinkSync(join(rules, 'lib.js.map'), join(rules, 'link.map'));
  const cases = [
    ['map', url('rules/lib.js.map')],
    ['named source', url('rules/src/a.ts')],
    ['named through ..', url('rules/src/b.ts')],
    ['unnamed source', url('rules/src/c.ts')],
    ['not a map', url('rules/notes.txt')],
    ['json but not a map', url('rules/other.json')],
    ['folder', url('rules/src')],
    ['device', 'file:///dev/zero'],
    ['pipe', url('rules/pipe.map')],
    ['over the bound', url('rules/huge.js.map')],
    ['missing', url('rules/gone.ts')],
    ['symlink to a map', url('rules/link.map')],
    ['another host', 'file://example.com/etc/passwd'],
    ['map with an escaped name', url('rules/escaped.js.map')],
    ['source named with an escape', url('rules/src/caf\u00e9.ts')],
    ['inline map', `data:application/json;base64,${inlineMap.toString('base64')}`, 'inline-map'],
    ['source an inline map names', url('rules/src/e.ts')],
    ['other scheme', 'ftp://127.0.0.1/x.map'],
  ];

  let results;
  const server = createServer(async (req, res) => {
    if (req.url.startsWith('/page.html')) {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(PROBE_PAGE);
    } else if (req.url === '/cases') {
      const web = `http://127.0.0.1:${server.address().port}/maps`;
      res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify([...cases,
        ['http map', `${web}/lib.js.map`],
        ['http named source', `${web}/src/a.ts`],
        ['http not a map', `${web}/notes.txt`],
        ['http missing', `${web}/none.map`],
        ['http map naming a file', `${web}/remote.js.map`],
        ['file an http map names', url('rules/src/d.ts')],
      ]));
    } else if (req.url.startsWith('/maps/') && !req.url.includes('none')) {
      // No CORS headers, as a plain file server sends none.
      res.writeHead(200).end(readFileSync(join(rules, req.url.slice('/maps/'.length))));
    } else if (req.url === '/results') {
      let body = '';
      for await (const chunk of req) body += chunk;
      results = JSON.parse(body);
      res.writeHead(204).end();
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  atEnd(() => { server.closeAllConnections(); server.close(); });

  // Any live inspector will do: the page only needs to be shown.
  const node = spawn(process.execPath, ['--inspect=127.0.0.1:0', '-e', 'setInterval(() => {}, 1000)'],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  atEnd(() => { if (node.exitCode === null) node.kill('SIGKILL'); });
  const address = await new Promise((resolve) => {
    let err = '';
    node.stderr.on('data', (d) => { err += d; const m = /ws:\/\/([^/\s]+)\//.exec(err); if (m) resolve(m[1]); });
  });
  const viewer = startViewer([address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8',
    VARNEL_INSPECTOR_FRONTEND: `http://127.0.0.1:${server.address().port}/page.html?ws={ws}`,
  }));
  await until('the probe page to report', () => results, 60000);
  const verdict = Object.fromEntries(Object.entries(results).map(([k, v]) => [k, v.startsWith('ok') ? 'ok' : 'refused']));
  assert.deepEqual(verdict, {
    'map': 'ok',
    'named source': 'ok',
    'named through ..': 'ok',
    'unnamed source': 'refused',
    'not a map': 'refused',
    'json but not a map': 'refused',
    'folder': 'refused',
    'device': 'refused',
    'pipe': 'refused',
    'over the bound': 'refused',
    'missing': 'refused',
    'symlink to a map': 'ok',
    'another host': 'refused',
    'other scheme': 'refused',
    'http map': 'ok',
    'http named source': 'ok',
    'http not a map': 'refused',
    'http missing': 'refused',
    'map with an escaped name': 'ok',
    'source named with an escape': 'ok',
    'inline map': 'ok',
    'source an inline map names': 'ok',
    'http map naming a file': 'ok',
    'file an http map names': 'refused',
  }, JSON.stringify(results, null, 1));
  assert.equal(results['named source'], 'ok 20');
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
  const results = await probeHostRules(display, tempHome().env, dir);
  await stepThroughForms(display, tempHome().env, dir, forms);
  console.log(`ok: breakpoints in ${forms.map((f) => f + '.ts').join(', ')} hit; host refusals: ` +
    Object.entries(results).filter(([, v]) => !v.startsWith('ok')).map(([k, v]) => `${k} (${v.slice(9)})`).join('; '));
} finally {
  await cleanUp();
}
