// The Debian copyright file made from a front-end folder's notices: every
// library gets its paragraph, and what cannot be described stops the step.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyright, holders, licenceName } from '../tools/debian_copyright.mjs';

const MIT = 'Copyright (c) 2021 Jason Miller\n\nPermission is hereby granted, free of charge, to any person\n';
const notices = (entries, texts) => [
  'Libraries whose code the bundles hold\n-------------------------------------\n\n',
  ...entries.map(([folder, where]) => `  ${folder}/\n      licence: ${where}\n`),
  ...Object.entries(texts).map(([title, text]) => `\n\n${title}\n${'-'.repeat(title.length)}\n\n${text}`),
].join('');

test('licence names and holders, as notices state them', () => {
  for (const [text, name] of [
    [MIT, 'MIT'],
    ['                                 Apache License\n                           Version 2.0, January 2004\n', 'Apache-2.0'],
    ['  * Neither the name of Google Inc. nor the names of its\n', 'BSD-3-Clause'],
    [`${MIT}\nNeither the name of the copyright holder nor the names of its contributors`, 'MIT and BSD-3-Clause'],
    ['All rights reserved. Use it as you like.', null],
  ]) assert.equal(licenceName(text), name, text);
  assert.deepEqual(holders(' * Copyright (c) 2020 Lea Verou\n copyright notice, this list\n Copyright [yyyy] [name of copyright owner]\n'),
    ['2020 Lea Verou']);
});

test('one paragraph for each library, a licence from a comment included; the rest refused', () => {
  const template = 'Files: *\nLicense: x\n\n@LIBRARY_PARAGRAPHS@\nLicense: BSD-3-Clause\n';
  const text = copyright(template, notices(
    [['third_party/mitt', 'third_party/mitt/LICENSE'], ['third_party/p', 'the comment opening third_party/p/p.js']],
    { 'third_party/mitt/LICENSE': MIT, 'third_party/p: the comment opening third_party/p/p.js': MIT }));
  assert.match(text, /^Files: inspector\/frontend\/third_party\/mitt\/\*\nCopyright: 2021 Jason Miller\nLicense: MIT\n Copyright \(c\) 2021 Jason Miller\n \.\n Permission/m);
  assert.match(text, /^Files: inspector\/frontend\/third_party\/p\/\*\n/m);
  assert.ok(text.endsWith('License: BSD-3-Clause\n'));
  assert.throws(() => copyright(template, notices([['third_party/a', 'third_party/a/LICENSE']], {})),
    /third_party\/a: the notices repeat no text titled "third_party\/a\/LICENSE"/);
  assert.throws(() => copyright(template, notices([['third_party/a', 'L']], { L: 'Use it as you like.\n' })),
    /third_party\/a: no licence this can name/);
  assert.throws(() => copyright('Files: *\n', notices([], {})), /no @LIBRARY_PARAGRAPHS@ line/);
});
