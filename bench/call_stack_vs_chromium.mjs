#!/usr/bin/env node
// The Call Stack of an express 5 app, paused in its route handler and at a
// breakpoint inside express itself: what the viewer shows beside what
// Chromium's own bundled DevTools shows against the same program (the two
// pauses gui_express_async_stack makes), each row as the pane shows it, top to
// bottom, "[Show ignore-listed frames]" where that box shows, and with
// --chromium-frontend FOLDER, Chromium showing that front-end folder too
// (served over loopback HTTP, e.g. the one the viewer carries), which tells
// the front-end's doing from the engine's. Prints the lists; never fails on a
// difference.
//
//   node bench/call_stack_vs_chromium.mjs [--express DIR] [--chromium-frontend FOLDER]
//        [--viewer PATH] [--viewer-env NAME=VALUE]...
//
// express: --express, else build/tools/node_modules/express (scripts/setup.sh
// installs it as scripts/test-tools/ pins it).
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { cleanUp, sleep, startInspector, startXvfb, until } from '../inspector/tests/gui_harness.mjs';
import { serveFrontendFolder } from './frontend_server.mjs';
import { commandLine, ensureChromium, launchWithPage, stopTree } from './programs.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const { opt, viewer, viewerEnv } = commandLine(root);
const express = opt('--express', join(root, 'build/tools/node_modules/express'));
if (!existsSync(join(express, 'package.json'))) throw new Error(`no express in ${express}: run scripts/setup.sh`);

// Page: a breakpoint on the first line of express's Layer.handleRequest
// (router/lib/layer.js), as one set by a click in its gutter lands in V8,
// through the front-end's own debugger model.
const breakInLayer = (file, line) => `(async () => {
  const SDK = await import(new URL('core/sdk/sdk.js', location.href).href);
  const [model] = SDK.TargetManager.TargetManager.instance().models(SDK.DebuggerModel.DebuggerModel);
  if (!model) return null;
  const { breakpointId } = await model.setBreakpointByURL(${JSON.stringify(file)}, ${line}, 0);
  return breakpointId ?? null;
})()`;
const layer = join(express, '../router/lib/layer.js');
const handleRequestLine = readFileSync(layer, 'utf8').split('\n')
  .findIndex((line) => line.startsWith('Layer.prototype.handleRequest = ')) + 1;

// Two pauses of an express 5 app: in its route handler at a `debugger`
// (a frame of the program's own above express's and node's), and at a
// breakpoint inside express (every frame express's or node's, all
// ignore-listed).
const cases = [
  {
    name: 'paused in the route handler',
    program: `const express = require(${JSON.stringify(express)});
const app = express();
app.get('/hello', function hello(req, res) {
  debugger;
  res.send('hi');
});
const server = app.listen(0, '127.0.0.1', () => console.log('listening ' + server.address().port));
require('inspector').waitForDebugger();`,
    request: (port) => fetch(`http://127.0.0.1:${port}/hello`),
  },
  {
    name: 'paused at a breakpoint inside express (every frame ignore-listed)',
    program: `const express = require(${JSON.stringify(express)});
const app = express();
app.get('/hello', (req, res) => res.send('hi'));
const server = app.listen(0, '127.0.0.1', () => console.log('listening ' + server.address().port));
require('inspector').waitForDebugger();`,
    before: breakInLayer(pathToFileURL(layer).href, handleRequestLine),
    request: (port) => fetch(`http://127.0.0.1:${port}/hello`),
  },
];

const CALL_STACK = `(() => {
  const rows = [];
  const walk = (root) => {
    for (const e of root.querySelectorAll('.call-frame-item, .ignore-listed-message')) {
      const r = e.getBoundingClientRect();
      const text = e.matches('.ignore-listed-message') ? \`[\${e.textContent.trim()}]\` : e.textContent.trim();
      if (r.height > 0) rows.push({ y: r.y, text });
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
  for (const { name: pause, program, before, request } of cases) {
    console.log(`${pause}:`);
    for (const [who, name, options] of runs) {
      const node = await startInspector(program);
      let printed = '';
      node.child.stdout.on('data', (d) => { printed += d; });
      const run = await launchWithPage(who, display, node, { viewer, viewerEnv, ...options });
      const port = await until('the app to listen', () => /listening (\d+)/.exec(printed)?.[1], 60000);
      if (before) {
        await until('the breakpoint', () => run.page.evaluate(before, 10000), 30000, 500);
        await sleep(1000);  // a breakpoint set while the front-end still starts up may be lost
      }
      const answer = request(port).catch(() => null);
      let last = [];
      const rows = await until('the Call Stack to settle', async () => {
        const now = await run.page.evaluate(CALL_STACK, 10000);
        const settled = now.length > 0 && JSON.stringify(now) === JSON.stringify(last);
        last = now;
        return settled ? now : null;
      }, 30000, 500);
      console.log(`  ${name}:\n${rows.map((r) => `    ${r}`).join('\n')}`);
      run.page.close();
      await stopTree(run.root);
      node.child.kill('SIGKILL');
      await answer;
    }
  }
} finally {
  await cleanUp();
}
