// Downloads as a page starts them, in a home folder of the test's own with
// no user-dirs file but with a ~/Downloads folder (where they must land):
//   - three downloads suggesting the same name, started in the same task (a
//     frame each) and answered together, each end up under a name of their own;
//   - a download suggesting the name of a file already there leaves that
//     file as it was;
//   - nothing else is left in the folder (no empty reservations).
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  atEnd, cleanUp, endWithin, findWindows, requestClose, startInspector, startViewer, startXvfb, tempHome, until,
  viewerEnv, writeFile,
} from './gui_harness.mjs';

const SAME = ['first body\n', 'second body\n', 'third body\n'];

const PAGE = `<!doctype html><meta charset="utf-8"><title>downloads</title>
<body><script>
// A frame each: links clicked in one task would replace one another's load.
const start = (src) => { const f = document.createElement('iframe'); f.src = src; document.body.append(f); };
for (let i = 0; i < ${SAME.length}; ++i) start('/same/' + i);
start('/existing');
</script>`;

try {
  const { display } = await startXvfb();
  const inspector = await startInspector();
  const { home, env: homeEnv } = tempHome();
  const downloads = join(home, 'Downloads');
  mkdirSync(downloads);
  writeFile(join(downloads, 'existing.txt'), 'kept\n');

  // The three same-named answers go out together, once all three are asked
  // for, so that the engine chooses their destinations at the same moment.
  const waiting = [];
  const server = createServer((req, res) => {
    const same = /^\/same\/(\d)$/.exec(req.url);
    if (process.env.DEBUG) console.log(req.url);
    if (req.url.startsWith('/page.html')) {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(PAGE);
    } else if (same) {
      waiting.push(() => res.writeHead(200, {
        'content-type': 'application/octet-stream',
        'content-disposition': 'attachment; filename="same.txt"',
      }).end(SAME[Number(same[1])]));
      if (waiting.length === SAME.length) for (const send of waiting) send();
    } else if (req.url === '/existing') {
      res.writeHead(200, {
        'content-type': 'application/octet-stream',
        'content-disposition': 'attachment; filename="existing.txt"',
      }).end('newer\n');
    } else {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  atEnd(() => { server.closeAllConnections(); server.close(); });

  const viewer = startViewer([inspector.address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8',
    VARNEL_INSPECTOR_FRONTEND: `http://127.0.0.1:${server.address().port}/page.html?ws={ws}`,
  }));

  const expected = ['existing (1).txt', 'existing.txt', 'same (1).txt', 'same (2).txt', 'same.txt'];
  const bodies = () => Object.fromEntries(readdirSync(downloads).sort().map((f) => [f, readFileSync(join(downloads, f), 'utf8')]));
  const complete = () => {
    const b = bodies();
    return Object.keys(b).length === expected.length && Object.values(b).every((t) => t.length > 0);
  };
  await until('the four downloads to land', complete, 60000, 200)
    .catch(() => assert.fail(`in ${downloads}: ${JSON.stringify(bodies())}; viewer: ${viewer.stderr}`));
  const found = bodies();
  assert.deepEqual(Object.keys(found), expected, 'every download under a name of its own, nothing else');
  assert.deepEqual(['same.txt', 'same (1).txt', 'same (2).txt'].map((f) => found[f]).sort(), [...SAME].sort(),
    'each same-named body kept once');
  assert.equal(found['existing.txt'], 'kept\n', 'the file that was there is untouched');
  assert.equal(found['existing (1).txt'], 'newer\n');
  assert.ok(!existsSync(join(home, 'same.txt')), 'nothing in home itself');

  const [id] = findWindows(display);
  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log('ok: same-named downloads kept apart, existing file kept, ~/Downloads used without user-dirs');
} finally {
  await cleanUp();
}
