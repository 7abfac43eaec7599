// Peers for the tests that run the program itself (Linux and Windows): a
// real node or Deno inspector, a loopback server that answers as told, and
// the error report the program prints for a discovery failure.
import { spawn } from 'node:child_process';
import net from 'node:net';

// The report for a failure to read targets from `address`, with its causes.
export function report(address, ...causes) {
  let text = `Error: failed to read inspector targets from http://${address}/json\n\nCaused by:`;
  if (causes.length === 1) text += '\n    ' + causes[0].replaceAll('\n', '\n    ');
  else causes.forEach((c, i) => (text += `\n${String(i).padStart(5)}: ` + c.replaceAll('\n', '\n       ')));
  return text + '\n';
}

// A server on a free loopback port whose connections `onConnection` handles.
export async function serve(onConnection) {
  const sockets = new Set();
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    onConnection(socket);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const address = `127.0.0.1:${server.address().port}`;
  const close = () => { for (const s of sockets) s.destroy(); server.close(); };
  return { address, server, close };
}

// A node process with its inspector on a free loopback port, kept alive.
export function startNodeInspector() {
  return listening(spawn(process.execPath, ['--inspect=127.0.0.1:0', '-e', 'setInterval(() => {}, 1000)']));
}

// Deno running `script` (a file) with `inspectFlag` (--inspect, --inspect-wait,
// --inspect-brk) on a free loopback port. Its caches go to `denoDir`, and it
// asks no server about updates.
export function startDenoInspector(deno, script, denoDir, inspectFlag = '--inspect') {
  const env = { ...process.env, DENO_DIR: denoDir, DENO_NO_UPDATE_CHECK: '1', NO_COLOR: '1' };
  return listening(spawn(deno, ['run', `${inspectFlag}=127.0.0.1:0`, script], { env }));
}

// The inspector's address and target, from the process's own
// "Debugger listening on ws://..." line (node and Deno print the same).
function listening(child) {
  return new Promise((resolve, reject) => {
    let err = '';
    child.stderr.on('data', (d) => {
      err += d;
      const m = err.match(/Debugger listening on ws:\/\/(\S+)/);
      if (m) resolve({ child, wsTarget: m[1], address: m[1].split('/')[0] });
    });
    child.on('exit', () => reject(new Error(`${child.spawnfile} exited: ${err}`)));
  });
}
