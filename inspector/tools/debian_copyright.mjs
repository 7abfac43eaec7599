// Writes the Debian copyright file of a front-end folder that carries its own
// THIRD_PARTY_NOTICES.txt: the template with one Files paragraph for each
// library the notices name (the libraries whose code the bundles hold), each
// with its holders and its licence's short name and text, taken from the
// licence text the notices repeat. A licence this cannot name stops the step,
// naming the library, rather than writing a paragraph that says nothing.
//
//   node debian_copyright.mjs <template> <THIRD_PARTY_NOTICES.txt> <out>
import { readFileSync, renameSync, writeFileSync } from 'node:fs';

const MARKER = '@LIBRARY_PARAGRAPHS@\n';

// The notices are sections "title\n-----\n\ntext", two blank lines apart.
export function sections(notices) {
  const found = new Map();
  const heads = [...notices.matchAll(/^(.+)\n(-+)\n\n/gm)].filter((m) => m[1].length === m[2].length);
  heads.forEach((m, i) => {
    const end = i + 1 < heads.length ? heads[i + 1].index : notices.length;
    found.set(m[1], notices.slice(m.index + m[0].length, end).replace(/\n+$/, '\n'));
  });
  return found;
}

// [folder, title of the section holding its licence]
export function libraries(notices) {
  return [...notices.matchAll(/^ {2}(third_party\/\S+)\/\n {6}licence: (.+)$/gm)].map(([, folder, where]) => {
    const opening = /^the comment opening /.exec(where);
    return [folder, opening ? `${folder}: ${where}` : where];
  });
}

const NAMES = [
  ['Apache-2.0', (t) => /Apache License/.test(t) && /Version 2\.0/.test(t)],
  ['MIT', (t) => /Permission is hereby granted, free of charge/.test(t)],
  ['BSD-3-Clause', (t) => /Neither the name|names of (its|the) contributors may (not )?be used/i.test(t)],
  ['ISC', (t) => /Permission to use, copy, modify, and\/or distribute/.test(t)],
];

export function licenceName(text) {
  const names = NAMES.filter(([, is]) => is(text)).map(([name]) => name);
  return names.length ? names.join(' and ') : null;
}

export function holders(text) {
  const lines = text.split('\n').map((l) => l.replace(/^\s*(\/\/|\/?\*+|#)?\s*/, ''));
  const found = lines
    .map((l) => /^Copyright\s*(?:\(c\)|©)?\s*(.+)$/i.exec(l)?.[1].trim())
    .filter((h) => h && /^(\d|[A-Z])/.test(h) && !/\[yyyy\]|^notice|^license|^owner|^holders/i.test(h));
  return [...new Set(found)];
}

function paragraph(folder, text) {
  const name = licenceName(text);
  if (!name) throw new Error(`${folder}: no licence this can name (MIT, BSD-3-Clause, Apache-2.0, ISC) in its notice`);
  const who = holders(text);
  // Debian keeps the Apache licence's text in common-licenses, and policy
  // wants a copyright file to point there rather than repeat it.
  const body = name === 'Apache-2.0'
    ? [' On Debian systems, the complete text of the Apache License, Version 2.0,',
       ' can be found in /usr/share/common-licenses/Apache-2.0.']
    : text.replace(/\n+$/, '').split('\n').map((l) => (l.trim() === '' ? ' .' : ` ${l.trimEnd()}`));
  return [
    `Files: inspector/frontend/${folder}/*`,
    `Copyright: ${who.length ? who.join('\n ') : 'the authors named in its own files'}`,
    `License: ${name}`,
    ...body,
    '',
  ].join('\n');
}

export function copyright(template, notices) {
  if (!template.includes(MARKER)) throw new Error(`the template has no ${MARKER.trim()} line`);
  const texts = sections(notices);
  const paragraphs = libraries(notices).map(([folder, title]) => {
    if (!texts.has(title)) throw new Error(`${folder}: the notices repeat no text titled "${title}"`);
    return paragraph(folder, texts.get(title));
  });
  return template.replace(MARKER, paragraphs.join('\n'));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [template, notices, out] = process.argv.slice(2);
  try {
    writeFileSync(`${out}.tmp`, copyright(readFileSync(template, 'utf8'), readFileSync(notices, 'utf8')));
    renameSync(`${out}.tmp`, out);
  } catch (error) {
    console.error(`debian_copyright: ${error.message}`);
    process.exit(1);
  }
}
