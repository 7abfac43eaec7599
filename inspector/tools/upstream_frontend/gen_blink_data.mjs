// Chromium's build writes the CSS property list, the ARIA attribute list and
// the deprecation messages from Blink's own definitions, which no npm
// package carries. These stand-ins let the modules that read them load:
// without them the CSS editor completes no property names, the Accessibility
// pane knows no ARIA attributes and a deprecation report shows its code only.
import * as path from 'node:path';

import {generatedBy, writeFile} from './files.mjs';

export function generateBlinkData(frontEnd) {
  const dir = path.join(frontEnd, 'generated');
  writeFile(path.join(dir, 'SupportedCSSProperties.js'), `${generatedBy('gen_blink_data.mjs')}
export const generatedProperties = [];
export const generatedPropertyValues = {};
export const generatedAliasesFor = new Map();
`);
  writeFile(path.join(dir, 'ARIAProperties.js'), `${generatedBy('gen_blink_data.mjs')}
export const config = {attributes: [], roles: []};
`);
  writeFile(path.join(dir, 'Deprecation.js'), `${generatedBy('gen_blink_data.mjs')}
export const UIStrings = {};
export const DEPRECATIONS_METADATA = {};
`);
}
