#!/usr/bin/env node
// The Call Stack of an express 5 route handler, paused: what the viewer shows
// beside what Chromium's own bundled DevTools shows against the same program
// (the one gui_express_async_stack runs), each row as the pane shows it, top
// to bottom, and with --chromium-frontend FOLDER, Chromium showing that
// front-end folder too (served over loopback HTTP, e.g. the one the viewer
// carries), which tells the front-end's doing from the engine's. Prints the
// lists; never fails on a difference.
//
//   node bench/call_stack_vs_chromium.mjs [--express DIR] [--chromium-frontend FOLDER]
//        [--viewer PATH] [--viewer-env NAME=VALUE]...
//
// express: --express, else build/tools/node_modules/express (scripts/setup.sh
// installs it as scripts/test-tools/ pins it).
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cleanUp, startInspector, startXvfb, until } from '../inspector/tests/gui_harness.mjs';
import { serveFrontendFolder } from './frontend_server.mjs';
import { commandLine, ensureChromium, launchWithPage, stopTree } from './programs.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const { opt, viewer, viewerEnv } = commandLine(root);
const express = opt('--express', join(root, 'build/tools/node_modules/express'));
if (!existsSync(join(express, 'package.json'))) throw new Error(`no express in ${express}: run scripts/setup.sh`);

const program = `const express = require(${JSON.stringify(express)});
const app = express();
app.get('/hello', function hello(req, res) {
  debugger;
  res.send('hi');
});
const server = app.listen(0, '127.0.0.1', () => console.log('listening ' + server.address().port));
require('inspector').waitForDebugger();`;

const CALL_STACK = `(() => {
  const rows = [];
  const walk = (root) => {
    for (const e of root.querySelectorAll('.call-frame-item')) {
      const r = e.getBoundingClientRect();
      if (r.height > 0) rows.push({ y: r.y, text: e.textContent.trim() });
    }
    for (const e of root.querySelectorAll('*')) if (e.shadowRoot) walk(e.shadowRoot);
  };
  walk(document);
  return rows.sort((a, b) => a.y - b.y).map((row) => row.text);
})()`;

try {
  console.log(`chromium: ${ensureChromium()}`);
  const { display } = await startXvfb();
  const folder = opt('--chromium-frontend', null);
  const runs = [['viewer', 'viewer', {}], ['chromium', 'chromium (its own front-end)', {}]];
  if (folder) runs.push(['chromium', `chromium (${folder})`, { frontendPort: await serveFrontendFolder(folder) }]);
  for (const [who, name, options] of runs) {
    const node = await startInspector(program);
    let printed = '';
    node.child.stdout.on('data', (d) => { printed += d; });
    const run = await launchWithPage(who, display, node, { viewer, viewerEnv, ...options });
    const port = await until('the app to listen', () => /listening (\d+)/.exec(printed)?.[1], 60000);
    const answer = fetch(`http://127.0.0.1:${port}/hello`).catch(() => null);
    let last = [];
    const rows = await until('the Call Stack to settle', async () => {
      const now = await run.page.evaluate(CALL_STACK, 10000);
      const settled = now.length > 0 && JSON.stringify(now) === JSON.stringify(last);
      last = now;
      return settled ? now : null;
    }, 30000, 500);
    console.log(`${name}:\n${rows.map((r) => `  ${r}`).join('\n')}`);
    run.page.close();
    await stopTree(run.root);
    node.child.kill('SIGKILL');
    await answer;
  }
} finally {
  await cleanUp();
}
