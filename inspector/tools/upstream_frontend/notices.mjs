// Writes the notices of a built folder from what its bundles hold: the
// front-end's own licence, then every library whose code esbuild put into a
// bundle (its metafile's inputs with bytes in an output) with the text of
// that library's own licence file. The folders under third_party/ are not
// the list: a library the bundles leave out is not named, and one they hold
// with no licence file stops the build, naming it.
//
//   node notices.mjs <node_modules> <work folder> <output file>
//
// The same metafile and packages give the same bytes.
import * as fs from 'node:fs';
import * as path from 'node:path';

import {METAFILE} from './bundle.mjs';

export const NOTICES_FILE = 'THIRD_PARTY_NOTICES.txt';
const LICENCE = /^(LICEN[CS]E|COPYING)([.-][^/]*)?$/i;
// A file the Chromium Authors wrote (the front-end's glue around a library)
// is the front-end's own code, under its licence.
const CHROMIUM_HEADER = /^\/\/ Copyright (\(c\) )?\d{4} The Chromium Authors/;
// A library vendored inside another one may carry its licence at the top of
// its file instead of in a file of its own.
const LEADING_LICENCE = /^\/\*\*?\s*\n((?:(?!\*\/)[\s\S])*?(Permission is hereby granted|Licensed under)(?:(?!\*\/)[\s\S])*)\*\//;

/** Inputs with code in some output, sorted. */
export function heldInputs(metafile) {
  const held = new Set();
  for (const output of Object.values(metafile.outputs)) {
    for (const [input, {bytesInOutput}] of Object.entries(output.inputs)) {
      if (bytesInOutput > 0) {
        held.add(input);
      }
    }
  }
  return [...held].sort();
}

/** The library folder of an input: the folder after its last third_party/ or node_modules/, or null. */
export function libraryOf(input) {
  const parts = input.split('/');
  let at = -1;
  parts.forEach((p, i) => { if ((p === 'third_party' || p === 'node_modules') && i < parts.length - 2) at = i; });
  if (at < 0) {
    return null;
  }
  const scoped = parts[at] === 'node_modules' && parts[at + 1].startsWith('@') ? 3 : 2;
  return parts.slice(0, at + scoped).join('/');
}

function licenceFilesIn(frontEnd, folder) {
  const dir = path.join(frontEnd, folder);
  if (!fs.existsSync(dir)) {
    return [];
  }
  return fs.readdirSync(dir, {withFileTypes: true}).filter(e => e.isFile() && LICENCE.test(e.name))
      .map(e => `${folder}/${e.name}`).sort();
}

// The licence files nearest the input, from its folder up to its library's;
// for a library vendored at <package>/…/third_party/<name>, also the
// package's own third_party/<name>/, where Chromium's copy keeps them.
function licenceOf(frontEnd, input, library) {
  for (let dir = path.posix.dirname(input); dir.length >= library.length; dir = path.posix.dirname(dir)) {
    const found = licenceFilesIn(frontEnd, dir);
    if (found.length) {
      return {files: found};
    }
  }
  const nested = /^(third_party\/[^/]+)\/.*\/third_party\/([^/]+)$/.exec(library);
  if (nested) {
    const found = licenceFilesIn(frontEnd, `${nested[1]}/third_party/${nested[2]}`);
    if (found.length) {
      return {files: found};
    }
  }
  const leading = LEADING_LICENCE.exec(fs.readFileSync(path.join(frontEnd, input), 'utf8'));
  return leading ? {comment: {file: input, text: leading[1].trim()}} : null;
}

/**
 * The libraries the bundles hold, each {folder, files: [licence files], comments: [{file, text}]},
 * sorted by folder; throws, naming the library, when one has no licence.
 */
export function bundledLibraries(frontEnd, metafile) {
  const libraries = new Map();
  const missing = new Map();
  for (const input of heldInputs(metafile)) {
    const folder = libraryOf(input);
    if (!folder || CHROMIUM_HEADER.test(fs.readFileSync(path.join(frontEnd, input), 'utf8'))) {
      continue;
    }
    const licence = licenceOf(frontEnd, input, folder);
    if (!licence) {
      missing.set(folder, missing.get(folder) ?? input);
      continue;
    }
    const entry = libraries.get(folder) ?? {folder, files: new Set(), comments: new Map()};
    licence.files?.forEach(f => entry.files.add(f));
    if (licence.comment) {
      entry.comments.set(licence.comment.text, licence.comment.file);
    }
    libraries.set(folder, entry);
  }
  if (missing.size) {
    const named = [...missing].map(([folder, input]) => `${folder} (${input})`);
    throw new Error(`the bundles hold code of libraries with no licence file: ${named.join(', ')}`);
  }
  return [...libraries.values()].sort((a, b) => (a.folder < b.folder ? -1 : 1)).map(e => ({
    folder: e.folder,
    files: [...e.files].sort(),
    comments: [...e.comments].map(([text, file]) => ({file, text})).sort((a, b) => (a.file < b.file ? -1 : 1)),
  }));
}

function section(title, text) {
  return `\n\n${title}\n${'-'.repeat(title.length)}\n\n${text.replace(/\s*$/, '\n')}`;
}

/** The notices file's text. */
export function noticesText(packages, frontEnd, metafile) {
  const pkg = JSON.parse(fs.readFileSync(path.join(packages, 'chrome-devtools-frontend/package.json'), 'utf8'));
  const libraries = bundledLibraries(frontEnd, metafile);
  const sources = l => [...l.files, ...l.comments.map(c => `the comment opening ${c.file}`)].join(', ');
  let out = `The DevTools front-end: ${pkg.name} ${pkg.version} (npm), built from its sources\n`;
  out += section(`${pkg.name}: LICENSE`, fs.readFileSync(path.join(packages, 'chrome-devtools-frontend/LICENSE'), 'utf8'));
  out += section('Libraries whose code the bundles hold',
                 `${libraries.map(l => `  ${l.folder}/\n      licence: ${sources(l)}\n`).join('')}`);
  for (const l of libraries) {
    for (const f of l.files) {
      out += section(f, fs.readFileSync(path.join(frontEnd, f), 'utf8'));
    }
    for (const c of l.comments) {
      out += section(`${l.folder}: the comment opening ${c.file}`, c.text);
    }
  }
  return out;
}

/** Writes the notices of the sources staged in <work>/front_end to outFile. */
export function writeNotices(packages, work, outFile) {
  const metafile = JSON.parse(fs.readFileSync(path.join(work, METAFILE), 'utf8'));
  fs.writeFileSync(outFile, noticesText(packages, path.join(work, 'front_end'), metafile));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [packages, work, outFile] = process.argv.slice(2);
  if (!outFile) {
    console.error('usage: node notices.mjs <node_modules> <work folder> <output file>');
    process.exit(1);
  }
  try {
    writeNotices(path.resolve(packages), path.resolve(work), path.resolve(outFile));
  } catch (error) {
    console.error(`notices: ${error.message}`);
    process.exit(1);
  }
}
