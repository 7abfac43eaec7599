// The real binary against loopback servers that misbehave on purpose: the
// exact report for each, the time it takes, the sockets it holds, and the
// memory a huge answer costs. Run: VARNEL_INSPECTOR_BIN=path node this-file
// (VARNEL_SANITIZED=1 for a sanitizer build: slower, and its allocator keeps
// freed memory, so the memory bound is not checked there).
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';
import { BODY_SHAPES } from './json_body_shapes.mjs';

const BIN = process.env.VARNEL_INSPECTOR_BIN;
assert.ok(BIN, 'VARNEL_INSPECTOR_BIN must name the varnel_inspector binary');
const SANITIZED = ['1', 'ON', 'TRUE'].includes((process.env.VARNEL_SANITIZED ?? '').toUpperCase());
// Bounds for work the program does itself (not waits it is told to make).
const CPU_SLACK = SANITIZED ? 4 : 1;
const START_SLACK = SANITIZED ? 1000 : 0;  // ms more for a sanitized start and exit
const TIME = existsSync('/usr/bin/time') ? '/usr/bin/time' : null;

const TARGETS = '[{"webSocketDebuggerUrl":"ws://127.0.0.1:1/abc"}]';
const WS_LINE = 'varnel_inspector: ws target  = 127.0.0.1:1/abc\n';
const ok = (body, head = 'HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n') => head + '\r\n' + body;

function report(address, ...causes) {
  let text = `Error: failed to read inspector targets from http://${address}/json\n\nCaused by:`;
  if (causes.length === 1) text += '\n    ' + causes[0].replaceAll('\n', '\n    ');
  else causes.forEach((c, i) => (text += `\n${String(i).padStart(5)}: ` + c.replaceAll('\n', '\n       ')));
  return text + '\n';
}

// Runs the viewer with --print-url. While it runs, its open sockets and its
// children are sampled every 20 ms; `peakKb` is its peak resident memory.
function run(address) {
  const started = performance.now();
  const env = { ...process.env };
  delete env.VARNEL_INSPECTOR_FRONTEND;
  let timeDir = null;
  let child;
  if (TIME) {
    timeDir = mkdtempSync(join(tmpdir(), 'fault-matrix-'));
    child = spawn(TIME, ['-f', '%M', '-o', join(timeDir, 'rss'), BIN, '--print-url', address], { env });
  } else {
    child = spawn(BIN, ['--print-url', address], { env });
  }
  let stdout = '', stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  let maxSockets = 0, maxChildren = 0, hwmKb = 0;
  const sample = setInterval(() => {
    // Under /usr/bin/time the viewer is the wrapper's only child.
    const pid = TIME ? childrenOf(child.pid)[0] : child.pid;
    if (!pid) return;
    try {
      // Standard input and output are socket pairs too (node's pipes).
      const sockets = readdirSync(`/proc/${pid}/fd`).filter((fd) => {
        try { return Number(fd) > 2 && readlinkSync(`/proc/${pid}/fd/${fd}`).startsWith('socket:'); } catch { return false; }
      });
      maxSockets = Math.max(maxSockets, sockets.length);
      maxChildren = Math.max(maxChildren, childrenOf(pid).length);
      const hwm = readFileSync(`/proc/${pid}/status`, 'latin1').match(/^VmHWM:\s+(\d+) kB/m);
      if (hwm) hwmKb = Math.max(hwmKb, Number(hwm[1]));
    } catch { /* it has just exited */ }
  }, 20);
  return new Promise((resolve) => {
    child.on('close', (status) => {
      clearInterval(sample);
      let peakKb = hwmKb;
      if (timeDir) {
        const lines = readFileSync(join(timeDir, 'rss'), 'latin1').trim().split('\n');
        peakKb = Number(lines[lines.length - 1]);
        rmSync(timeDir, { recursive: true, force: true });
      }
      const ended = performance.now();
      resolve({ status, stdout, stderr, ms: ended - started, ended, maxSockets, maxChildren, peakKb });
    });
  });
}

function childrenOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'latin1').trim().split(/\s+/).filter(Boolean);
  } catch {
    return [];
  }
}

