// The real binary against Deno's inspector, the second V8 inspector beside
// node's: Deno answers /json in its own way (lower-case header names, the
// target's members in alphabetical order, webSocketDebuggerUrl last), and
// its --inspect-wait and --inspect-brk list the target before the script
// runs. Run: VARNEL_INSPECTOR_BIN=<binary> VARNEL_DENO=<deno> node this-file
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDenoInspector } from './inspector_peers.mjs';

const BIN = process.env.VARNEL_INSPECTOR_BIN;
const DENO = process.env.VARNEL_DENO;
assert.ok(BIN && DENO, 'VARNEL_INSPECTOR_BIN and VARNEL_DENO must name the viewer and deno');

const work = mkdtempSync(join(tmpdir(), 'varnel-deno-'));
process.on('exit', () => rmSync(work, { recursive: true, force: true }));
const script = join(work, 'main.js');
writeFileSync(script, "console.log('running'); setInterval(() => {}, 1000);\n");

function printUrl(address) {
  const started = performance.now();
  const env = { ...process.env };
  delete env.VARNEL_INSPECTOR_FRONTEND;
  const child = spawn(BIN, ['--print-url', address], { env });
  let stdout = '', stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  return new Promise((resolve) => child.on('close', (status) =>
    resolve({ status, stdout, stderr, ms: performance.now() - started })));
}

test('--print-url against deno run --inspect, --inspect-wait and --inspect-brk', async () => {
  for (const flag of ['--inspect', '--inspect-wait', '--inspect-brk']) {
    const deno = await startDenoInspector(DENO, script, join(work, 'deno-dir'), flag);
    let stdout = '';
    deno.child.stdout.on('data', (d) => (stdout += d));
    try {
      const r = await printUrl(deno.address);
      assert.deepEqual([r.status, r.stderr], [0, ''], flag);
      assert.equal(r.stdout,
        `varnel_inspector: ws target  = ${deno.wsTarget}\n`
        + `varnel_inspector: devtools   = http://devtools.localhost/js_app.html?ws=${deno.wsTarget}&experiments=true&v8only=true\n`
        + 'varnel_inspector: (frontend is embedded; override with VARNEL_INSPECTOR_FRONTEND)\n', flag);
      assert.ok(r.ms < 1000, `${flag}: answered in ${r.ms} ms`);
      // Reading the targets attaches no debugger: a waiting script still waits.
      if (flag !== '--inspect') assert.equal(stdout, '', `${flag}: the script did not start`);
    } finally {
      deno.child.kill();
    }
  }
});
