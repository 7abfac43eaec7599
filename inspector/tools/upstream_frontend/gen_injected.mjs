// The Performance panel's live metrics inject `web-vitals-injected.generated.js`
// into the inspected page; Chromium's build bundles it from the sources beside
// it into one classic script, which the npm package lacks.
import * as path from 'node:path';

import {OUTPUT_OPTIONS} from './bundle.mjs';

export const INJECTED_SCRIPTS = ['models/live-metrics/web-vitals-injected/web-vitals-injected'];

export async function generateInjectedScripts(frontEnd, esbuild) {
  for (const script of INJECTED_SCRIPTS) {
    await esbuild.build({
      absWorkingDir: frontEnd,
      entryPoints: [path.join(frontEnd, `${script}.ts`)],
      outfile: path.join(frontEnd, `${script}.generated.js`),
      bundle: true,
      format: 'iife',
      ...OUTPUT_OPTIONS,
      tsconfig: path.join(frontEnd, 'tsconfig.json'),
    });
  }
  return INJECTED_SCRIPTS.length;
}
