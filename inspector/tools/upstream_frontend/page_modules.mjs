// The window's page scripts (inspector/src/page_scripts/) reach the
// front-end's modules by their paths in the source tree
// (`import(new URL('core/sdk/sdk.js', location.href))`), and need the very
// instances the front-end runs: the class whose prototype they patch, the
// registry they add to. A bundled folder has no file at those paths, so the
// build writes one per module the page scripts name, and each holds nothing
// but an `export * from` the shared chunk that holds the module: the page then
// gets the module the front-end itself imported, never a second copy.
//
// Each such file is an entry point of its own whose only module is a stub
// (`export * from '<the module>'`). The module itself is also reached from the
// front-end's entry points, so esbuild puts it in a shared chunk two folders
// below the root, where its `import.meta` resolves as it should; the file at
// the module's path takes no module's code. A module the front-end never
// loads would be copied into that file instead, and the build refuses that.
// The suite's and the benchmarks' page functions reach the front-end the
// same way (inspector/tests/, bench/), so their modules are listed too.
import * as fs from 'node:fs';
import * as path from 'node:path';

export const PAGE_MODULES = [
  'core/common/common.ts',
  'core/host/host.ts',
  'core/root/root.ts',
  'core/sdk/sdk.ts',
  'models/bindings/bindings.ts',
  'models/breakpoints/breakpoints.ts',
  'models/heap_snapshot/heap_snapshot.ts',
  'models/workspace/workspace.ts',
  'panels/console/console.ts',
  'panels/network/network.ts',
  'panels/profiler/profiler.ts',
  'panels/sources/sources.ts',
  'panels/timeline/timeline.ts',
  'ui/legacy/components/utils/utils.ts',
  'ui/legacy/legacy.ts',
];

const NAMESPACE = 'page-module';

/** The file a page script imports for a module of the sources: `core/sdk/sdk.ts` -> `core/sdk/sdk.js`. */
export const pageModuleFile = (module) => module.replace(/\.ts$/, '.js');

/** esbuild's entry points for page modules: each written at its module's own path. */
export const pageModuleEntryPoints = (modules) =>
  modules.map(m => ({in: `${NAMESPACE}:${m}`, out: pageModuleFile(m).replace(/\.js$/, '')}));

/** Resolves and loads the stubs named by pageModuleEntryPoints. */
export function pageModulePlugin(frontEnd) {
  return {
    name: NAMESPACE,
    setup(build) {
      build.onResolve({filter: new RegExp(`^${NAMESPACE}:`)}, args => ({path: args.path.slice(NAMESPACE.length + 1), namespace: NAMESPACE}));
      build.onLoad({filter: /.*/, namespace: NAMESPACE}, args => ({
        contents: `export * from ${JSON.stringify('./' + args.path)};\n`,
        loader: 'js',
        resolveDir: frontEnd,
      }));
    },
  };
}

/**
 * The outputs of a build's metafile that are page modules, and for each the
 * modules whose code it holds besides its stub (none, when the front-end
 * loads the module itself).
 */
export function pageModuleOutputs(metafile) {
  return Object.entries(metafile.outputs)
    .filter(([, o]) => o.entryPoint?.startsWith(`${NAMESPACE}:`))
    .map(([out, o]) => ({out, module: o.entryPoint.slice(NAMESPACE.length + 1),
                          copied: Object.keys(o.inputs).filter(i => !i.startsWith(`${NAMESPACE}:`))}));
}

/** The module files the scripts of some folders (.js, .mjs) import by path, sorted. */
export function pageScriptImports(...folders) {
  const found = new Set();
  const files = folders.flatMap(folder => fs.readdirSync(folder).filter(f => /\.m?js$/.test(f)).map(f => path.join(folder, f)));
  for (const file of files.sort()) {
    const text = fs.readFileSync(file, 'utf8');
    for (const [, p] of text.matchAll(/'((?:core|models|panels|ui)\/[\w/]+\.js)'/g)) {
      found.add(p);
    }
  }
  return [...found].sort();
}
