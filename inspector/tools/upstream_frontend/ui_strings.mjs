// Which strings a module shows is what it passes to `registerUIStrings(path,
// table)`; the generator reads that from the sources and the check reads it
// again from the bundles, so both share this one reading of a parsed program.

import {literalText, walk} from './ast.mjs';

function tableStrings(object) {
  return object.properties.map(p => [p.key.name ?? p.key.value, literalText(p.value)]);
}

/** The object literal a program binds to `name` at its top level, as a table. */
export function topLevelTable(program, name) {
  for (const statement of program.body) {
    const decl = statement.type === 'ExportNamedDeclaration' ? statement.declaration : statement;
    for (const d of decl?.type === 'VariableDeclaration' ? decl.declarations : []) {
      if (d.id.name === name && d.init?.type === 'ObjectExpression') {
        return tableStrings(d.init);
      }
    }
  }
  return undefined;
}

/**
 * Every `registerUIStrings('<path>', <name>)` of a program whose table is an
 * object literal bound at its top level, as {path, strings: [[key, text]]};
 * a table it cannot see (imported from another module) is listed with
 * strings: undefined and the name it has there, `table`.
 */
export function uiStringTables(program) {
  const objects = new Map();
  for (const statement of program.body) {
    const decl = statement.type === 'ExportNamedDeclaration' ? statement.declaration : statement;
    if (decl?.type !== 'VariableDeclaration') {
      continue;
    }
    for (const d of decl.declarations) {
      if (d.id.type === 'Identifier' && d.init?.type === 'ObjectExpression') {
        objects.set(d.id.name, d.init);
      }
    }
  }
  const tables = [];
  walk(program, node => {
    if (node.type !== 'CallExpression') {
      return;
    }
    const callee = node.callee;
    const name = callee.type === 'MemberExpression' ? callee.property.name : callee.name;
    const path = literalText(node.arguments[0]);
    if (name !== 'registerUIStrings' || path === undefined) {
      return;
    }
    const table = node.arguments[1];
    const object = table?.type === 'Identifier' ? objects.get(table.name) : undefined;
    const strings = object ? tableStrings(object) : undefined;
    const exported = table?.type === 'MemberExpression' ? table.property.name : table?.name;
    tables.push({path, strings, table: exported});
  });
  return tables;
}

/**
 * The text a string shows: backticks mark code for translators and are
 * dropped, as Chromium's string collection drops them.
 */
export const shownText = text => text.replaceAll('`', '');
