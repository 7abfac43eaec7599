// Checks that a built upstream front-end folder is whole, since a file the
// bundler could not see (one named at run time) or a string or enum missing
// from what the build generated shows only later, as a blank or broken panel:
//
//   node check.mjs <folder> [--packages <node_modules>] [--sources <front_end>]
//
// - every JavaScript file parses (acorn, as the front-end itself bundles it;
//   jsc_syntax.cpp then parses each in JavaScriptCore, the window's engine);
// - every relative import, and every literal `new URL(…, import.meta.url)`
//   or `import.meta.resolve(…)`, names a file of the folder;
// - en-US.json holds every string of every `UIStrings` table a bundle binds
//   at its top level and registers (one it takes from another chunk is
//   checked in that chunk; those inside the prebuilt Lighthouse bundle are not);
// - every `Protocol.<Domain>.<Enum>.<Member>` the sources use as a value
//   exists in the generated protocol module;
// - each module the window's page scripts import by path (page_modules.mjs)
//   has its file, which only re-exports what the shared chunks hold: code
//   of its own there would be a second copy of the front-end's module.
// <node_modules> and the staged <front_end> default to the build's own,
// beside the folder (`../node_modules`, `../stage/front_end`).
import * as fs from 'node:fs';
import * as path from 'node:path';
import {pathToFileURL} from 'node:url';
import {createRequire} from 'node:module';

import {listFiles} from './files.mjs';
import {LOCALE_FOLDER} from './gen_locales.mjs';
import {PAGE_MODULES, pageModuleFile} from './page_modules.mjs';
import {literalText, walk} from './ast.mjs';
import {uiStringTables} from './ui_strings.mjs';

const isImportMetaUrl = n => n?.type === 'MemberExpression' && n.object.type === 'MetaProperty' &&
    n.object.meta.name === 'import' && n.property.name === 'url';

/** The URL an expression stands for, when it is made only of literals and import.meta.url. */
function urlOf(n, fileUrl) {
  if (isImportMetaUrl(n)) {
    return fileUrl;
  }
  if (n?.type === 'MemberExpression' && !n.computed && n.property.name === 'href') {
    return urlOf(n.object, fileUrl);
  }
  if (n?.type === 'NewExpression' && n.callee.name === 'URL' && n.arguments.length === 2) {
    const rel = literalText(n.arguments[0]);
    const base = urlOf(n.arguments[1], fileUrl);
    return rel !== undefined && base ? new URL(rel, base).href : undefined;
  }
  return undefined;
}

/** What one JavaScript file of the folder names: [kind, URL] pairs to find in it. */
function namedFiles(program, fileUrl) {
  const named = [];
  const bases = new Set();
  walk(program, (n, parent) => {
    if (['ImportDeclaration', 'ExportNamedDeclaration', 'ExportAllDeclaration'].includes(n.type) && n.source) {
      const source = n.source.value;
      if (source.startsWith('.')) {
        named.push(['import', new URL(source, fileUrl).href]);
      }
    } else if (n.type === 'ImportExpression' && literalText(n.source)?.startsWith('.')) {
      named.push(['import()', new URL(literalText(n.source), fileUrl).href]);
    } else if (n.type === 'NewExpression' && n.callee.name === 'URL' && n.arguments.length === 2) {
      bases.add(n.arguments[1].type === 'MemberExpression' ? n.arguments[1].object : n.arguments[1]);
      const url = urlOf(n, fileUrl);
      if (url) {
        named.push(['new URL', url, n]);
      }
    } else if (n.type === 'CallExpression' && n.callee.type === 'ArrowFunctionExpression' &&
               n.callee.params.length === 1 && literalText(n.arguments[0]) !== undefined) {
      // import.meta.resolve, as the bundler rewrote it: ((s) => new URL(s, <module>).href)('<relative>')
      const body = n.callee.body.type === 'MemberExpression' ? n.callee.body.object : n.callee.body;
      const base = body.type === 'NewExpression' && body.callee.name === 'URL' ? urlOf(body.arguments[1], fileUrl) : undefined;
      if (base) {
        bases.add(body.arguments[1].type === 'MemberExpression' ? body.arguments[1].object : body.arguments[1]);
        named.push(['import.meta.resolve', new URL(literalText(n.arguments[0]), base).href]);
      }
    }
  });
  // A module's own URL, the base its names are resolved against, names no file.
  return named.filter(([, , node]) => !bases.has(node));
}

// `<alias>.Domain.Enum.Member` chains of a program, as written in the source.
function protocolChains(program, aliases) {
  const uses = [];
  const parents = new Map();
  walk(program, (n, parent) => parents.set(n, parent));
  walk(program, n => {
    const name = n.type === 'MemberExpression' && !n.computed ? n : undefined;
    const domain = name?.object.type === 'MemberExpression' && !name.object.computed ? name.object : undefined;
    if (!domain || domain.object.type !== 'Identifier' || !aliases.includes(domain.object.name)) {
      return;
    }
    const parent = parents.get(n);
    const member = parent?.type === 'MemberExpression' && parent.object === n && !parent.computed ?
        parent.property.name :
        undefined;
    uses.push({domain: domain.property.name, name: name.property.name, member});
  });
  return uses;
}

