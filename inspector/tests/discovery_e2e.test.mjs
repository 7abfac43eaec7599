// The real binary against a real `node --inspect` and against small servers
// that misbehave on purpose. Run: VARNEL_INSPECTOR_BIN=path node this-file
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { report, serve, startNodeInspector } from './inspector_peers.mjs';

const BIN = process.env.VARNEL_INSPECTOR_BIN;
assert.ok(BIN, 'VARNEL_INSPECTOR_BIN must name the varnel_inspector binary');

const USAGE = 'usage: varnel_inspector [--print-url] <inspector-http-addr e.g. 127.0.0.1:9229>';
const THIRD_LINE = 'varnel_inspector: (frontend is embedded; override with VARNEL_INSPECTOR_FRONTEND)\n';

function run(args, { env = {}, shell = null } = {}) {
  const started = performance.now();
  const fullEnv = { ...process.env, ...env };
  delete fullEnv.VARNEL_INSPECTOR_FRONTEND;
  Object.assign(fullEnv, env);
  const child = shell
    ? spawn('sh', ['-c', `exec "$0" "$@" ${shell}`, BIN, ...args], { env: fullEnv })
    : spawn(BIN, args, { env: fullEnv });
  let stdout = '', stderr = '';
  child.stdout?.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  return new Promise((resolve) => {
    child.on('close', (status) => resolve({ status, stdout, stderr, ms: performance.now() - started }));
  });
}

// Answers every request with `bytes` once the request head is in, then closes
// (or stays open when keepOpen).
function answer(bytes, { keepOpen = false } = {}) {
  return (socket) => {
    let request = '';
    socket.on('data', (d) => {
      request += d.toString('latin1');
      if (!request.includes('\r\n\r\n')) return;
      socket.write(bytes);
      if (!keepOpen) socket.end();
    });
  };
}

async function freePort() {
  const { address, close } = await serve(() => {});
  close();
  return address;
}

const TARGETS = '[{"webSocketDebuggerUrl":"ws://127.0.0.1:1/abc"}]';
const ok = (body, head = 'HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n') => head + '\r\n' + body;

test('a real node inspector: three lines, status 0', async () => {
  const node = await startNodeInspector();
  try {
    for (const args of [['--print-url', node.address], [node.address, '--print-url'], ['--verbose', node.address, '--print-url', '10.0.0.1:9229']]) {
      const r = await run(args);
      assert.equal(r.stderr, '');
      assert.equal(r.status, 0);
      assert.equal(r.stdout,
        `varnel_inspector: ws target  = ${node.wsTarget}\n` +
        `varnel_inspector: devtools   = http://devtools.localhost/js_app.html?ws=${node.wsTarget}&experiments=true&v8only=true\n` + THIRD_LINE);
      assert.ok(r.ms < 1000, `node keeps the connection open; the response must end by its length (took ${r.ms} ms)`);
    }
    const templated = await run(['--print-url', node.address], { env: { VARNEL_INSPECTOR_FRONTEND: 'http://x/?ws={ws}&again={ws}' } });
    assert.equal(templated.stdout.split('\n')[1], `varnel_inspector: devtools   = http://x/?ws=${node.wsTarget}&again=${node.wsTarget}`);
    assert.ok(templated.stdout.endsWith(THIRD_LINE));
    const empty = await run(['--print-url', node.address], { env: { VARNEL_INSPECTOR_FRONTEND: '' } });
    assert.equal(empty.stdout.split('\n')[1], 'varnel_inspector: devtools   = ');
  } finally {
    node.child.kill();
  }
});

test('usage errors print one line and make no connection', async () => {
  for (const args of [[], ['--print-url'], ['--', '--x', '--print-url']]) {
    const r = await run(args);
    assert.deepEqual([r.status, r.stdout, r.stderr], [1, '', `Error: ${USAGE}\n`]);
    assert.ok(r.ms < 1000);
  }
});

test('a standard output that cannot be written is an error, not a crash', async () => {
  const { address, close } = await serve(answer(ok(TARGETS)));
  try {
    for (const redirect of ['>&-', '>/dev/full']) {
      const r = await run(['--print-url', address], { shell: redirect });
      assert.equal(r.status, 1, redirect);
      assert.match(r.stderr, /^Error: failed to write the result to standard output\n\nCaused by:\n    .* \(os error (9|28)\)\n$/);
    }
  } finally {
    close();
  }
});

