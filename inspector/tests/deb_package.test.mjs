// The Debian package as a user gets it: `cmake --build <folder> --target deb`
// packs it; its control fields, its file list and lintian's verdict are
// checked; unpacked into a temporary root (never installed on this machine),
// its executable runs against a real node inspector, with --print-url and
// with a window under Xvfb that releases a waiting script, loading the
// window module and the engine extension from the unpacked tree.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import {
  cleanUp, endWithin, findWindows, processTree, requestClose, startInspector, startViewer, startXvfb,
  tempHome, until, viewerEnv,
} from './gui_harness.mjs';

const BUILD_DIR = process.env.VARNEL_BUILD_DIR;
const VERSION = process.env.VARNEL_VERSION;
const FRONTEND = process.env.VARNEL_FRONTEND_DIR;
assert.ok(BUILD_DIR && VERSION && FRONTEND, 'VARNEL_BUILD_DIR, VARNEL_VERSION and VARNEL_FRONTEND_DIR must be set');

const ARCH = execFileSync('dpkg', ['--print-architecture'], { encoding: 'utf8' }).trim();
const DEB = join(BUILD_DIR, `varnel-inspector_${VERSION}_${ARCH}.deb`);
const DOC = 'usr/share/doc/varnel-inspector';
const MODULE = 'usr/lib/varnel_inspector/window_gtk.so';
const EXTENSION = 'usr/lib/varnel_inspector/engine/web_process_messages.so';
const PRELOAD = 'usr/lib/varnel_inspector/preload/engine_preload.so';

const built = spawnSync('cmake', ['--build', BUILD_DIR, '--target', 'deb'], { encoding: 'utf8' });
assert.equal(built.status, 0, `the deb target failed:\n${built.stdout}${built.stderr}`);
const dpkgDeb = (...args) => execFileSync('dpkg-deb', [...args], { encoding: 'utf8' });

const root = mkdtempSync(join(tmpdir(), 'varnel-deb-'));
process.on('exit', () => rmSync(root, { recursive: true, force: true }));
dpkgDeb('-x', DEB, root);

test('control fields: name, version, Depends from the binaries, what the window needs', () => {
  const field = (name) => dpkgDeb('-f', DEB, name).trim();
  assert.equal(field('Package'), 'varnel-inspector');
  assert.equal(field('Version'), VERSION);
  assert.equal(field('Architecture'), ARCH);
  assert.equal(field('Section'), 'devel');

  const depends = field('Depends').split(/,\s*/).map((d) => d.split(' ')[0]);
  for (const name of ['libc6', 'libgtk-4-1', 'libwebkitgtk-6.0-4'])
    assert.ok(depends.includes(name), `Depends names ${name}: ${depends}`);
  const buildOnly = depends.filter((d) => /-dev$|^nodejs$|^npm$|gtest|^cmake$|^g\+\+/.test(d));
  assert.deepEqual(buildOnly, [], 'nothing that only the build needs');

  const description = field('Description');
  assert.match(description, /GTK 4 and WebKitGTK 6\.0/);
  assert.match(description, /--print-url/);

  // No maintainer scripts: nothing runs at install or removal.
  const control = execFileSync('sh', ['-c', 'dpkg-deb --ctrl-tarfile "$0" | tar t', DEB], { encoding: 'utf8' });
  assert.deepEqual(control.split('\n').filter((l) => l && !l.endsWith('/')).sort(), ['./control', './md5sums']);
});

