// The Performance panel's live metrics inject `web-vitals-injected.generated.js`
// into the inspected page; Chromium's build bundles it from the sources beside
// it into one classic script, which the npm package lacks.
import * as path from 'node:path';

export const INJECTED_SCRIPTS = ['models/live-metrics/web-vitals-injected/web-vitals-injected'];

export async function generateInjectedScripts(frontEnd, esbuild) {
  for (const script of INJECTED_SCRIPTS) {
    await esbuild.build({
      absWorkingDir: frontEnd,
      entryPoints: [path.join(frontEnd, `${script}.ts`)],
      outfile: path.join(frontEnd, `${script}.generated.js`),
      bundle: true,
      format: 'iife',
      target: 'es2023',
      minifyWhitespace: true,
      minifySyntax: true,
      legalComments: 'eof',
      charset: 'utf8',
      logLevel: 'silent',
      tsconfig: path.join(frontEnd, 'tsconfig.json'),
    });
  }
  return INJECTED_SCRIPTS.length;
}
