// The build's front-end install step (inspector/tools/fetch_frontend.cmake)
// and the manifest check (frontend_manifest.cmake), run as the build runs
// them: against a registry that stalls or refuses, offline from a tarball
// placed beforehand, against a folder edited after its install, and over a
// folder an earlier pin installed.
//   FRONTEND_PACKAGE_DIR=<folder with the checked tarball> node this-file
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { appendFileSync, copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import net from 'node:net';

const ROOT = resolve(import.meta.dirname, '../..');
const PIN = join(ROOT, 'cmake/frontend-integrity');
const FETCH = join(ROOT, 'inspector/tools/fetch_frontend.cmake');
const CHECK = join(ROOT, 'inspector/tools/frontend_manifest.cmake');
const PACKAGE_DIR = process.env.FRONTEND_PACKAGE_DIR ?? join(ROOT, 'inspector/frontend-package');
const pin = Object.fromEntries(readFileSync(PIN, 'utf8').split('\n').filter((l) => /^\w+=/.test(l))
  .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
// npm names a scoped package @scope/name scope-name-<version>.tgz.
const TARBALL = `${pin.package.replace(/^@/, '').replace('/', '-')}-${pin.version}.tgz`;

function cmake(args, env = {}) {
  return new Promise((done) => {
    const started = performance.now();
    const child = spawn('cmake', args, { env: { ...process.env, ...env } });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    // CMake wraps its messages; compare them as one line.
    child.on('close', (status) => done({ status, out: out.replace(/\s+/g, ' '), seconds: (performance.now() - started) / 1000 }));
  });
}

function scratch(t) {
  const dir = mkdtempSync(join(tmpdir(), 'frontend-fetch-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A fresh npm cache and the given registry, so nothing comes from the machine's cache.
const fetchRun = (dir, registry, timeout) => cmake([
  `-DPIN_FILE=${PIN}`, `-DDEST=${join(dir, 'frontend')}`, `-DWORK_DIR=${join(dir, 'work')}`,
  `-DPACKAGE_DIR=${join(dir, 'package')}`, `-DFETCH_TIMEOUT=${timeout}`, '-P', FETCH,
], { npm_config_registry: registry, npm_config_cache: join(dir, 'npm-cache'), npm_config_offline: 'false' });

test('a registry that accepts and never answers stops the build at the bound, saying what it waited for', async (t) => {
  const held = new Set();
  const server = net.createServer((s) => { held.add(s); s.on('error', () => {}); });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  t.after(() => { for (const s of held) s.destroy(); server.close(); });
  const dir = scratch(t);
  const r = await fetchRun(dir, `http://127.0.0.1:${server.address().port}/`, 8);
  assert.notEqual(r.status, 0);
  assert.ok(r.seconds < 8 + 10, `took ${r.seconds} s`);
  assert.match(r.out, /waiting at most 8 s/);
  assert.match(r.out, /could not download the DevTools front-end package .* \(stopped after 8 s/);
  assert.match(r.out, /place the package tarball .* at .*package/);
  assert.ok(!existsSync(join(dir, 'frontend')));
});

test('a registry that refuses fails without long retries', async (t) => {
  const server = net.createServer();
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const port = server.address().port;
  await new Promise((r) => server.close(r));
  const dir = scratch(t);
  const r = await fetchRun(dir, `http://127.0.0.1:${port}/`, 120);
  assert.notEqual(r.status, 0);
  assert.match(r.out, /could not download the DevTools front-end package .* \(exit status/);
  assert.ok(r.seconds < 30, `took ${r.seconds} s`);
});

test('offline: a tarball placed beforehand installs the folder and its manifest, and a second build folder fetches nothing', async (t) => {
  assert.ok(existsSync(join(PACKAGE_DIR, TARBALL)), `run the build first: no ${TARBALL} in ${PACKAGE_DIR}`);
  const dir = scratch(t);
  const offline = 'http://127.0.0.1:9/';  // nothing listens on the discard port
  const pkg = join(dir, 'package');
  await cmake(['-E', 'make_directory', pkg]);
  copyFileSync(join(PACKAGE_DIR, TARBALL), join(pkg, TARBALL));
  const first = await fetchRun(dir, offline, 20);
  assert.equal(first.status, 0, first.out);
  assert.doesNotMatch(first.out, /Fetching/);
  assert.ok(existsSync(join(dir, 'frontend/js_app.html')));
  const manifest = readFileSync(join(pkg, 'manifest.sha512'), 'utf8').trim().split('\n');
  assert.equal(manifest[0], `integrity=${pin.integrity}`);
  assert.ok(manifest.some((l) => l.endsWith('  js_app.html')));
  // The package keeps its licence beside the front-end folder, not at its
  // root; the notices get it all the same.
  assert.equal(readFileSync(join(dir, 'work/licenses.txt'), 'utf8'), 'dist/third-party/LICENSE\n');
  assert.ok(existsSync(join(dir, 'work/licenses/dist/third-party/LICENSE')));

  // Another build folder over the same front-end: no fetch, no unpacking.
  const second = await cmake([
    `-DPIN_FILE=${PIN}`, `-DDEST=${join(dir, 'frontend')}`, `-DWORK_DIR=${join(dir, 'work2')}`,
    `-DPACKAGE_DIR=${pkg}`, '-P', FETCH,
  ], { npm_config_registry: offline });
  assert.equal(second.status, 0, second.out);
  assert.doesNotMatch(second.out, /Fetching|Installed/);
});

test('a folder changed after its install is refused when the table is made', async (t) => {
  const dir = scratch(t);
  const folder = join(dir, 'f');
  const manifest = join(dir, 'manifest.sha512');
  await cmake(['-E', 'make_directory', join(folder, 'sub')]);
  writeFileSync(join(folder, 'a.js'), 'a');
  writeFileSync(join(folder, 'sub/b.css'), 'b');
  // Written by the same function the install uses.
  writeFileSync(join(dir, 'write.cmake'),
    `cmake_minimum_required(VERSION 3.25)\ninclude("${CHECK}")\nvarnel_write_frontend_manifest("${folder}" "${manifest}" "sha512-x")\n`);
  assert.equal((await cmake(['-P', join(dir, 'write.cmake')])).status, 0);
  const check = () => cmake([`-DDIR=${folder}`, `-DMANIFEST=${manifest}`, '-DINTEGRITY=sha512-x', '-P', CHECK]);
  assert.equal((await check()).status, 0);

  const changes = [
    [() => appendFileSync(join(folder, 'a.js'), ' '), () => writeFileSync(join(folder, 'a.js'), 'a'), "'a.js' differs from the package's copy"],
    [() => writeFileSync(join(folder, 'sub/new.js'), ''), () => unlinkSync(join(folder, 'sub/new.js')), "'sub/new.js' is not part of the package"],
    [() => unlinkSync(join(folder, 'sub/b.css')), () => writeFileSync(join(folder, 'sub/b.css'), 'b'), "'sub/b.css' is missing"],
  ];
  for (const [change, undo, why] of changes) {
    change();
    const r = await check();
    assert.notEqual(r.status, 0, why);
    assert.ok(r.out.includes(`no longer holds the pinned front-end: ${why}`), r.out);
    undo();
    assert.equal((await check()).status, 0);
  }
  const other = await cmake([`-DDIR=${folder}`, `-DMANIFEST=${manifest}`, '-DINTEGRITY=sha512-y', '-P', CHECK]);
  assert.match(other.out, /is for another package/);
});

test('when the pin moves on, a folder installed for the earlier pin is replaced, unless it was edited', async (t) => {
  assert.ok(existsSync(join(PACKAGE_DIR, TARBALL)), `run the build first: no ${TARBALL} in ${PACKAGE_DIR}`);
  const offline = 'http://127.0.0.1:9/';
  for (const edited of [false, true]) {
    const dir = scratch(t);
    const pkg = join(dir, 'package');
    const folder = join(dir, 'frontend');
    await cmake(['-E', 'make_directory', pkg, folder]);
    copyFileSync(join(PACKAGE_DIR, TARBALL), join(pkg, TARBALL));
    // An earlier pin's install: its folder and its manifest.
    writeFileSync(join(folder, 'js_app.html'), 'earlier');
    writeFileSync(join(dir, 'write.cmake'), `cmake_minimum_required(VERSION 3.25)\ninclude("${CHECK}")\n`
      + `varnel_write_frontend_manifest("${folder}" "${join(pkg, 'manifest.sha512')}" "sha512-earlier")\n`);
    assert.equal((await cmake(['-P', join(dir, 'write.cmake')])).status, 0);
    if (edited) writeFileSync(join(folder, 'js_app.html'), 'edited by hand');
    const r = await fetchRun(dir, offline, 20);
    if (edited) {
      assert.notEqual(r.status, 0, r.out);
      assert.match(r.out, /does not hold the front-end of/);
      assert.equal(readFileSync(join(folder, 'js_app.html'), 'utf8'), 'edited by hand');
    } else {
      assert.equal(r.status, 0, r.out);
      assert.match(r.out, /Replacing the front-end of an earlier pin/);
      assert.notEqual(readFileSync(join(folder, 'js_app.html'), 'utf8'), 'earlier');
      assert.equal(readFileSync(join(pkg, 'manifest.sha512'), 'utf8').split('\n')[0], `integrity=${pin.integrity}`);
    }
  }
});
