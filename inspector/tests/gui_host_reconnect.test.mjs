// The target restarts on the same address, as watch-mode tools restart it:
// the viewer keeps its window, finds the new target by itself and attaches
// to it (the restarted script, which waits for a debugger, is released);
// while no target is up it keeps asking, about five times a second at first
// and then about once a second, and "Reconnect DevTools" asks at once; a
// WebSocket of the page that is not its connection to the target starts no
// search; standard output keeps its three lines. Prints how
// long each restarted node waited for the debugger after it started
// listening, and the viewer's CPU time while it waited for a target.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import {
  atEnd, cleanUp, endWithin, findWindows, pressKeys, processTree, requestClose, screenshot, sleep, startViewer,
  startXvfb, tempHome, until, viewerEnv,
} from './gui_harness.mjs';
import { freePort, webkitPage } from './gui_page_cdp.mjs';

const SCRIPT = "require('inspector').waitForDebugger(); console.log('released'); setInterval(() => {}, 1000)";

// node on `port` (0: any); resolves once it listens.
async function startNode(port) {
  const child = spawn(process.execPath, [`--inspect=127.0.0.1:${port}`, '-e', SCRIPT],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  atEnd(() => { if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL'); });
  const node = { child, stdout: '', stderr: '', listening: 0, attached: 0, released: 0 };
  child.stdout.on('data', (d) => {
    node.stdout += d;
    if (!node.released && node.stdout.includes('released')) node.released = Date.now();
  });
  node.address = await new Promise((resolve, reject) => {
    child.stderr.on('data', (d) => {
      node.stderr += d;
      if (!node.attached && node.stderr.includes('Debugger attached.')) node.attached = Date.now();
      const m = /Debugger listening on ws:\/\/([^/\s]+)\//.exec(node.stderr);
      if (m && !node.listening) {
        node.listening = Date.now();
        resolve(m[1]);
      }
    });
    child.once('exit', () => reject(new Error(`node ended early: ${node.stderr}`)));
  });
  return node;
}

async function stopNode(node) {
  node.child.kill('SIGKILL');
  await new Promise((r) => (node.child.exitCode !== null || node.child.signalCode !== null ? r() : node.child.once('exit', r)));
}

// CPU time (ms) used so far by `pid` and everything it started.
function cpuMs(pid) {
  let ticks = 0;
  for (const p of processTree(pid)) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch { /* gone */ }
  }
  return ticks * 10;  // USER_HZ is 100 on Linux
}

const ATTACH_BOUND_MS = 15000;

// Page function: whether the focus is on the "Reconnect DevTools" button
// (the innermost focused element, or the custom element it is inside).
const RECONNECT_FOCUSED = () => {
  let focused = document.activeElement;
  while (focused?.shadowRoot?.activeElement) focused = focused.shadowRoot.activeElement;
  const button = focused?.closest('button, devtools-button');
  const owner = button?.getRootNode().host ?? button;
  return Boolean(owner?.textContent.trim() === 'Reconnect DevTools');
};

try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  const first = await startNode(0);
  const port = first.address.split(':')[1];
  const enginePort = await freePort();
  const viewer = startViewer([first.address], viewerEnv({
    DISPLAY: display, ...homeEnv, LANG: 'C.UTF-8', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`,
  }));
  await until('the first target to be released', () => first.released, 60000);
  const [id] = findWindows(display);
  const targetLine = viewer.stdout.split('\n')[0];

  // A WebSocket of the page's own that is not its connection to the target
  // closes: no search, so the page is not opened again.
  const page = await webkitPage(enginePort);
  const refusing = await freePort();
  await page.evaluate(`window.unrelatedSocket = 'kept'; new WebSocket('ws://127.0.0.1:${refusing}/other'); true`);
  await sleep(2000);
  assert.equal(await page.evaluate('window.unrelatedSocket'), 'kept', 'an unrelated socket closing reopens nothing');
  page.close();

  // Restarted at once, as a watch tool does.
  await stopNode(first);
  const second = await startNode(port);
  await until('the restarted target to be attached', () => second.attached && second.released, ATTACH_BOUND_MS)
    .catch(() => assert.fail(`not attached to the restarted node: ${second.stderr}`));
  const restartMs = second.attached - second.listening;

  // Gone for a while: the viewer waits without a deadline. Meanwhile the
  // address answers, but with no target (a server standing in for an
  // inspector between two runs), which shows when the viewer asks.
  await stopNode(second);
  const asked = [];
  const empty = createServer((req, res) => {
    asked.push(Date.now());
    res.writeHead(200, { 'content-type': 'application/json' }).end('[]');
  });
  await new Promise((r) => empty.listen(Number(port), '127.0.0.1', r));
  atEnd(() => { empty.closeAllConnections(); empty.close(); });
  const before = cpuMs(viewer.child.pid);
  const idleStart = Date.now();
  await sleep(13000);
  const idleCpu = cpuMs(viewer.child.pid) - before;
  const idleMs = Date.now() - idleStart;
  assert.ok(asked.length >= 10, `the viewer keeps looking (${asked.length} requests in ${idleMs} ms)`);
  // Closely at first: every 200 ms or so for the first seconds.
  const early = asked.filter((t) => t - asked[0] < 3000).length;
  assert.ok(early >= 8, `about five requests a second at first (${early} in the first 3 s)`);
  const lastGap = asked.at(-1) - asked.at(-2);
  assert.ok(lastGap >= 800, `after the first seconds it looks about once a second (last gap ${lastGap} ms)`);

  // "Reconnect DevTools" (the dialog's button, reached with Tab: the
  // dialog's close button may come first) asks at once, out of that pace,
  // each time it is pressed: pressed just after a request, it brings the next
  // one well before the second the pace waits.
  screenshot(display, 'gui_host_reconnect_waiting.png');
  const dialog = await webkitPage(enginePort);
  for (let i = 0; i < 4 && !(await dialog.evaluate(`(${RECONNECT_FOCUSED})()`)); ++i) {
    pressKeys(display, id, ['Tab']);
    await sleep(300);
  }
  assert.ok(await dialog.evaluate(`(${RECONNECT_FOCUSED})()`), 'Tab reaches the "Reconnect DevTools" button');
  dialog.close();
  const delays = [];
  for (let i = 0; i < 3; ++i) {
    const count = asked.length;
    await until('the next request', () => asked.length > count, 5000, 20);
    await sleep(100);
    const pressed = Date.now();
    pressKeys(display, id, ['Return']);
    await until('a request after the press', () => asked.at(-1) >= pressed, 5000, 20);
    delays.push(asked.find((t) => t >= pressed) - pressed);
  }
  assert.ok(delays.every((ms) => ms < 700), `a request right after each press (ms after it): ${delays}`);
  assert.equal(viewer.child.exitCode, null, 'the viewer keeps its window while no target is up');
  assert.deepEqual(findWindows(display), [id], 'the same window');
  await new Promise((r) => { empty.closeAllConnections(); empty.close(r); });

  const third = await startNode(port);
  await until('the third target to be attached', () => third.attached && third.released, ATTACH_BOUND_MS)
    .catch(() => assert.fail(`not attached to the third node: ${third.stderr}`));
  const laterMs = third.attached - third.listening;
  screenshot(display, 'gui_host_reconnect_attached.png');

  assert.equal(viewer.stdout.split('\n').length, 4, `only the three lines on standard output: ${viewer.stdout}`);
  assert.equal(viewer.stdout.split('\n')[0], targetLine, 'the first target line stays as it was');

  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log(`ok: restarted node attached ${restartMs} ms after it listened, after a pause ${laterMs} ms; ` +
    `viewer CPU while waiting: ${idleCpu} ms in ${idleMs} ms; asked ${delays} ms after each press`);
} finally {
  await cleanUp();
}
