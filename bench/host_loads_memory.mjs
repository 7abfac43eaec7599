// Memory of the viewer while the front-end asks for many large source maps
// at once: 50 loads of a 60 MiB map, all asked together, over http and
// from disk; then 50 inline (data:) maps of 10.7 MiB asked while four stuck
// loads hold every slot, so that they all wait. The page (named by
// VARNEL_INSPECTOR_FRONTEND, so that it is the front-end's own document)
// drops each answer once it has its length. Prints the viewer's own process
// (peak RSS from VmHWM, and RSS before and after) and the peak RSS of the
// whole process tree sampled every 50 ms.
//
// The bound: at most 4 loads run at once, each holding at most 64 MiB of
// text; the loads waiting for a slot hold at most 64 MiB in all (their URLs
// and about 1 KiB each), and a load beyond that is refused when it is asked
// for; a data: URL over 64 MiB decoded is refused when it is asked for; a
// load is given 60 s in all.
//   VARNEL_INSPECTOR_BIN=build/default/varnel_inspector GUI_WM_CLOSE_BIN=build/default/gui_wm_close \
//     node bench/host_loads_memory.mjs [loads] [MiB] [kinds, by default http,file,inline]
import { createServer } from 'node:http';
import { createServer as createTcpServer } from 'node:net';
import { createReadStream, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  cleanUp, endWithin, findWindows, processTree, requestClose, sleep, startInspector, startViewer, startXvfb,
  tempHome, until, viewerEnv,
} from '../inspector/tests/gui_harness.mjs';

const LOADS = Number(process.argv[2] ?? 50);
const MIB = Number(process.argv[3] ?? 60);
const KINDS = (process.argv[4] ?? 'http,file,inline').split(',');

// For 'inline', the URLs are the stuck loads' followed by one inline map,
// asked LOADS times (as the front-end asks: an XHR for each).
const PAGE = `<!doctype html><title>loads</title><script>
globalThis.InspectorFrontendHost = { loadNetworkResource(u, h, id, cb) { cb({ statusCode: 404 }); } };
const sizes = new Map();
globalThis.InspectorFrontendAPI = { streamWrite(id, chunk) { sizes.set(id, (sizes.get(id) ?? 0) + chunk.length); } };
const host = (url, i) => new Promise((resolve) => InspectorFrontendHost.loadNetworkResource(url, '', i + 1,
  (r) => resolve(r.statusCode === 200 ? sizes.get(i + 1) : 'refused: ' + r.messageOverride)));
const xhr = (url) => new Promise((resolve) => {
  const request = new XMLHttpRequest();
  request.open('GET', url, true);
  request.onreadystatechange = () => {
    if (request.readyState === 4) resolve(request.status === 200 ? request.responseText.length : 'refused');
  };
  request.send(null);
});
(async () => {
  const { urls, inline, loads } = await (await fetch('/urls')).json();
  const started = performance.now();
  const stuck = urls.map(host);
  const results = inline ? await Promise.all(Array.from({ length: loads }, () => xhr(inline))) : await Promise.all(stuck);
  await fetch('/done', { method: 'POST', body: JSON.stringify({ ms: performance.now() - started, results }) });
})();
</script>`;

const kib = (pid, field) => {
  try {
    const m = new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
};
const mib = (k) => `${(k / 1024).toFixed(0)} MiB`;

// Answers that never end: a status line, then a header a byte a second.
async function stuckServer() {
  const server = createTcpServer((socket) => {
    socket.on('error', () => {});
    socket.write('HTTP/1.1 200 OK\r\nX-Slow: ');
    const timer = setInterval(() => socket.write('a'), 1000);
    socket.on('close', () => clearInterval(timer));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return server;
}

async function run(kind, mapFile, display) {
  let done = null;
  let urls = {};
  const server = createServer(async (req, res) => {
    if (req.url.startsWith('/page.html')) res.writeHead(200, { 'content-type': 'text/html' }).end(PAGE);
    else if (req.url === '/urls') res.writeHead(200, { 'content-type': 'application/json' }).end(urls);
    else if (req.url.startsWith('/maps/')) { res.writeHead(200); createReadStream(mapFile).pipe(res); }
    else if (req.url === '/done') {
      let body = '';
      for await (const chunk of req) body += chunk;
      done = JSON.parse(body);
      res.writeHead(204).end();
    } else res.writeHead(404).end();
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const web = `http://127.0.0.1:${server.address().port}`;
  const stuck = kind === 'inline' ? await stuckServer() : null;
  urls = JSON.stringify(kind === 'inline'
    ? {
      urls: Array.from({ length: 4 }, (_, i) => `http://127.0.0.1:${stuck.address().port}/${i}.map`),
      inline: `data:application/json;base64,${Buffer.from(inlineMap()).toString('base64')}`,
      loads: LOADS,
    }
    : { urls: Array.from({ length: LOADS }, (_, i) => (kind === 'http' ? `${web}/maps/${i}.map` : pathToFileURL(mapFile).href)) });

  const node = await startInspector('setInterval(() => {}, 1 << 30)');
  const { env } = tempHome();
  const viewer = startViewer([node.address], viewerEnv({
    DISPLAY: display, ...env, LANG: 'C.UTF-8', VARNEL_INSPECTOR_FRONTEND: `${web}/page.html?ws={ws}`,
  }));
  const pid = viewer.child.pid;
  let treePeak = 0;
  const sampler = setInterval(() => {
    treePeak = Math.max(treePeak, processTree(pid).reduce((sum, p) => sum + kib(p, 'VmRSS'), 0));
  }, 50);
  await until('the window', () => findWindows(display).length > 0, 60000);
  const before = kib(pid, 'VmRSS');
  await until('all loads to end', () => done, 600000, 200);
  await sleep(1000);
  const after = kib(pid, 'VmRSS');
  clearInterval(sampler);
  const ok = done.results.filter((r) => typeof r === 'number').length;
  const size = kind === 'inline' ? `${INLINE_MIB} MiB inline` : `${MIB} MiB`;
  console.log(`${kind.padEnd(6)} ${LOADS} x ${size}: ${ok} answered in ${(done.ms / 1000).toFixed(1)} s; `
    + `viewer RSS ${mib(before)} before, peak ${mib(kib(pid, 'VmHWM'))}, ${mib(after)} after; `
    + `tree peak ${mib(treePeak)}`);
  if (ok < LOADS) console.log(`  not answered: ${done.results.find((r) => typeof r !== 'number')}`);
  requestClose(display, findWindows(display)[0]);
  await endWithin(viewer, 15000);
  server.close();
  stuck?.close();
}

// A valid map of about INLINE_MIB MiB, almost all of it mappings.
const INLINE_MIB = 10.7;
function inlineMap() {
  const head = '{"version":3,"sources":["inline.ts"],"names":[],"mappings":"';
  return head + 'AAAA;'.repeat(Math.floor((INLINE_MIB * 1024 * 1024 - head.length - 2) / 5)) + '"}';
}

try {
  const { display } = await startXvfb();
  const { home } = tempHome();
  const mapFile = join(home, 'big.js.map');
  const head = '{"version":3,"sources":["big.ts"],"names":[],"mappings":"';
  writeFileSync(mapFile, head + 'AAAA;'.repeat(Math.floor((MIB * 1024 * 1024 - head.length - 2) / 5)) + '"}');
  for (const kind of KINDS) await run(kind, mapFile, display);
} finally {
  await cleanUp();
}
