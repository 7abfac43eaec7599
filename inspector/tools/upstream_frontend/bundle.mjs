// Bundles the staged sources with esbuild, splitting what the entry points
// share into chunks, so the window loads a few dozen files at start instead
// of every module, and each lazily loaded panel stays a file of its own.
//
// The sources find their images, workers and locale files with
// `new URL('<relative>', import.meta.url)` and `import.meta.resolve`, written
// for the module's own place in the tree; in a bundle `import.meta.url` is the
// bundle's. Every bundle is written two folders below the root
// (`entrypoints/<name>/` and `entrypoints/chunks/`), so each module's
// `import.meta` is replaced by its own URL made from the bundle's: the
// relative names then resolve as they did in the sources. The files the page
// scripts import by a module's path (page_modules.mjs) are the one exception:
// they hold only re-exports of a chunk, and nothing of their own.
import * as fs from 'node:fs';
import * as path from 'node:path';

import {PAGE_MODULES, pageModuleEntryPoints, pageModuleOutputs, pageModulePlugin} from './page_modules.mjs';

export const BUNDLE_DEPTH = 2;
// How every script the build makes is written, bundles and injected scripts
// alike. JavaScriptCore parses each module twice at start (once to read its
// imports, once to compile its top level) and every function again when it
// first runs, so each byte the window loads before it connects costs three
// passes of the parser: local names are shortened, as Chromium's own release
// build of the front-end does, and every character above U+007F is written
// as an escape, so that the engine keeps each file as 8-bit text (one such
// character makes it keep the whole file as 16-bit text, twice the memory,
// and parses it on the slower path). Exported names, properties and strings
// stay as they are: the page scripts reach the modules by those.
export const OUTPUT_OPTIONS = {
  target: 'es2023',
  minifyWhitespace: true,
  minifySyntax: true,
  minifyIdentifiers: true,
  legalComments: 'eof',
  charset: 'ascii',
  logLevel: 'silent',
};
// esbuild's record of the bundles' inputs, in the work folder: what the
// notices are made from, and never part of the folder compiled in.
export const METAFILE = 'metafile.json';

const loaders = {'.ts': 'ts', '.js': 'js', '.mjs': 'js'};

/** Where a module's relative `new URL` names point: literal files and templated folders. */
export function assetReferences(text) {
  const literals = [...text.matchAll(/new URL\(\s*(['"])([^'"$]+)\1\s*,\s*import\.meta\.url\s*\)/g)].map(m => m[2]);
  const folders = [...text.matchAll(/new URL\(\s*`([^`$]*\/)\$\{[^`]*`\s*,\s*import\.meta\.url\s*\)/g)].map(m => m[1]);
  return {literals, folders};
}

function moduleUrlPlugin(frontEnd, references) {
  const root = '../'.repeat(BUNDLE_DEPTH);
  return {
    name: 'module-url',
    setup(build) {
      build.onLoad({filter: /\.(ts|m?js)$/}, args => {
        const text = fs.readFileSync(args.path, 'utf8');
        if (!text.includes('import.meta')) {
          return undefined;
        }
        const rel = path.relative(frontEnd, args.path).split(path.sep).join('/');
        const asJs = rel.replace(/\.ts$/, '.js');
        references.set(rel, assetReferences(text));
        const moduleUrl = `new URL(${JSON.stringify(root + asJs)}, import.meta.url).href`;
        const contents = text.replaceAll('import.meta.resolve(', `((s) => new URL(s, ${moduleUrl}).href)(`)
                             .replaceAll(/import\.meta\.url\b/g, `(${moduleUrl})`);
        return {contents, loader: loaders[path.extname(args.path)], resolveDir: path.dirname(args.path)};
      });
    },
  };
}

// esbuild's record of what went into each bundle, with every object's keys
// sorted, so that the same input writes the same bytes; the notices are made
// from its inputs. For a script with neither import nor export (the diff
// library, the Lighthouse bundle) esbuild records an input's `format` in some
// runs and not in others, though the bundles' bytes are the same; it is left
// out.
function writeMetafile(metafile, file) {
  const sorted = value => Array.isArray(value) ? value.map(sorted)
      : value && typeof value === 'object'
      ? Object.fromEntries(Object.keys(value).sort().map(k => [k, sorted(value[k])]))
      : value;
  const inputs = Object.fromEntries(Object.entries(metafile.inputs).map(([name, {format, ...rest}]) => [name, rest]));
  fs.writeFileSync(file, `${JSON.stringify(sorted({...metafile, inputs}), null, 1)}\n`);
}

/**
 * Bundles entryPoints (and the page modules) into outDir and writes
 * esbuild's metafile to metafileOut.
 */
export async function bundle(esbuild, frontEnd, outDir, entryPoints, metafileOut, pageModules = PAGE_MODULES) {
  const references = new Map();
  const result = await esbuild.build({
    absWorkingDir: frontEnd,
    entryPoints: [...entryPoints.map(e => path.join(frontEnd, e)),
                  ...pageModuleEntryPoints(pageModules)],
    outbase: frontEnd,
    outdir: outDir,
    entryNames: '[dir]/[name]',
    chunkNames: 'entrypoints/chunks/[name]-[hash]',
    bundle: true,
    splitting: true,
    format: 'esm',
    ...OUTPUT_OPTIONS,
    metafile: true,
    // Only the node host's branch of the platform layer imports these; a
    // page never loads that chunk.
    external: ['node:*'],
    tsconfig: path.join(frontEnd, 'tsconfig.json'),
    plugins: [pageModulePlugin(frontEnd), moduleUrlPlugin(frontEnd, references)],
  });
  const written = pageModuleOutputs(result.metafile);
  for (const {module, copied} of written) {
    if (copied.length > 0) {
      throw new Error(`${module} is not loaded by the front-end: its page module would be a copy of ${copied.length} module(s)`);
    }
  }
  const reExports = new Set(written.map(m => m.out));
  for (const out of Object.keys(result.metafile.outputs).filter(o => !reExports.has(o))) {
    const depth = out.split('/').length - 1 - path.relative(frontEnd, outDir).split('/').length;
    if (depth !== BUNDLE_DEPTH) {
      throw new Error(`bundle ${out} is not ${BUNDLE_DEPTH} folders below the root`);
    }
  }
  writeMetafile(result.metafile, metafileOut);
  return {metafile: result.metafile, references};
}
