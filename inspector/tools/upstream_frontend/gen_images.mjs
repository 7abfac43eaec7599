// Icons are drawn as `var(--image-file-<name>)`; Chromium's build writes
// `Images/Images.js`, which defines one such property per image on the
// document, and copies the SVGs of `Images/src/` beside it. The npm package
// has the images but not that module.
import * as fs from 'node:fs';
import * as path from 'node:path';

import {generatedBy, listFiles, writeFile} from './files.mjs';

const IMAGE = /\.(svg|png|avif|gif|jpg)$/;

export function generateImages(frontEnd) {
  const dir = path.join(frontEnd, 'Images');
  for (const svg of listFiles(path.join(dir, 'src'), f => !f.includes('/') && f.endsWith('.svg'))) {
    fs.copyFileSync(path.join(dir, 'src', svg), path.join(dir, svg));
  }
  const images = listFiles(dir, f => !f.includes('/') && IMAGE.test(f));
  const lines = images.map(image => {
    const name = image.replace(IMAGE, '');
    return `  [${JSON.stringify(`--image-file-${name}`)}, new URL(${JSON.stringify(`./${image}`)}, import.meta.url)],`;
  });
  writeFile(path.join(dir, 'Images.js'), `${generatedBy('gen_images.mjs')}const images = [
${lines.join('\n')}
];
// Workers import this module too, through shared code, and have no document.
if (typeof document !== 'undefined') {
  const sheet = new CSSStyleSheet();
  sheet.replaceSync(':root {}');
  const style = sheet.cssRules[0].style;
  for (const [property, url] of images) {
    style.setProperty(property, \`url("\${url}")\`);
  }
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
}
`);
  return images.length;
}
