// The front-end shows nothing until it has fetched its locale's strings
// (`core/i18n/locales/en-US.json`), and `core/i18n/locales.js` tells it which
// locales exist and where to fetch them; Chromium's build writes both from
// each module's `UIStrings` table and the npm package has neither. Only
// en-US is built: the translations are collected by a service outside the
// sources.
import * as fs from 'node:fs';
import * as path from 'node:path';

import {generatedBy, listFiles, writeFile} from './files.mjs';
import {shownText, topLevelTable, uiStringTables} from './ui_strings.mjs';

export const LOCALE_FOLDER = 'core/i18n/locales';

export async function generateLocales(frontEnd, esbuild) {
  const acorn = await import(path.join(frontEnd, 'third_party/acorn/package/dist/acorn.mjs'));
  const sources = listFiles(frontEnd, f => f.endsWith('.ts') && !f.endsWith('.d.ts') && !f.endsWith('.test.ts') &&
                                        !f.startsWith('third_party/'));
  const parse = file => {
    const js = esbuild.transformSync(fs.readFileSync(path.join(frontEnd, file), 'utf8'),
                                     {loader: 'ts', target: 'esnext', sourcefile: file}).code;
    return acorn.parse(js, {ecmaVersion: 'latest', sourceType: 'module'});
  };
  const messages = new Map();
  const add = (source, modulePath, strings) => {
    for (const [key, value] of strings) {
      if (typeof value !== 'string') {
        throw new Error(`${source}: UIStrings.${key} is not a plain string`);
      }
      messages.set(`${modulePath} | ${key}`, {message: shownText(value)});
    }
  };
  for (const source of sources) {
    if (!fs.readFileSync(path.join(frontEnd, source), 'utf8').includes('registerUIStrings')) {
      continue;
    }
    for (const {path: modulePath, strings, table} of uiStringTables(parse(source))) {
      if (strings) {
        add(source, modulePath, strings);
        continue;
      }
      // A table imported from the module the path names: read it there. The
      // generated stand-ins are JavaScript modules under the TypeScript name.
      const owner = [modulePath, modulePath.replace(/\.ts$/, '.js')].find(f => fs.existsSync(path.join(frontEnd, f)));
      const found = owner ? topLevelTable(parse(owner), table) : undefined;
      if (!found) {
        throw new Error(`${source}: cannot find the strings ${table} of ${modulePath}`);
      }
      add(source, modulePath, found);
    }
  }
  const sorted = [...messages.keys()].sort();
  const json = Object.fromEntries(sorted.map(k => [k, messages.get(k)]));
  writeFile(path.join(frontEnd, LOCALE_FOLDER, 'en-US.json'), JSON.stringify(json, null, 2) + '\n');
  writeFile(path.join(frontEnd, 'core/i18n/locales.js'), `${generatedBy('gen_locales.mjs')}
export const LOCALES = ['en-US'];
export const BUNDLED_LOCALES = ['en-US'];
export const DEFAULT_LOCALE = 'en-US';
export const REMOTE_FETCH_PATTERN = '';
export const LOCAL_FETCH_PATTERN = './locales/@LOCALE@.json';
`);
  return sorted.length;
}
