// Time per MiB of /json body, for each shape of body the fault matrix checks
// for memory: the real binary with --print-url against a loopback server
// that answers with the body and closes. Prints, for each shape, the median
// of several runs, the time beyond a tiny body's run, and that time per MiB.
//   VARNEL_INSPECTOR_BIN=build/default/varnel_inspector node bench/json_body_bench.mjs [MiB] [runs]
import { spawn } from 'node:child_process';
import net from 'node:net';
import { BODY_SHAPES } from '../inspector/tests/json_body_shapes.mjs';

const BIN = process.env.VARNEL_INSPECTOR_BIN ?? 'build/default/varnel_inspector';
const MIB = Number(process.argv[2] ?? 20);
const RUNS = Number(process.argv[3] ?? 5);

async function serve(response) {
  const server = net.createServer((socket) => {
    let request = '';
    socket.on('error', () => {});
    socket.on('data', (d) => {
      if (request.includes('\r\n\r\n')) return;
      request += d.toString('latin1');
      if (request.includes('\r\n\r\n')) socket.end(response);
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return server;
}

function runOnce(address) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    const child = spawn(BIN, ['--print-url', address], { stdio: ['ignore', 'ignore', 'inherit'] });
    child.on('close', (status) => (status === 0 ? resolve(performance.now() - started) : reject(new Error(`status ${status}`))));
  });
}

async function median(body) {
  const server = await serve(Buffer.from('HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n' + body));
  const address = `127.0.0.1:${server.address().port}`;
  const times = [];
  for (let i = 0; i < RUNS; ++i) times.push(await runOnce(address));
  server.close();
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const baseline = await median('[{"webSocketDebuggerUrl":"ws://127.0.0.1:1/abc"}]');
console.log(`binary: ${BIN}; ${RUNS} runs each, medians; a tiny body takes ${baseline.toFixed(1)} ms`);
console.log('| shape | body | run | beyond a tiny body | per MiB |');
console.log('|---|---|---|---|---|');
for (const [name, make] of Object.entries(BODY_SHAPES)) {
  const body = make(MIB * 1024 * 1024);
  const mib = body.length / 1048576;
  const ms = await median(body);
  const extra = ms - baseline;
  console.log(`| ${name} | ${mib.toFixed(1)} MiB | ${ms.toFixed(0)} ms | ${extra.toFixed(0)} ms | ${(extra / mib).toFixed(1)} ms |`);
}