test('files: where the program looks for them, owned by root, with Debian modes', () => {
  const files = {};
  for (const line of dpkgDeb('-c', DEB).trim().split('\n')) {
    const [mode, owner, , , , ...rest] = line.split(/\s+/);
    const path = rest.join(' ').replace(/^\.\//, '');
    assert.equal(owner, 'root/root', path);
    if (mode.startsWith('d')) assert.equal(mode, 'drwxr-xr-x', path);
    else files[path] = mode;
  }
  assert.deepEqual(files, {
    'usr/bin/varnel_inspector': '-rwxr-xr-x',
    [MODULE]: '-rw-r--r--',
    [EXTENSION]: '-rw-r--r--',
    [PRELOAD]: '-rw-r--r--',
    [`${DOC}/THIRD_PARTY_NOTICES.txt`]: '-rw-r--r--',
    [`${DOC}/changelog.gz`]: '-rw-r--r--',
    [`${DOC}/copyright`]: '-rw-r--r--',
    'usr/share/man/man1/varnel_inspector.1.gz': '-rw-r--r--',
  });

  // The executable links no GUI library: --print-url runs where GTK is absent.
  const needed = execFileSync('readelf', ['-d', join(root, 'usr/bin/varnel_inspector')], { encoding: 'utf8' })
    .split('\n').map((l) => /\(NEEDED\).*\[(.+)\]/.exec(l)?.[1]).filter(Boolean);
  assert.deepEqual(needed.filter((n) => !/^(libc\.so\.6|libm\.so\.6|ld-linux[-\w.]*\.so\.\d)$/.test(n)), [], `the executable needs ${needed}`);

  const man = gunzipSync(readFileSync(join(root, 'usr/share/man/man1/varnel_inspector.1.gz'))).toString();
  assert.match(man.split('\n')[0], new RegExp(`^\\.TH VARNEL_INSPECTOR 1 "[^"]+" "varnel_inspector ${VERSION.replaceAll('.', '\\.')}"`));
  const changelog = gunzipSync(readFileSync(join(root, DOC, 'changelog.gz'))).toString();
  assert.ok(changelog.startsWith(`varnel-inspector (${VERSION}) `), changelog.split('\n')[0]);

  const copyright = readFileSync(join(root, DOC, 'copyright'), 'utf8');
  assert.ok(copyright.startsWith('Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n'));
  const notices = readFileSync(join(root, DOC, 'THIRD_PARTY_NOTICES.txt'), 'utf8');
  assert.match(notices, /^Third-party software in varnel_inspector/);
  // Every library the front-end's bundles hold is named in both, with a licence.
  const libraries = [...readFileSync(join(FRONTEND, 'THIRD_PARTY_NOTICES.txt'), 'utf8')
    .matchAll(/^  (third_party\/\S+)\/\n      licence: (\S+)$/gm)];
  assert.ok(libraries.length > 0, 'the front-end names no library');
  for (const [, folder, licence] of libraries) {
    assert.ok(notices.includes(`  ${folder}/\n      licence: ${licence}\n`), `notices name ${folder}`);
    assert.match(copyright, new RegExp(`^Files: inspector/frontend/${folder.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}/\\*\nCopyright: .+(\n .+)*\nLicense: \\S+`, 'm'),
      `copyright names ${folder}`);
  }
});

test('lintian: no errors and no warnings', () => {
  const run = spawnSync('lintian', ['--fail-on', 'error,warning', '--pedantic', '--info', DEB], { encoding: 'utf8' });
  const tags = run.stdout.split('\n').filter((l) => /^[EWIP]: /.test(l));
  console.log(tags.join('\n'));
  assert.equal(run.status, 0, `lintian:\n${run.stdout}${run.stderr}`);
  assert.deepEqual(tags.filter((t) => /^[EW]: /.test(t)), []);
});

test('the unpacked program against a real node: --print-url, then a window that releases the script', async () => {
  const viewer = join(root, 'usr/bin/varnel_inspector');
  try {
    const inspector = await startInspector();
    const env = viewerEnv({});
    delete env.LD_LIBRARY_PATH;
    const printed = spawnSync(viewer, ['--print-url', inspector.address], { env, encoding: 'utf8' });
    assert.equal(printed.status, 0, printed.stderr);
    assert.match(printed.stdout, /^varnel_inspector: ws target {2}= 127\.0\.0\.1:\d+\/[0-9a-f-]+\n/);
    assert.equal(printed.stdout.split('\n').length, 4);

    const { display } = await startXvfb();
    const { env: homeEnv } = tempHome();
    const run = startViewer([inspector.address], { ...env, DISPLAY: display, ...homeEnv }, viewer);
    await until('the front-end to release the waiting script', () => inspector.released(), 60000);

    // The module, the engine extension and the preload library come from the unpacked tree.
    const maps = (pid) => { try { return readFileSync(`/proc/${pid}/maps`, 'utf8'); } catch { return ''; } };
    assert.ok(maps(run.child.pid).includes(join(root, MODULE)), 'the viewer loaded the packaged module');
    assert.ok(processTree(run.child.pid).slice(1).some((pid) => maps(pid).includes(join(root, EXTENSION))),
      'a web process loaded the packaged engine extension');
    assert.ok(processTree(run.child.pid).slice(1).some((pid) => maps(pid).includes(join(root, PRELOAD))),
      'a web process started with the packaged preload library');

    const [id] = findWindows(display);
    requestClose(display, id);
    assert.deepEqual(await endWithin(run, 15000), { code: 0, signal: null }, run.stderr);
    assert.equal(run.stderr, '');
  } finally {
    await cleanUp();
  }
});
