// The AI assistance panel imports each of its skills as `<name>.skill.js`,
// which Chromium's build writes from `<name>.md`: the front matter's name,
// description and allowed tools, and the text below it as the instructions.
// The npm package has the Markdown only.
import * as fs from 'node:fs';
import * as path from 'node:path';

import {generatedBy, listFiles, writeFile} from './files.mjs';

/** The front matter this format uses: `key: value` lines and `key:` lists of `  - value`. */
export function parseSkill(text, file) {
  const match = /^---\n([\s\S]*?)\n---\n?([\s\S]*)$/.exec(text.replaceAll('\r\n', '\n'));
  if (!match) {
    throw new Error(`${file}: no front matter between --- lines`);
  }
  const fields = {};
  let list;
  for (const line of match[1].split('\n')) {
    const entry = /^\s+-\s+(.*)$/.exec(line);
    const pair = /^([\w-]+):\s*(.*)$/.exec(line);
    if (entry && list) {
      list.push(entry[1].trim());
    } else if (pair) {
      list = pair[2] === '' ? (fields[pair[1]] = []) : undefined;
      if (pair[2] !== '') {
        fields[pair[1]] = pair[2].trim();
      }
    } else if (line.trim() !== '') {
      throw new Error(`${file}: cannot read front matter line ${JSON.stringify(line)}`);
    }
  }
  if (typeof fields.name !== 'string' || typeof fields.description !== 'string') {
    throw new Error(`${file}: front matter lacks a name or a description`);
  }
  return {
    name: fields.name,
    description: fields.description,
    allowedTools: fields['allowed-tools'] ?? [],
    instructions: match[2].trim(),
  };
}

export function generateSkills(frontEnd) {
  const dir = path.join(frontEnd, 'models/ai_assistance/skills');
  const skills = listFiles(dir, f => !f.includes('/') && f.endsWith('.md') && f !== 'README.md');
  for (const md of skills) {
    const skill = parseSkill(fs.readFileSync(path.join(dir, md), 'utf8'), md);
    writeFile(path.join(dir, md.replace(/\.md$/, '.skill.js')),
              `${generatedBy('gen_skills.mjs')}export const skill = ${JSON.stringify(skill, null, 2)};\n`);
  }
  return skills.length;
}
