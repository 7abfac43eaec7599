// The pins of the upstream front-end's packages, moved to another release of
// chrome-devtools-frontend by scripts/update-frontend.sh. Which versions go
// together is decided here, from what the registry lists:
//   - devtools-protocol: the newest 0.0.N whose N (a Chromium commit
//     position, as the front-end's 1.0.N is) is at or below the front-end's,
//     so that the protocol is the one the front-end was written against;
//   - esbuild: the version the front-end's own package.json names.
//
//   node pins.mjs <folder with package.json> <chrome-devtools-frontend version>
//
// rewrites only the three versions in <folder>/package.json, and prints them.
import {execFileSync} from 'node:child_process';
import * as fs from 'node:fs';
import * as path from 'node:path';

export const FRONTEND = 'chrome-devtools-frontend';
export const PROTOCOL = 'devtools-protocol';
export const BUNDLER = 'esbuild';

/** The commit position in a front-end version 1.0.N, or null. */
export function frontendPosition(version) {
  const m = /^1\.0\.(\d+)$/.exec(version);
  return m ? Number(m[1]) : null;
}

/** The newest devtools-protocol 0.0.N with N at or below position, or null. */
export function protocolFor(position, versions) {
  let best = null;
  for (const v of versions) {
    const m = /^0\.0\.(\d+)$/.exec(v);
    if (m && Number(m[1]) <= position && (best === null || Number(m[1]) > best[0])) {
      best = [Number(m[1]), v];
    }
  }
  return best && best[1];
}

/** The exact esbuild version a front-end's package.json names, or null when it names a range or nothing. */
export function bundlerFor(frontendManifest) {
  const named = frontendManifest.devDependencies?.[BUNDLER] ?? frontendManifest.dependencies?.[BUNDLER];
  const m = /^[=v]?(\d+\.\d+\.\d+)$/.exec(named ?? '');
  return m ? m[1] : null;
}

function npmView(release, field) {
  const out = execFileSync('npm', ['view', '--json', release, field], {encoding: 'utf8', timeout: 120000,
                                                                      stdio: ['ignore', 'pipe', 'pipe']});
  return out.trim() ? JSON.parse(out) : undefined;
}

/** The three versions for a front-end release, or an error message. */
export function pinsFor(version, view = npmView) {
  const position = frontendPosition(version);
  if (position === null) {
    return {error: `${FRONTEND} versions read 1.0.<commit position>, not ${JSON.stringify(version)}`};
  }
  const release = `${FRONTEND}@${version}`;
  let manifest;
  let protocols;
  try {
    // A version the registry lacks gives nothing, not an error.
    if (view(release, 'version') !== version) {
      return {error: `the registry has no ${release}`};
    }
    manifest = {devDependencies: view(release, 'devDependencies'), dependencies: view(release, 'dependencies')};
    protocols = view(PROTOCOL, 'versions');
  } catch (error) {
    const said = `${error.stderr ?? ''}`;
    if (/\bE404\b/.test(said)) {
      return {error: `the registry has no ${release}`};
    }
    const line = said.split('\n').find(l => /^npm (error|ERR!)/.test(l)) ?? error.message;
    return {error: `npm could not read ${release} from the registry: ${line.trim()}`};
  }
  const bundler = bundlerFor(manifest);
  if (!bundler) {
    return {error: `${FRONTEND}@${version}'s package.json names no exact ${BUNDLER} version`};
  }
  const protocol = protocolFor(position, protocols ?? []);
  if (!protocol) {
    return {error: `no ${PROTOCOL} version is at or below position ${position}`};
  }
  return {[FRONTEND]: version, [PROTOCOL]: protocol, [BUNDLER]: bundler};
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [folder, version] = process.argv.slice(2);
  if (!version) {
    console.error('usage: node pins.mjs <folder with package.json> <chrome-devtools-frontend version>');
    process.exit(2);
  }
  const pins = pinsFor(version);
  if (pins.error) {
    console.error(`update-frontend: ${pins.error}`);
    process.exit(1);
  }
  const file = path.join(folder, 'package.json');
  const manifest = JSON.parse(fs.readFileSync(file, 'utf8'));
  Object.assign(manifest.dependencies, pins);
  fs.writeFileSync(file, `${JSON.stringify(manifest, null, 2)}\n`);
  console.log(Object.entries(pins).map(([name, v]) => `${name} ${v}`).join(', '));
}
