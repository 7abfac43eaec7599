// The library preloaded into the engine's processes, run in two real
// programs of the same source: one named like WebKit's own (it keeps its
// mappings whole and passes the library on), one not (its madvise goes
// through, and the library leaves LD_PRELOAD for its children). Without the
// library the same calls split the range: the check itself sees the fault.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';

const LIBRARY = process.env.ENGINE_PRELOAD_LIB;
const ENGINE_NAMED = process.env.ENGINE_PRELOAD_CHECK_ENGINE;
const PLAIN = process.env.ENGINE_PRELOAD_CHECK_PLAIN;
const OTHER = 'libm.so.6'; // a user's own preload, kept

function run(bin, preload) {
  const env = { ...process.env };
  if (preload === undefined) delete env.LD_PRELOAD;
  else env.LD_PRELOAD = preload;
  const [mappings, ...rest] = execFileSync(bin, { env, encoding: 'utf8' }).trim().split(' ');
  return { mappings: Number(mappings), preload: rest.join(' ') };
}

test('the core-file advice splits 64 pages into 64 mappings without the library', () => {
  assert.equal(run(ENGINE_NAMED).mappings, 64);
});

const cases = [
  // [what, program, LD_PRELOAD, mappings, LD_PRELOAD handed on]
  ['engine program, library alone', () => ENGINE_NAMED, () => LIBRARY, 1, () => LIBRARY],
  ['engine program, after the user\'s', () => ENGINE_NAMED, () => `${OTHER}:${LIBRARY}`, 1, () => `${OTHER}:${LIBRARY}`],
  ['other program, library alone', () => PLAIN, () => LIBRARY, 64, () => ''],
  ['other program, spaces and colons', () => PLAIN, () => `${LIBRARY} ${OTHER}`, 64, () => OTHER],
];
for (const [what, bin, preload, mappings, handedOn] of cases) {
  test(what, () => {
    assert.deepEqual(run(bin(), preload()), { mappings, preload: handedOn() });
  });
}