describe('misbehaving inspectors', { concurrency: true }, () => {
  test('nothing listens: refused until the deadline', async () => {
    const address = await freePort();
    const r = await run(['--print-url', address]);
    assert.deepEqual([r.status, r.stdout], [1, '']);
    assert.equal(r.stderr, report(address, `connect to inspector at ${address}`, 'Connection refused (os error 111)'));
    assert.ok(r.ms >= 4900 && r.ms < 6500, `took ${r.ms} ms`);
  });

  test('an inspector that starts listening 2 s late is found, silently', async () => {
    const address = await freePort();
    const [host, port] = address.split(':');
    let server;
    setTimeout(() => {
      server = net.createServer(answer(ok(TARGETS)));
      server.listen(Number(port), host);
    }, 2000);
    const r = await run(['--print-url', address]);
    server?.close();
    assert.equal(r.stderr, '');
    assert.equal(r.status, 0);
    assert.ok(r.stdout.startsWith('varnel_inspector: ws target  = 127.0.0.1:1/abc\n'));
    assert.ok(r.ms >= 1900 && r.ms < 3000, `took ${r.ms} ms`);
  });

  test('accepts and never answers: two attempts of 3 s each', async () => {
    let connections = 0;
    const { address, close } = await serve(() => connections++);
    const r = await run(['--print-url', address]);
    close();
    assert.equal(r.stderr, report(address, 'Resource temporarily unavailable (os error 11)'));
    assert.equal(connections, 2);
    assert.ok(r.ms >= 5900 && r.ms < 7500, `took ${r.ms} ms`);
  });

  const bad = [
    ['404', ok('nope', 'HTTP/1.1 404 Not Found\r\n'), 'inspector returned non-200: HTTP/1.1 404 Not Found'],
    ['bare line feeds', 'HTTP/1.0 200 OK\nContent-Type: application/json\n\n' + TARGETS, 'malformed HTTP response from inspector'],
    ['empty head', '\r\n\r\n' + TARGETS, 'inspector returned non-200: '],
    ['invalid UTF-8 in the body', Buffer.concat([Buffer.from(ok('["\xff')), Buffer.from([0xff]), Buffer.from('"]')]), 'stream did not contain valid UTF-8'],
    ['invalid UTF-8 in the head', Buffer.concat([Buffer.from('HTTP/1.0 200 OK\r\nX: '), Buffer.from([0xc3, 0x28]), Buffer.from('\r\n\r\n' + TARGETS)]), 'stream did not contain valid UTF-8'],
    ['closes inside the head', 'HTTP/1.0 200 OK\r\nContent-Le', 'malformed HTTP response from inspector'],
  ];
  for (const [name, response, cause] of bad) {
    test(`${name}: retried until the deadline, then reported`, async () => {
      let attempts = 0;
      const { address, close } = await serve((s) => { attempts++; answer(response)(s); });
      const r = await run(['--print-url', address]);
      close();
      assert.equal(r.stderr, report(address, cause));
      assert.equal(r.status, 1);
      assert.ok(attempts > 10, `only ${attempts} attempts`);
      assert.ok(r.ms >= 4900 && r.ms < 6500, `took ${r.ms} ms`);
    });
  }

  const addressErrors = [
    ['-x', 'invalid socket address'],
    ['127.0.0.1', 'invalid socket address'],
    ['127.0.0.1:99999', 'invalid port value'],
    ['no-such-host.invalid:9229', /failed to lookup address information: .+/],
  ];
  for (const [address, cause] of addressErrors) {
    test(`address ${address}: ${cause}`, async () => {
      const r = await run([address, '--print-url']);
      assert.equal(r.status, 1);
      const [top, , caused, first, second] = r.stderr.split('\n');
      assert.deepEqual([top, caused, first], [`Error: failed to read inspector targets from http://${address}/json`, 'Caused by:', `    0: connect to inspector at ${address}`]);
      if (typeof cause === 'string') assert.equal(second, `    1: ${cause}`);
      else assert.match(second, cause);
      assert.ok(r.ms >= 4900 && r.ms < 6500, `took ${r.ms} ms`);
    });
  }
});

describe('answers that end the run at once', { concurrency: true }, () => {
  const cases = [
    ['a 500 whose reason holds 200', ok(TARGETS, 'HTTP/1.1 500 x200y\r\n'), 0, null],
    ['Content-Length and the connection left open', `HTTP/1.1 200 OK\r\ncontent-LENGTH:  ${TARGETS.length} \r\n\r\n${TARGETS}`, 0, null, { keepOpen: true }],
    ['closes half-way through the body', `HTTP/1.0 200 OK\r\nContent-Length: 999\r\n\r\n[{"webSocket`, 1,
      report('ADDR', 'inspector /json was not valid JSON', 'EOF while parsing a string at line 1 column 12')],
    ['an empty list', ok('[]'), 1, report('ADDR', 'no webSocketDebuggerUrl in inspector /json: []')],
    ['a body over several lines', ok('[\n  {"id": 1}\n]'), 1,
      report('ADDR', 'no webSocketDebuggerUrl in inspector /json: [\n  {"id": 1}\n]')],
    ['an empty body', ok(''), 1, report('ADDR', 'inspector /json was not valid JSON', 'EOF while parsing a value at line 1 column 0')],
    ['wss and an escaped name', ok('[{"webSocketDebugger\\u0055rl":"wss://h:1/p"}]'), 0, null],
  ];
  for (const [name, response, status, expected, options] of cases) {
    test(name, async () => {
      let attempts = 0;
      const { address, close } = await serve((s) => { attempts++; answer(response, options)(s); });
      const r = await run(['--print-url', address]);
      close();
      assert.equal(r.status, status, r.stderr);
      assert.equal(attempts, 1);
      assert.ok(r.ms < 1500, `took ${r.ms} ms`);
      if (expected) assert.equal(r.stderr, expected.replaceAll('ADDR', address));
      else assert.match(r.stdout, /^varnel_inspector: ws target  = (127\.0\.0\.1:1\/abc|h:1\/p)\n/);
    });
  }

  test('a host name goes through the resolver', async () => {
    const { address, close } = await serve(answer(ok(TARGETS)));
    const r = await run(['--print-url', address.replace('127.0.0.1', 'localhost')]);
    close();
    assert.equal(r.status, 0, r.stderr);
  });
});
