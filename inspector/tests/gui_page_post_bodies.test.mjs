// Requests with bodies on the private scheme, from the front-end's own page
// (connected to a real node inspector): a Blob, a FormData holding a file,
// a 64 MiB array, and plain text, each POSTed to a file of the front-end and
// to a missing name. The scheme serves files and never reads a body, so
// every request gets its file (200) or 404, the engine and the viewer stay
// up (the page still answers, node still has its one connection), and a
// close request then ends the viewer with status 0.
import assert from 'node:assert/strict';
import {
  cleanUp, endWithin, findWindows, requestClose, startInspector, startViewer, startXvfb, tempHome, until, viewerEnv,
} from './gui_harness.mjs';
import { freePort, webkitPage } from './gui_page_cdp.mjs';

// Runs in the page: one POST per body and name; [body, name, status or error].
const POSTS = async () => {
  const bodies = {
    blob: () => new Blob(['x'.repeat(1000)]),
    formDataWithFile: () => {
      const form = new FormData();
      form.append('field', 'value');
      form.append('file', new File(['file contents'], 'notes.txt', { type: 'text/plain' }));
      return form;
    },
    array64MiB: () => new Uint8Array(64 << 20).fill(7),
    text: () => 'plain text',
  };
  const results = [];
  for (const [kind, make] of Object.entries(bodies)) {
    for (const name of ['js_app.html', 'no/such/file.js']) {
      try {
        const response = await fetch(`devtools://localhost/${name}`, { method: 'POST', body: make(), cache: 'no-store' });
        await response.arrayBuffer();
        results.push([kind, name, response.status]);
      } catch (e) {
        results.push([kind, name, `failed: ${e}`]);
      }
    }
  }
  return results;
};

try {
  const { display } = await startXvfb();
  const node = await startInspector('setInterval(() => {}, 1 << 30)');
  const { env: homeEnv } = tempHome();
  const enginePort = await freePort();
  const viewer = startViewer([node.address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`,
  }));
  await until('the front-end to connect to node', () => node.attached() >= 1, 60000);
  const page = await webkitPage(enginePort);

  const results = await Promise.race([
    page.evaluate(`(${POSTS})()`, 90000),
    viewer.exited.then((end) => assert.fail(`the viewer ended during the POSTs: ${JSON.stringify(end)} ${viewer.stderr}`)),
  ]);
  const want = ['blob', 'formDataWithFile', 'array64MiB', 'text']
    .flatMap((kind) => [[kind, 'js_app.html', 200], [kind, 'no/such/file.js', 404]]);
  assert.deepEqual(results, want);

  assert.equal(await page.evaluate('document.title.length > 0 && 6 * 7', 10000), 42, 'the page still answers');
  assert.equal(viewer.child.exitCode, null, 'the viewer is still running');
  assert.equal(node.attached(), 1, 'the front-end kept its one connection');
  page.close();

  const [id] = findWindows(display);
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log(`ok: ${results.length} POSTs with bodies answered 200/404; viewer up, then closed with 0`);
} finally {
  await cleanUp();
}
