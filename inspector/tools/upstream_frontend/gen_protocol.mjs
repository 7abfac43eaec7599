// The front-end reads the DevTools protocol through three modules Chromium's
// build generates from its protocol definition and the npm package lacks:
// `generated/protocol.js` (every enum, as `Protocol.Domain.Name.Member`),
// `InspectorBackendCommands.js` (registers each command, event and enum with
// the connection) and `InspectorBackendMetadata.js` (the Protocol monitor's
// command editor). The devtools-protocol package holds the same definition;
// enum names follow Chromium's rule: a type's own enum is named after it, an
// inline one after its owner and field (`PausedEventReason`,
// `SetPauseOnExceptionsRequestState`, `ScopeType`).
import * as fs from 'node:fs';
import * as path from 'node:path';

import {generatedBy, writeFile} from './files.mjs';

const title = s => s[0].toUpperCase() + s.slice(1);

/** Chromium's member name for an enum value: dashes dropped, each piece titled. */
export function enumMemberName(value) {
  let prefix = '';
  let rest = value;
  if (rest.startsWith('-')) {
    prefix = 'Negative';
    rest = rest.slice(1);
  }
  const joined = rest.split('-').map(piece => (piece ? title(piece) : piece)).join('');
  return prefix + joined.replace(/HTML|XML|WML|API/i, m => m.toUpperCase());
}

export function readProtocol(protocolPackage) {
  const domains = [];
  for (const file of ['js_protocol.json', 'browser_protocol.json']) {
    const json = JSON.parse(fs.readFileSync(path.join(protocolPackage, 'json', file), 'utf8'));
    domains.push(...json.domains);
  }
  return domains.sort((a, b) => (a.domain < b.domain ? -1 : a.domain > b.domain ? 1 : 0));
}

/** Every enum of a domain as [name, values], in the definition's order. */
export function domainEnums(domain) {
  const enums = [];
  const inline = (owner, fields = []) => {
    for (const field of fields) {
      if (field.enum) {
        enums.push([owner + title(field.name), field.enum]);
      }
    }
  };
  for (const type of domain.types ?? []) {
    if (type.enum) {
      enums.push([type.id, type.enum]);
    }
    inline(type.id, type.properties);
  }
  for (const command of domain.commands ?? []) {
    inline(`${title(command.name)}Request`, command.parameters);
    inline(`${title(command.name)}Response`, command.returns);
  }
  for (const event of domain.events ?? []) {
    inline(`${title(event.name)}Event`, event.parameters);
  }
  return enums;
}

const enumObject = values =>
    `{${values.map(v => `${JSON.stringify(enumMemberName(v))}: ${JSON.stringify(v)}`).join(', ')}}`;

function protocolModule(domains) {
  const lines = [generatedBy('gen_protocol.mjs')];
  for (const domain of domains) {
    const members = domainEnums(domain).map(([name, values]) => `  ${name}: Object.freeze(${enumObject(values)}),`);
    lines.push(`export const ${domain.domain} = Object.freeze({`, ...members, '});');
  }
  return lines.join('\n') + '\n';
}

function commandsModule(domains) {
  const lines = [generatedBy('gen_protocol.mjs'), 'export function registerCommands(inspectorBackend) {'];
  for (const domain of domains) {
    const d = domain.domain;
    for (const [name, values] of domainEnums(domain)) {
      lines.push(`  inspectorBackend.registerEnum(${JSON.stringify(`${d}.${name}`)}, ${enumObject(values)});`);
    }
    for (const event of domain.events ?? []) {
      const params = (event.parameters ?? []).map(p => p.name);
      lines.push(`  inspectorBackend.registerEvent(${JSON.stringify(`${d}.${event.name}`)}, ${JSON.stringify(params)});`);
    }
    for (const command of domain.commands ?? []) {
      lines.push(`  inspectorBackend.registerCommand(${JSON.stringify(`${d}.${command.name}`)});`);
    }
  }
  lines.push('}');
  return lines.join('\n') + '\n';
}

// The command editor's view of a field: its JSON kind and, for a reference,
// the protocol type it names.
function parameter(domainName, typesById, field) {
  const qualify = ref => (ref.includes('.') ? ref : `${domainName}.${ref}`);
  const kind = t => (t === 'integer' ? 'number' : t === 'any' ? 'unknown' : t);
  const out = {name: field.name, optional: Boolean(field.optional), description: field.description ?? ''};
  if (field.$ref) {
    const ref = qualify(field.$ref);
    out.type = kind(typesById.get(ref)?.type ?? 'object');
    out.typeRef = ref;
  } else if (field.type === 'array') {
    out.type = 'array';
    out.typeRef = field.items.$ref ? qualify(field.items.$ref) : kind(field.items.type);
  } else {
    out.type = kind(field.type);
  }
  return out;
}

function metadataModule(domains) {
  const typesById = new Map();
  for (const domain of domains) {
    for (const type of domain.types ?? []) {
      typesById.set(`${domain.domain}.${type.id}`, type);
    }
  }
  const commands = [];
  const types = [];
  for (const domain of domains) {
    for (const command of domain.commands ?? []) {
      commands.push([`${domain.domain}.${command.name}`, {
        parameters: (command.parameters ?? []).map(p => parameter(domain.domain, typesById, p)),
        description: command.description ?? '',
        replyArgs: (command.returns ?? []).map(r => r.name),
      }]);
    }
    for (const type of domain.types ?? []) {
      if (type.properties) {
        types.push([`${domain.domain}.${type.id}`, type.properties.map(p => parameter(domain.domain, typesById, p))]);
      }
    }
  }
  return `${generatedBy('gen_protocol.mjs')}const commands = ${JSON.stringify(commands)};
const types = ${JSON.stringify(types)};
export function getProtocolMetadata() {
  return {commands: new Map(commands), types: new Map(types)};
}
`;
}

export function generateProtocol(frontEnd, protocolPackage) {
  const domains = readProtocol(protocolPackage);
  const dir = path.join(frontEnd, 'generated');
  writeFile(path.join(dir, 'protocol.js'), protocolModule(domains));
  writeFile(path.join(dir, 'InspectorBackendCommands.js'), commandsModule(domains));
  writeFile(path.join(dir, 'InspectorBackendMetadata.js'), metadataModule(domains));
  // Types only: the front-end imports them for the compiler, which erases them.
  for (const name of ['protocol-proxy-api.js', 'protocol-mapping.js']) {
    writeFile(path.join(dir, name), `${generatedBy('gen_protocol.mjs')}export {};\n`);
  }
  return domains.reduce((n, d) => n + domainEnums(d).length, 0);
}
