// Each front-end is opened as `<name>.html` at the folder's root; the npm
// package ships only the template Chromium's build fills in for each.
import * as fs from 'node:fs';
import * as path from 'node:path';

import {writeFile} from './files.mjs';

export function generateDocuments(frontEnd, outDir, entrypoints) {
  const template = fs.readFileSync(path.join(frontEnd, 'entrypoint_template.html'), 'utf8');
  if (!template.includes('%ENTRYPOINT_NAME%')) {
    throw new Error('entrypoint_template.html no longer names %ENTRYPOINT_NAME%');
  }
  for (const name of entrypoints) {
    writeFile(path.join(outDir, `${name}.html`), template.replaceAll('%ENTRYPOINT_NAME%', name));
  }
}