function protocolValueUses(sources, esbuild, acorn) {
  const uses = [];
  for (const file of listFiles(sources, f => f.endsWith('.ts') && !f.endsWith('.d.ts') && !f.endsWith('.test.ts') &&
                                          !f.startsWith('third_party/'))) {
    const text = fs.readFileSync(path.join(sources, file), 'utf8');
    const aliases = [...text.matchAll(/import \* as (\w+) from '(?:\.\.?\/)+generated\/protocol\.js'/g)].map(m => m[1]);
    if (aliases.length === 0) {
      continue;
    }
    // Type positions are erased by the compile, so what is left is a value.
    const js = esbuild.transformSync(text, {loader: 'ts', target: 'esnext'}).code;
    const program = acorn.parse(js, {ecmaVersion: 'latest', sourceType: 'module'});
    uses.push(...protocolChains(program, aliases).map(use => ({file, ...use})));
  }
  return uses;
}

const CHUNKS = 'entrypoints/chunks/';

/** What is wrong with a page module's file, if it is more than imports and re-exports of chunks. */
function pageModuleProblem(program, file) {
  for (const n of program.body) {
    const isImport = n.type === 'ImportDeclaration' ||
        (['ExportNamedDeclaration', 'ExportAllDeclaration'].includes(n.type) && !n.declaration);
    if (!isImport) {
      return `${file}: holds code of its own (${n.type}), not only the front-end's chunks`;
    }
    const from = n.source ? path.posix.normalize(path.posix.join(path.posix.dirname(file), n.source.value)) : undefined;
    if (from !== undefined && !from.startsWith(CHUNKS)) {
      return `${file}: re-exports ${from}, which is not a shared chunk`;
    }
  }
  return undefined;
}

export async function check(folder, packages, sources) {
  const problems = [];
  const require = createRequire(path.join(packages, 'x.js'));
  const esbuild = require('esbuild');
  const acorn = await import(pathToFileURL(
      path.join(packages, 'chrome-devtools-frontend/front_end/third_party/acorn/package/dist/acorn.mjs')).href);
  const files = new Set(listFiles(folder));
  const root = pathToFileURL(folder + '/').href;
  const exists = url => url.startsWith(root) && files.has(decodeURI(url.slice(root.length)));

  const bundleTables = [];
  const pageFiles = new Set(PAGE_MODULES.map(pageModuleFile));
  for (const file of [...files].filter(f => f.endsWith('.js'))) {
    let program;
    try {
      program = acorn.parse(fs.readFileSync(path.join(folder, file), 'utf8'),
                            {ecmaVersion: 'latest', sourceType: 'module'});
    } catch (error) {
      problems.push(`${file}: does not parse: ${error.message}`);
      continue;
    }
    const fileUrl = pathToFileURL(path.join(folder, file)).href;
    for (const [kind, url] of namedFiles(program, fileUrl)) {
      if (!exists(url)) {
        const shown = url.startsWith(root) ? url.slice(root.length) : url;
        problems.push(`${file}: ${kind} names ${decodeURI(shown)}, which is not in the folder`);
      }
    }
    bundleTables.push(...uiStringTables(program).map(t => ({...t, file})));
    if (pageFiles.has(file)) {
      const problem = pageModuleProblem(program, file);
      if (problem) {
        problems.push(problem);
      }
    }
  }
  for (const file of [...pageFiles].filter(f => !files.has(f))) {
    problems.push(`${file}: a page script imports it, and it is not in the folder`);
  }

  const localeFile = path.join(folder, LOCALE_FOLDER, 'en-US.json');
  const messages = files.has(`${LOCALE_FOLDER}/en-US.json`) ? JSON.parse(fs.readFileSync(localeFile, 'utf8')) : {};
  if (!files.has(`${LOCALE_FOLDER}/en-US.json`)) {
    problems.push(`${LOCALE_FOLDER}/en-US.json is missing`);
  }
  for (const {path: modulePath, strings, file} of bundleTables) {
    for (const [key] of strings ?? []) {
      if (!(`${modulePath} | ${key}` in messages)) {
        problems.push(`${file}: string '${modulePath} | ${key}' is not in en-US.json`);
      }
    }
  }

  const protocolFile = path.join(sources, 'generated/protocol.js');
  if (!fs.existsSync(protocolFile)) {
    problems.push(`${protocolFile} is missing`);
  } else {
    const protocol = await import(pathToFileURL(protocolFile).href);
    for (const {file, domain, name, member} of protocolValueUses(sources, esbuild, acorn)) {
      const enumObject = protocol[domain]?.[name];
      if (!enumObject || (member !== undefined && !(member in enumObject))) {
        problems.push(`${file}: Protocol.${domain}.${name}${member ? '.' + member : ''} is not a protocol enum value`);
      }
    }
  }
  return {problems: [...new Set(problems)], files: files.size, tables: bundleTables.length};
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const args = process.argv.slice(2);
  const option = name => {
    const i = args.indexOf(name);
    return i >= 0 ? args.splice(i, 2)[1] : undefined;
  };
  const packagesArg = option('--packages');
  const sourcesArg = option('--sources');
  if (args.length !== 1) {
    console.error('usage: node check.mjs <folder> [--packages <node_modules>] [--sources <front_end>]');
    process.exit(2);
  }
  const folder = path.resolve(args[0]);
  const packages = path.resolve(packagesArg ?? path.join(folder, '../node_modules'));
  const sources = path.resolve(sourcesArg ?? path.join(folder, '../stage/front_end'));
  const {problems, files, tables} = await check(folder, packages, sources);
  for (const p of problems) {
    console.error(`check: ${p}`);
  }
  if (problems.length > 0) {
    console.error(`check: ${folder} is not whole: ${problems.length} problem(s)`);
    process.exit(1);
  }
  console.log(`check: ${folder} is whole (${files} files, ${tables} string tables)`);
}
