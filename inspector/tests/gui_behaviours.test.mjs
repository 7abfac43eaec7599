// What a page in the viewer's web view can observe, checked with one viewer
// run whose front-end URL (VARNEL_INSPECTOR_FRONTEND) points at a page served
// by this test, under LANG=C and a home folder of the test's own:
//   - window.ipc.postMessage exists (frozen, also in a child frame) and a
//     call has no effect;
//   - window.open and a target=_blank link open nothing (no request, no window);
//   - the language falls back to en-US under the C locale;
//   - a CSS rule the engine rejects does not make insertRule throw;
//   - a download lands in the Downloads folder under a name that replaces
//     no existing file, without a dialog;
//   - GTK's own inspector shortcuts (Ctrl+Shift+I, Ctrl+Shift+D) open
//     nothing, with the user's setting that enables them switched on;
//   - the engine's heap growth that the user set (JSC_heapGrowthMaxIncrease)
//     reaches its web process unchanged;
//   - window.close() takes the web view away and leaves the empty window,
//     which a close request then ends with status 0.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  cleanUp, endWithin, findWindows, namedWindows, pressKeys, requestClose, screenshot, sleep, startInspector, startViewer,
  startXvfb, tempHome, until, viewerEnv, webProcessEnvironment, writeFile, atEnd,
} from './gui_harness.mjs';

const PAGE = `<!doctype html><meta charset="utf-8"><title>checks</title>
<body style="background:#3366cc"><a id="blank" href="/popup-link.html" target="_blank">x</a>
<a id="dl" href="/download" download>d</a>
<script>
const results = {};
const check = (name, fn) => { try { results[name] = fn(); } catch (e) { results[name] = 'threw ' + e; } };
check('ipcType', () => typeof window.ipc?.postMessage);
check('ipcFrozen', () => Object.isFrozen(window.ipc));
check('ipcCall', () => { window.ipc.postMessage('hello'); return 'no effect'; });
check('open', () => String(window.open('/popup-open.html')));
check('blankLink', () => { document.getElementById('blank').click(); return 'clicked'; });
check('language', () => [navigator.language, new Intl.DateTimeFormat().resolvedOptions().locale]);
check('insertRule', () => {
  const sheet = new CSSStyleSheet();
  sheet.insertRule('.b { color: blue }', 0);
  const i = sheet.insertRule(':host-context(.dark) .a { color: red }', 1);
  sheet.insertRule('.c { color: green }', 2);
  let outOfRange = 'no error';
  try { sheet.insertRule('.d {}', 9); } catch (e) { outOfRange = e.name; }
  return { index: i, rules: [...sheet.cssRules].map(r => r.cssText), outOfRange };
});
const frame = document.createElement('iframe');
frame.src = '/frame.html';
frame.onload = async () => {
  check('frameIpcType', () => typeof frame.contentWindow.ipc?.postMessage);
  await fetch('/results', { method: 'POST', body: JSON.stringify(results) });
  document.getElementById('dl').click();
  await fetch('/wait-for-close');
  window.close();
};
document.body.append(frame);
</script>`;

try {
  const { display } = await startXvfb();
  const inspector = await startInspector();
  const { home, env: homeEnv } = tempHome();
  const downloads = join(home, 'Downloads');
  mkdirSync(join(home, '.config'), { recursive: true });
  mkdirSync(downloads);
  writeFile(join(home, '.config/user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  writeFile(join(downloads, 'report.txt'), 'older report\n');
  mkdirSync(join(home, '.config/glib-2.0/settings'), { recursive: true });
  writeFile(join(home, '.config/glib-2.0/settings/keyfile'),
    '[org/gtk/gtk4/settings/debug]\nenable-inspector-keybinding=true\n');

  const requests = [];
  let results;
  let releaseClose;
  const closeNow = new Promise((r) => { releaseClose = r; });
  const server = createServer(async (req, res) => {
    requests.push(req.url);
    if (req.url.startsWith('/page.html')) {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(PAGE);
    } else if (req.url === '/frame.html') {
      res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><p>frame</p>');
    } else if (req.url === '/results') {
      let body = '';
      for await (const chunk of req) body += chunk;
      results = JSON.parse(body);
      res.writeHead(204).end();
    } else if (req.url === '/download') {
      res.writeHead(200, {
        'content-type': 'application/octet-stream',
        'content-disposition': 'attachment; filename="report.txt"',
      }).end('newer report\n');
    } else if (req.url === '/wait-for-close') {
      await closeNow;
      res.writeHead(204).end();
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  atEnd(() => { server.closeAllConnections(); server.close(); });
  const pageUrl = `http://127.0.0.1:${server.address().port}/page.html?ws={ws}`;

  const viewer = startViewer([inspector.address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8', VARNEL_INSPECTOR_FRONTEND: pageUrl,
    GSETTINGS_BACKEND: 'keyfile', JSC_heapGrowthMaxIncrease: '2.5',
  }));
  const ws = inspector.address;

  await until('the page to report', () => results, 60000);
  assert.equal(webProcessEnvironment(viewer.child.pid)?.get('JSC_heapGrowthMaxIncrease'), '2.5',
    "the engine's heap growth the user set is kept");
  assert.ok(requests[0].startsWith(`/page.html?ws=${ws}/`), `the template got the target: ${requests[0]}`);
  assert.deepEqual(
    { ...results, insertRule: undefined },
    {
      ipcType: 'function', ipcFrozen: true, ipcCall: 'no effect', frameIpcType: 'function',
      open: 'null', blankLink: 'clicked', language: ['en-US', 'en-US'], insertRule: undefined,
    });
  assert.deepEqual(results.insertRule, {
    index: 1,
    rules: ['.b { color: blue; }', '@media not all {\n}', '.c { color: green; }'],
    outOfRange: 'IndexSizeError',
  });

  const saved = join(downloads, 'report (1).txt');
  await until('the download to land', () => existsSync(saved) && readFileSync(saved, 'utf8') === 'newer report\n', 20000);
  assert.equal(readFileSync(join(downloads, 'report.txt'), 'utf8'), 'older report\n', 'the older file is kept');
  assert.deepEqual(readdirSync(downloads).sort(), ['report (1).txt', 'report.txt']);

  // Nothing opened a window, and nothing asked for the pages they named.
  assert.deepEqual(requests.filter((u) => u.startsWith('/popup')), []);
  const [id, ...others] = findWindows(display);
  assert.ok(id && others.length === 0, `one viewer window: ${namedWindows(display).join('\n')}`);

  const before = namedWindows(display);
  pressKeys(display, id, ['ctrl+shift+i', 'ctrl+shift+d']);
  await sleep(1000);
  assert.deepEqual(namedWindows(display), before, 'no inspector window opened');

  // window.close(): the page goes, the window stays, empty.
  releaseClose();
  await until('the web view to leave the window', () => {
    const shot = screenshot(display, 'gui_behaviours_closed.png');
    return shot.colours <= 4 || null;
  }, 15000, 500).catch(() => assert.fail('the page is still shown after window.close()'));
  await sleep(500);
  assert.deepEqual(findWindows(display), [id], 'the empty window stays');
  assert.equal(viewer.child.exitCode, null, 'the viewer keeps running');

  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log('ok: ipc, new windows, language, insertRule, download, window.close()');
} finally {
  await cleanUp();
}
