// The front-end's TypeScript imports each stylesheet as `./name.css.js`, a
// module whose default export is the CSS text; Chromium's own build writes
// those modules and the npm package ships only the .css files. This writes
// one beside each stylesheet of the staged sources.
import * as fs from 'node:fs';
import * as path from 'node:path';

import {generatedBy, listFiles, writeFile} from './files.mjs';

export function generateCssModules(frontEnd) {
  const sheets = listFiles(frontEnd, f => f.endsWith('.css') && !f.startsWith('third_party/'));
  for (const sheet of sheets) {
    const text = fs.readFileSync(path.join(frontEnd, sheet), 'utf8');
    // JSON.stringify is a valid JavaScript string literal for any text, so no
    // backtick, `${` or backslash in a stylesheet can break the module.
    writeFile(path.join(frontEnd, `${sheet}.js`),
              `${generatedBy('gen_css.mjs')}export default ${JSON.stringify(text)};\n`);
  }
  return sheets.length;
}
