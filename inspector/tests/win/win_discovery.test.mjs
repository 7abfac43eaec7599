// varnel_inspector.exe under Wine against a real `node --inspect` on this
// machine and against servers that misbehave on purpose: the console bytes,
// the Winsock error codes and texts, the wide command line.
// The exe runs inside the suite's Wine session (wine_session.sh), so that
// its standard error carries only what it writes itself.
// Run: VARNEL_INSPECTOR_EXE=... VARNEL_WINE_RUN=... VARNEL_WINEPREFIX=... VARNEL_WINE_SESSION=...
// node this-file, with the session started (CTest does both).
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { report, serve, startNodeInspector } from '../inspector_peers.mjs';

const EXE = process.env.VARNEL_INSPECTOR_EXE;
const WINE_RUN = process.env.VARNEL_WINE_RUN;
const PREFIX = process.env.VARNEL_WINEPREFIX;
const SESSION = process.env.VARNEL_WINE_SESSION;
assert.ok(EXE && WINE_RUN && PREFIX && SESSION,
  'VARNEL_INSPECTOR_EXE, VARNEL_WINE_RUN, VARNEL_WINEPREFIX and VARNEL_WINE_SESSION must be set');
assert.ok(fs.existsSync(path.join(SESSION, 'display')), 'no Wine session: start it with wine_session.sh start');

const USAGE = 'usage: varnel_inspector [--print-url] <inspector-http-addr e.g. 127.0.0.1:9229>';
const THIRD_LINE = 'varnel_inspector: (frontend is embedded; override with VARNEL_INSPECTOR_FRONTEND)\n';
const TIMED_OUT =
  'A connection attempt failed because the connected party did not properly respond after a period of time, ' +
  'or established connection failed because connected host has failed to respond. (os error 10060)';

function run(args, env = {}) {
  const fullEnv = { ...process.env };
  for (const name of Object.keys(fullEnv)) if (name.toUpperCase() === 'VARNEL_INSPECTOR_FRONTEND') delete fullEnv[name];
  Object.assign(fullEnv, env);
  const started = performance.now();
  const child = spawn(WINE_RUN, [PREFIX, EXE, ...args], { env: fullEnv });
  const out = [], err = [];
  child.stdout.on('data', (d) => out.push(d));
  child.stderr.on('data', (d) => err.push(d));
  return new Promise((resolve) => {
    child.on('close', (status) => resolve({
      status, stdout: Buffer.concat(out).toString('utf8'), stderr: Buffer.concat(err).toString('utf8'),
      stdoutBytes: Buffer.concat(out), ms: performance.now() - started,
    }));
  });
}

// One at a time: the timings below are the program's, not a busy machine's.
describe('the exe under Wine', () => {
  test('a real node inspector: three UTF-8 lines ending in a line feed, status 0', async () => {
    const node = await startNodeInspector();
    try {
      const r = await run(['--print-url', node.address]);
      assert.equal(r.stderr, '');
      assert.equal(r.status, 0);
      assert.equal(r.stdout,
        `varnel_inspector: ws target  = ${node.wsTarget}\n` +
        `varnel_inspector: devtools   = http://devtools.localhost/js_app.html?ws=${node.wsTarget}&experiments=true&v8only=true\n` +
        THIRD_LINE);
      assert.ok(!r.stdoutBytes.includes(13), 'no carriage return in the output');

      // The variable's name is matched without regard to case; its value
      // arrives as UTF-8.
      const t = await run([node.address, '--print-url'], { varnel_inspector_frontend: 'http://x/\u00E9?ws={ws}' });
      assert.equal(t.status, 0);
      assert.equal(t.stdout.split('\n')[1], `varnel_inspector: devtools   = http://x/\u00E9?ws=${node.wsTarget}`);
      assert.ok(t.stdout.endsWith(THIRD_LINE));
    } finally {
      node.child.kill();
    }
  });

  test('usage: one line on standard error, status 1', async () => {
    const r = await run(['--print-url']);
    assert.deepEqual([r.status, r.stdout, r.stderr], [1, '', `Error: ${USAGE}\n`]);
  });

  test('nothing listens: the five-line report with 10061 after about 5 s', async () => {
    const { address, close } = await serve(() => {});
    close();
    const r = await run(['--print-url', address]);
    assert.deepEqual([r.status, r.stdout], [1, '']);
    const lines = r.stderr.split('\n');
    assert.equal(lines.length, 6, r.stderr);  // five lines and the final line feed
    assert.deepEqual(lines.slice(0, 4), [`Error: failed to read inspector targets from http://${address}/json`, '',
      'Caused by:', `    0: connect to inspector at ${address}`]);
    assert.match(lines[4], /^ {4}1: \S.* \(os error 10061\)$/);
    assert.ok(r.ms >= 4900 && r.ms < 12000, `took ${r.ms} ms (Wine's start-up included)`);
  });

  test('accepts and never answers: two attempts, then 10060 with its Windows text', async () => {
    let connections = 0;
    const { address, close } = await serve(() => connections++);
    const r = await run(['--print-url', address]);
    close();
    assert.equal(r.stderr, report(address, TIMED_OUT));
    assert.equal(connections, 2);
    assert.ok(r.ms >= 5900 && r.ms < 12000, `took ${r.ms} ms (Wine's start-up included)`);
  });

  test('an unknown host: the resolver\'s Winsock code; a non-ASCII argument arrives whole', async () => {
    const addresses = ['no-such-host.invalid:9229', 'h\u00F4st\u20AC\u2713.invalid:1'];
    const runs = await Promise.all(addresses.map((address) => run([address, '--print-url'])));
    for (const [i, address] of addresses.entries()) {
      const r = runs[i];
      assert.equal(r.status, 1);
      const [top, , caused, first, second] = r.stderr.split('\n');
      assert.deepEqual([top, caused, first],
        [`Error: failed to read inspector targets from http://${address}/json`, 'Caused by:', `    0: connect to inspector at ${address}`]);
      assert.match(second, /^ {4}1: \S.* \(os error 1100[1-4]\)$/);
    }
  });
});