// A server on a free loopback port. `onRequest(socket, attempt)` runs once
// the request head is in; `attempts` counts connections.
async function serve(onRequest) {
  const sockets = new Set();
  const state = { attempts: 0 };
  const server = net.createServer((socket) => {
    const attempt = ++state.attempts;
    sockets.add(socket);
    socket.setNoDelay(true);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    let request = '';
    socket.on('data', (d) => {
      if (request.includes('\r\n\r\n')) return;
      request += d.toString('latin1');
      if (request.includes('\r\n\r\n')) onRequest(socket, attempt);
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  state.address = `127.0.0.1:${server.address().port}`;
  state.close = () => { for (const s of sockets) s.destroy(); server.close(); };
  return state;
}

const answer = (bytes, { keepOpen = false } = {}) => (socket) => {
  socket.write(bytes);
  if (!keepOpen) socket.end();
};

// Writes `text` one byte every 100 ms; `sent.last` is when the last one went.
const trickle = (text, sent, { keepOpen = false } = {}) => (socket) => {
  let i = 0;
  const timer = setInterval(() => {
    if (socket.destroyed) return clearInterval(timer);
    socket.write(text[i++]);
    if (i === text.length) {
      sent.last = performance.now();
      clearInterval(timer);
      if (!keepOpen) socket.end();
    }
  }, 100);
};

describe('fault matrix', { concurrency: true }, () => {
  const SHORT = '[{"webSocketDebuggerUrl":"ws://a"}]';
  const slow = [
    // Every byte comes well within the 3 s receive time-out, so one attempt
    // reads it all, however long that takes past the 5 s deadline.
    ['one byte per 100 ms, then closed: read to the end', 'HTTP/1.0 200 OK\r\n\r\n' + SHORT, {}],
    ['one byte per 100 ms with Content-Length, left open: done when complete',
      `HTTP/1.1 200 OK\r\nContent-Length: ${SHORT.length}\r\n\r\n` + SHORT, { keepOpen: true }],
  ];
  for (const [name, text, options] of slow) {
    test(name, async () => {
      const sent = {};
      const server = await serve(trickle(text, sent, options));
      const r = await run(server.address);
      server.close();
      assert.equal(r.stderr, '');
      assert.equal(r.status, 0);
      assert.ok(r.stdout.startsWith('varnel_inspector: ws target  = a\n'), r.stdout);
      assert.equal(server.attempts, 1);
      assert.ok(r.ms >= text.length * 100 - 200, `took ${r.ms} ms for ${text.length} bytes`);
      // Done as soon as the answer is complete, not at a receive time-out.
      const after = r.ended - sent.last;
      assert.ok(after >= 0 && after < 1000 * CPU_SLACK, `ended ${after} ms after the last byte`);
    });
  }

  test('404 on the first three attempts, then 200: found', async () => {
    const server = await serve((socket, attempt) =>
      answer(attempt <= 3 ? ok('nope', 'HTTP/1.1 404 Not Found\r\n') : ok(TARGETS))(socket));
    const r = await run(server.address);
    server.close();
    assert.equal(r.stderr, '');
    assert.deepEqual([r.status, server.attempts], [0, 4]);
    assert.ok(r.stdout.startsWith(WS_LINE));
    assert.ok(r.ms >= 450 && r.ms < 2000 + START_SLACK, `took ${r.ms} ms`);
  });

  // Failures of the exchange: retried every 150 ms until the 5 s deadline,
  // one socket at a time, nothing started.
  const retried = [
    ['no separator at all (a bare JSON answer)', answer(TARGETS), 'malformed HTTP response from inspector'],
    ['resets the connection', (socket) => socket.resetAndDestroy(), 'Connection reset by peer (os error 104)'],
    ['resets it half-way through the body', (socket) => {
      socket.write(ok(TARGETS).slice(0, 40));
      setTimeout(() => socket.resetAndDestroy(), 50);
    }, 'Connection reset by peer (os error 104)'],
  ];
  for (const [name, onRequest, cause] of retried) {
    test(`${name}: retried until the deadline, then reported`, async () => {
      const server = await serve(onRequest);
      const r = await run(server.address);
      server.close();
      assert.equal(r.stderr, report(server.address, cause));
      assert.deepEqual([r.status, r.stdout], [1, '']);
      assert.ok(server.attempts > 10, `only ${server.attempts} attempts`);
      assert.ok(r.ms >= 4900 && r.ms < 6500, `took ${r.ms} ms`);
      assert.ok(r.maxSockets <= 1, `held ${r.maxSockets} sockets at once`);
      // (LeakSanitizer's exit check runs in a cloned child of its own.)
      if (!SANITIZED) assert.equal(r.maxChildren, 0);
    });
  }

  // Answers that end the run at once: one attempt, no retry.
  const NOT_FIRST = '[{"id":"a"},{"webSocketDebuggerUrl":"ws://127.0.0.1:1/abc"}]';
  const final = [
    ['closes right after a head that promises a body', 'HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\n',
      ['inspector /json was not valid JSON', 'EOF while parsing a value at line 1 column 0']],
    ['a body that is not JSON', ok('<!DOCTYPE html>\n<title>x</title>'),
      ['inspector /json was not valid JSON', 'expected value at line 1 column 1']],
    ['the first entry lacks the member and the second has it', ok(NOT_FIRST),
      [`no webSocketDebuggerUrl in inspector /json: ${NOT_FIRST}`]],
  ];
  for (const [name, response, causes] of final) {
    test(`${name}: reported at once`, async () => {
      const server = await serve(answer(response));
      const r = await run(server.address);
      server.close();
      assert.equal(r.stderr, report(server.address, ...causes));
      assert.deepEqual([r.status, r.stdout, server.attempts], [1, '', 1]);
      assert.ok(r.ms < 1500 + START_SLACK, `took ${r.ms} ms`);
    });
  }

});

// Large bodies of every shape: the answer is found, and the peak memory
// stays within three times the body, whatever the body holds. (How long
// they take is measured in bench/json_body_bench.mjs.)
describe('large bodies', { concurrency: 2 }, () => {
  const cases = Object.entries(BODY_SHAPES).map(([name, make]) => [name, make(20 * 1024 * 1024)]);
  cases.push(['one long string of 100 MB', BODY_SHAPES['one long string'](100 * 1024 * 1024)]);
  for (const [name, body] of cases) {
    test(`${name} (${Math.round(body.length / 1048576)} MiB): found, peak memory within 3 times the body`, async () => {
      const server = await serve(answer(ok(body)));
      const r = await run(server.address);
      server.close();
      assert.equal(r.stderr, '');
      assert.equal(r.status, 0);
      assert.ok(r.stdout.startsWith(WS_LINE));
      const ratio = (r.peakKb * 1024) / body.length;
      console.log(`# ${name}: ${Math.round(body.length / 1048576)} MiB body, ${Math.round(r.ms)} ms, ` +
        `peak resident ${Math.round(r.peakKb / 1024)} MiB (${ratio.toFixed(2)} x the body)`);
      assert.ok(r.peakKb > 0, 'no memory figure');
      if (!SANITIZED) assert.ok(ratio <= 3, `peak ${r.peakKb} kB is ${ratio.toFixed(2)} x the body`);
    });
  }
});
