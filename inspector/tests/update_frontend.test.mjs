// scripts/update-frontend.sh and the rules it follows (pins.mjs): which
// devtools-protocol and esbuild go with a front-end release, and that moving
// the pins to the release they already name, or to one the registry lacks,
// changes no byte of them. Asks npm's registry (as the build's install does),
// on copies of the pins, and builds nothing.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {spawnSync} from 'node:child_process';
import {cpSync, mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join, resolve} from 'node:path';

const ROOT = resolve(import.meta.dirname, '../..');
const TOOLS = join(ROOT, 'inspector/tools/upstream_frontend');
const {bundlerFor, frontendPosition, protocolFor} = await import(join(TOOLS, 'pins.mjs'));

test('which versions go with a front-end release', () => {
  const protocols = ['0.0.1770789', '0.0.1771502', '0.0.900', '0.0.1770790-rc', '1.0.1771000', '0.0.1771501'];
  const cases = [
    // [what, got, expected]
    ['the position of 1.0.N', frontendPosition('1.0.1771501'), 1771501],
    ['no position in another shape', frontendPosition('1.0.1771501-beta'), null],
    ['no position in a range', frontendPosition('^1.0.1'), null],
    ['the protocol at the position itself', protocolFor(1771501, protocols), '0.0.1771501'],
    ['else the newest below it, by number, not by text', protocolFor(1771500, protocols), '0.0.1770789'],
    ['none below', protocolFor(899, protocols), null],
    ['esbuild as the front-end names it', bundlerFor({devDependencies: {esbuild: '0.28.2'}}), '0.28.2'],
    ['or among its dependencies', bundlerFor({dependencies: {esbuild: '0.25.1'}}), '0.25.1'],
    ['a range names no version', bundlerFor({devDependencies: {esbuild: '^0.28.2'}}), null],
    ['nor does its absence', bundlerFor({devDependencies: {}}), null],
  ];
  for (const [what, got, expected] of cases) {
    assert.equal(got, expected, what);
  }
});

function updateCopy(t, version) {
  const dir = mkdtempSync(join(tmpdir(), 'update-frontend-'));
  t.after(() => rmSync(dir, {recursive: true, force: true}));
  cpSync(join(TOOLS, 'package.json'), join(dir, 'package.json'));
  cpSync(join(TOOLS, 'package-lock.json'), join(dir, 'package-lock.json'));
  const r = spawnSync(join(ROOT, 'scripts/update-frontend.sh'), ['--pins-only', version],
                      {encoding: 'utf8', timeout: 100000, env: {...process.env, UPSTREAM_PINS_DIR: dir}});
  const unchanged = ['package.json', 'package-lock.json'].every(
      f => readFileSync(join(dir, f)).equals(readFileSync(join(TOOLS, f))));
  return {status: r.status, err: r.stderr, unchanged};
}

test('moving the pins changes nothing when nothing moves or the release is not there', async (t) => {
  const current = JSON.parse(readFileSync(join(TOOLS, 'package.json'), 'utf8')).dependencies['chrome-devtools-frontend'];
  const cases = [
    ['the release already pinned', current, 0, /the pins are already chrome-devtools-frontend \S+, devtools-protocol \S+, esbuild \S+/],
    ['a release the registry lacks', '1.0.1', 1, /update-frontend: the registry has no chrome-devtools-frontend@1\.0\.1\n/],
    ['a version of another shape', 'latest', 1, /versions read 1\.0\.<commit position>, not "latest"/],
  ];
  for (const [name, version, status, message] of cases) {
    await t.test(name, (t) => {
      const r = updateCopy(t, version);
      assert.equal(r.status, status, r.err);
      assert.match(r.err, message);
      assert.ok(r.unchanged, 'the pins changed');
    });
  }
});
