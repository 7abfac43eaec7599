// Builds Chromium's DevTools front-end from its npm sources into a folder the
// viewer can compile in (`js_app.html` at its root):
//
//   node build.mjs <node_modules> <work folder> <output folder>
//
// <node_modules> holds the packages pinned in package-lock.json beside this
// script. The package's front_end is copied into <work folder>/front_end,
// which gets what Chromium's build would have generated (stylesheet modules,
// the protocol's modules, en-US strings, the image module, stand-ins for
// Blink's data); esbuild bundles it from there. Nothing in <node_modules> is
// changed, nothing is fetched, and the same input gives the same bytes.
import * as fs from 'node:fs';
import {createRequire} from 'node:module';
import * as path from 'node:path';

import {assetReferences, bundle, METAFILE} from './bundle.mjs';
import {listFiles} from './files.mjs';
import {generateBlinkData} from './gen_blink_data.mjs';
import {generateCssModules} from './gen_css.mjs';
import {generateDocuments} from './gen_documents.mjs';
import {generateHostRuntime} from './gen_host_runtime.mjs';
import {generateImages} from './gen_images.mjs';
import {generateInjectedScripts} from './gen_injected.mjs';
import {generateLocales, LOCALE_FOLDER} from './gen_locales.mjs';
import {generateProtocol} from './gen_protocol.mjs';
import {generateSkills} from './gen_skills.mjs';
import {NOTICES_FILE, writeNotices} from './notices.mjs';

export const DOCUMENTS = ['js_app', 'node_app'];
export const ENTRY_POINTS = [
  'entrypoints/js_app/js_app.ts',
  'entrypoints/node_app/node_app.ts',
  'entrypoints/formatter_worker/formatter_worker-entrypoint.ts',
  'entrypoints/heap_snapshot_worker/heap_snapshot_worker-entrypoint.ts',
  'entrypoints/lighthouse_worker/lighthouse_worker.ts',
  'entrypoints/wasmparser_worker/wasmparser_worker-entrypoint.ts',
];

function fail(message) {
  console.error(`upstream front-end: ${message}`);
  process.exit(1);
}

function stage(packages, work) {
  const source = path.join(packages, 'chrome-devtools-frontend');
  const staged = path.join(work, 'front_end');
  fs.rmSync(work, {recursive: true, force: true});
  fs.mkdirSync(work, {recursive: true});
  fs.cpSync(path.join(source, 'front_end'), staged, {recursive: true});
  // front_end/tsconfig.json extends this one, which sets how decorators compile.
  fs.cpSync(path.join(source, 'config/typescript'), path.join(work, 'config/typescript'), {recursive: true});
  return staged;
}

// The files the bundles name at run time, beside the bundles: the
// stylesheets the documents link, the images, the strings, and whatever a
// module reaches with `new URL(…, import.meta.url)`.
function copyAssets(frontEnd, outDir, references) {
  const copy = rel => {
    const from = path.join(frontEnd, rel);
    if (fs.existsSync(from)) {
      fs.mkdirSync(path.dirname(path.join(outDir, rel)), {recursive: true});
      fs.cpSync(from, path.join(outDir, rel), {recursive: true});
    }
  };
  for (const f of listFiles(frontEnd, f => !f.includes('/') && (f.endsWith('.css') || f === 'devtools_compatibility.js'))) {
    copy(f);
  }
  for (const f of listFiles(path.join(frontEnd, 'Images'), f => !f.includes('/') && !/\.(js|md)$/.test(f))) {
    copy(`Images/${f}`);
  }
  copy(`${LOCALE_FOLDER}/en-US.json`);
  for (const [module, {literals, folders}] of [...references].sort()) {
    const base = path.posix.dirname(module);
    for (const rel of literals) {
      const target = path.posix.normalize(path.posix.join(base, rel));
      // A worker is a bundle already written; the rest is copied.
      if (!target.startsWith('..') && !fs.existsSync(path.join(outDir, target))) {
        copy(target);
      }
    }
    for (const rel of folders) {
      const target = path.posix.normalize(path.posix.join(base, rel));
      // Only en-US is built: of a folder of locales, only its file is needed.
      copy(target.endsWith('/locales/') ? `${target}en-US.json` : target);
    }
  }
}

// The licence of each bundled library, and the package's own, beside the
// bundles, as the package keeps them.
function copyLicences(packages, frontEnd, outDir) {
  fs.copyFileSync(path.join(packages, 'chrome-devtools-frontend/LICENSE'), path.join(outDir, 'LICENSE'));
  for (const f of listFiles(path.join(frontEnd, 'third_party'), f => /(^|\/)LICEN[CS]E[^/]*$/.test(f))) {
    fs.mkdirSync(path.dirname(path.join(outDir, 'third_party', f)), {recursive: true});
    fs.copyFileSync(path.join(frontEnd, 'third_party', f), path.join(outDir, 'third_party', f));
  }
}

export async function build(packages, work, outDir) {
  const require = createRequire(path.join(packages, 'x.js'));
  const esbuild = require('esbuild');
  const frontEnd = stage(packages, work);
  // The locale's strings include those of the generated modules.
  generateBlinkData(frontEnd);
  generateHostRuntime(frontEnd);
  const counts = {
    stylesheets: generateCssModules(frontEnd),
    enums: generateProtocol(frontEnd, path.join(packages, 'devtools-protocol')),
    strings: await generateLocales(frontEnd, esbuild),
    images: generateImages(frontEnd),
    skills: generateSkills(frontEnd),
    injected: await generateInjectedScripts(frontEnd, esbuild),
  };

  const staging = `${outDir}.partial`;
  fs.rmSync(staging, {recursive: true, force: true});
  const {references} = await bundle(esbuild, frontEnd, staging, ENTRY_POINTS, path.join(work, METAFILE));
  generateDocuments(frontEnd, staging, DOCUMENTS);
  copyAssets(frontEnd, staging, references);
  copyLicences(packages, frontEnd, staging);
  writeNotices(packages, work, path.join(staging, NOTICES_FILE));
  fs.rmSync(outDir, {recursive: true, force: true});
  fs.renameSync(staging, outDir);
  return counts;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [packages, work, outDir] = process.argv.slice(2);
  if (!outDir) {
    fail('usage: node build.mjs <node_modules> <work folder> <output folder>');
  }
  try {
    const started = Date.now();
    const counts = await build(path.resolve(packages), path.resolve(work), path.resolve(outDir));
    const files = listFiles(path.resolve(outDir));
    console.log(`upstream front-end: ${files.length} files in ${outDir} (${counts.stylesheets} stylesheets, ` +
                `${counts.enums} protocol enums, ${counts.strings} strings, ${counts.images} images) in ` +
                `${((Date.now() - started) / 1000).toFixed(1)} s`);
  } catch (error) {
    fail(error.errors ? error.errors.map(e => `${e.location?.file ?? ''}:${e.location?.line ?? ''}: ${e.text}`).join('\n') : error.stack);
  }
}
