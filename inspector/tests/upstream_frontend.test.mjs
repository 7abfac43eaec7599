// The upstream front-end's build (inspector/tools/upstream_frontend/): the
// folder it made passes its check, a folder broken in each way the check
// knows is refused with a message naming what is wrong, and building again
// gives the same bytes. Runs only once that folder was built
// (cmake --build <dir> --target varnel_upstream_frontend); otherwise it is
// skipped. Needs no network: the packages are those the build installed.
// The page scripts' modules are checked in Debian's Chromium (headless) and
// in the window under Xvfb, on loopback, against a real `node --inspect`.
//   UPSTREAM_FRONTEND_DIR=<built folder> node this-file
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {spawn, spawnSync} from 'node:child_process';
import http from 'node:http';
import {cpSync, existsSync, mkdtempSync, readFileSync, rmSync, statSync, truncateSync, unlinkSync, writeFileSync, mkdirSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {extname, join, resolve} from 'node:path';

const ROOT = resolve(import.meta.dirname, '../..');
const TOOLS = join(ROOT, 'inspector/tools/upstream_frontend');
const FOLDER = process.env.UPSTREAM_FRONTEND_DIR;
if (!FOLDER || !existsSync(join(FOLDER, 'js_app.html'))) {
  console.log(`upstream front-end not built (${FOLDER}); build the target varnel_upstream_frontend to run this`);
  process.exit(77);
}
const PACKAGES = resolve(FOLDER, '../node_modules');
const SOURCES = resolve(FOLDER, '../stage/front_end');
const {listFiles} = await import(join(TOOLS, 'files.mjs'));
const {PAGE_MODULES, pageModuleFile, pageScriptImports} = await import(join(TOOLS, 'page_modules.mjs'));
const {VIEWER, atEnd, cleanUp, startInspector, startViewer, startXvfb, until, viewerEnv} = await import(join(ROOT, 'inspector/tests/gui_harness.mjs'));
const {chromiumPage, freePort, webkitPage} = await import(join(ROOT, 'inspector/tests/gui_page_cdp.mjs'));

function scratch(t) {
  const dir = mkdtempSync(join(tmpdir(), 'upstream-frontend-'));
  t.after(() => rmSync(dir, {recursive: true, force: true}));
  return dir;
}

function runCheck(folder, sources = SOURCES) {
  const r = spawnSync(process.execPath, [join(TOOLS, 'check.mjs'), folder, '--packages', PACKAGES, '--sources', sources],
                      {encoding: 'utf8'});
  return {status: r.status, out: r.stdout + r.stderr};
}

// A relative import of js_app.js, to break.
function firstChunkOf(folder, bundle) {
  const text = readFileSync(join(folder, bundle), 'utf8');
  return /from"\.\.\/chunks\/([^"]+)"/.exec(text)?.[1] ?? /from"\.\/([^"]+)"/.exec(text)[1];
}

test('the built folder is whole', () => {
  const {status, out} = runCheck(FOLDER);
  assert.equal(status, 0, out);
  assert.match(out, /is whole/);
});

test('a broken folder is refused, naming what is wrong', async (t) => {
  const cases = [
    ['a chunk js_app imports is gone', (dir) => {
      const chunk = firstChunkOf(dir, 'entrypoints/js_app/js_app.js');
      unlinkSync(join(dir, 'entrypoints/chunks', chunk));
      return new RegExp(`entrypoints/js_app/js_app\\.js: import names entrypoints/chunks/${chunk.replace('.', '\\.')}, which is not in the folder`);
    }],
    ['an icon named by new URL is gone', (dir) => {
      unlinkSync(join(dir, 'Images/3d-center.svg'));
      return /new URL names Images\/3d-center\.svg, which is not in the folder/;
    }],
    ['the heap snapshot worker is gone', (dir) => {
      unlinkSync(join(dir, 'entrypoints/heap_snapshot_worker/heap_snapshot_worker-entrypoint.js'));
      return /import\.meta\.resolve names entrypoints\/heap_snapshot_worker\/heap_snapshot_worker-entrypoint\.js/;
    }],
    ['a bundle is cut short', (dir) => {
      const file = join(dir, 'entrypoints/node_app/node_app.js');
      truncateSync(file, Math.floor(readFileSync(file).length / 2));
      return /entrypoints\/node_app\/node_app\.js: does not parse/;
    }],
    ['a page script\'s module is gone', (dir) => {
      unlinkSync(join(dir, 'ui/legacy/components/utils/utils.js'));
      return /ui\/legacy\/components\/utils\/utils\.js: a page script imports it, and it is not in the folder/;
    }],
    ['a page script\'s module is a copy of its own', (dir) => {
      writeFileSync(join(dir, 'core/sdk/sdk.js'), 'export const TargetManager = {};\n');
      return /core\/sdk\/sdk\.js: holds code of its own \(ExportNamedDeclaration\)/;
    }],
    ['a string is missing from en-US.json', (dir) => {
      const file = join(dir, 'core/i18n/locales/en-US.json');
      const strings = JSON.parse(readFileSync(file, 'utf8'));
      delete strings['entrypoints/js_app/js_app.ts | main'];
      writeFileSync(file, JSON.stringify(strings));
      return /entrypoints\/js_app\/js_app\.js: string 'entrypoints\/js_app\/js_app\.ts \| main' is not in en-US\.json/;
    }],
  ];
  for (const [name, breakIt] of cases) {
    await t.test(name, (t) => {
      const dir = join(scratch(t), 'front_end');
      cpSync(FOLDER, dir, {recursive: true});
      const expected = breakIt(dir);
      const {status, out} = runCheck(dir);
      assert.equal(status, 1, out);
      assert.match(out, expected);
      assert.match(out, /is not whole: \d+ problem/);
    });
  }
});

test('a protocol enum the sources use as a value must exist; a type of the same name need not', (t) => {
  const sources = scratch(t);
  mkdirSync(join(sources, 'generated'));
  mkdirSync(join(sources, 'core'));
  writeFileSync(join(sources, 'generated/protocol.js'),
                'export const Debugger = {PausedEventReason: {Other: "other"}};\n');
  writeFileSync(join(sources, 'core/Uses.ts'), `import * as Protocol from '../generated/protocol.js';
// Protocol.Debugger.InComment.Nope is no use.
export function reason(r: Protocol.Debugger.CallFrame): Protocol.Debugger.PausedEventReason {
  void r;
  console.log('Protocol.Debugger.InString.Nope');
  return Protocol.Debugger.PausedEventReason.Other ?? Protocol.Debugger.PausedEventReason.Nope ??
      Protocol.Debugger.NoSuchEnum.Other;
}
`);
  const {status, out} = runCheck(FOLDER, sources);
  assert.equal(status, 1, out);
  const problems = out.split('\n').filter(l => /^check: core/.test(l));
  assert.deepEqual(problems, [
    'check: core/Uses.ts: Protocol.Debugger.PausedEventReason.Nope is not a protocol enum value',
    'check: core/Uses.ts: Protocol.Debugger.NoSuchEnum.Other is not a protocol enum value',
  ]);
});

test('building again gives the same bytes', (t) => {
  const dir = scratch(t);
  const r = spawnSync(process.execPath, [join(TOOLS, 'build.mjs'), PACKAGES, join(dir, 'stage'), join(dir, 'front_end')],
                      {encoding: 'utf8'});
  assert.equal(r.status, 0, r.stdout + r.stderr);
  const before = listFiles(FOLDER);
  assert.deepEqual(listFiles(join(dir, 'front_end')), before);
  const differing = before.filter(f => !readFileSync(join(FOLDER, f)).equals(readFileSync(join(dir, 'front_end', f))));
  assert.deepEqual(differing, []);
  assert.ok(readFileSync(join(FOLDER, '../stage/metafile.json')).equals(readFileSync(join(dir, 'stage/metafile.json'))),
            'the metafile differs');
});

// What the notices name comes from the bundles, not from third_party/: the
// folder also holds libraries no bundle takes code from.
test('the notices name the libraries the bundles hold, with their licence texts', () => {
  const notices = readFileSync(join(FOLDER, 'THIRD_PARTY_NOTICES.txt'), 'utf8');
  const named = [...notices.matchAll(/^  (third_party\/\S+)\/\n      licence: /gm)].map(m => m[1]);
  for (const library of ['third_party/acorn', 'third_party/codemirror.next', 'third_party/lit', 'third_party/marked',
                         'third_party/puppeteer', 'third_party/puppeteer/package/lib/third_party/mitt']) {
    assert.ok(named.includes(library), `${library} is not named`);
  }
  for (const library of ['third_party/axe-core', 'third_party/puppeteer-replay', 'third_party/web-vitals',
                         'third_party/vscode.web-custom-data']) {
    assert.ok(!named.includes(library), `${library} is named, though no bundle holds its code`);
  }
  assert.ok(notices.startsWith('The DevTools front-end: chrome-devtools-frontend '));
  assert.ok(notices.includes(readFileSync(join(PACKAGES, 'chrome-devtools-frontend/LICENSE'), 'utf8')));
  assert.ok(notices.includes(readFileSync(join(SOURCES, 'third_party/acorn/package/LICENSE'), 'utf8')));
});

test('the notices follow the metafile, and stop at a bundled library with no licence', async (t) => {
  const write = (dir, files) => Object.entries(files).forEach(([f, text]) => {
    mkdirSync(join(dir, f, '..'), {recursive: true});
    writeFileSync(join(dir, f), text);
  });
  const tree = {
    'front_end/third_party/kept/LICENSE': 'kept licence text\n',
    'front_end/third_party/kept/lib/kept.js': 'export const a = 1;\n',
    'front_end/third_party/bare/bare.js': 'export const b = 2;\n',
    'front_end/third_party/bare/more.js': 'export const c = 3;\n',
    'front_end/third_party/glue/glue.ts': '// Copyright 2024 The Chromium Authors\nexport {};\n',
    'front_end/third_party/pkg/LICENSE': 'pkg licence text\n',
    'front_end/third_party/pkg/lib/third_party/inner/inner.js':
        '/**\nCopyright 2020 Someone\n\nPermission is hereby granted, free of charge\n */\nexport {};\n',
  };
  const held = (...inputs) => ({inputs: {}, outputs: {'entrypoints/a/a.js': {inputs: Object.fromEntries(
      inputs.map(([name, bytes]) => [name, {bytesInOutput: bytes}]))}}});
  const cases = [
    ['a library with code in a bundle is named with its licence',
     held(['third_party/kept/lib/kept.js', 10], ['third_party/bare/bare.js', 0], ['third_party/glue/glue.ts', 5]),
     {named: ['third_party/kept'], text: 'kept licence text'}],
    ['a vendored library takes the licence opening its file',
     held(['third_party/pkg/lib/third_party/inner/inner.js', 10]),
     {named: ['third_party/pkg/lib/third_party/inner'], text: 'Copyright 2020 Someone\n\nPermission is hereby granted'}],
    ['a bundled library with no licence stops it, naming the library once',
     held(['third_party/bare/bare.js', 3], ['third_party/bare/more.js', 3]),
     {error: /notices: the bundles hold code of libraries with no licence file: third_party\/bare \(third_party\/bare\/bare\.js\)\n/}],
  ];
  for (const [name, metafile, expected] of cases) {
    await t.test(name, (t) => {
      const dir = scratch(t);
      write(dir, tree);
      writeFileSync(join(dir, 'metafile.json'), JSON.stringify(metafile));
      const out = join(dir, 'notices.txt');
      const r = spawnSync(process.execPath, [join(TOOLS, 'notices.mjs'), PACKAGES, dir, out], {encoding: 'utf8'});
      if (expected.error) {
        assert.equal(r.status, 1, r.stdout + r.stderr);
        assert.match(r.stderr, expected.error);
        assert.ok(!existsSync(out), 'a notices file was written');
        return;
      }
      assert.equal(r.status, 0, r.stderr);
      const notices = readFileSync(out, 'utf8');
      assert.deepEqual([...notices.matchAll(/^  (third_party\/\S+)\/\n/gm)].map(m => m[1]), expected.named);
      assert.ok(notices.includes(expected.text), notices);
    });
  }
});

// The program's notices for a build with VARNEL_FRONTEND_DIR at this folder:
// its own notices, whole, after the program's header.
test('the program\'s notices carry the folder\'s own', (t) => {
  const out = join(scratch(t), 'THIRD_PARTY_NOTICES.txt');
  const r = spawnSync('cmake', [`-DOUT=${out}`, `-DTEMPLATE_DIR=${join(ROOT, 'inspector/tools')}`, `-DFRONTEND_DIR=${FOLDER}`,
                                '-P', join(ROOT, 'inspector/tools/make_notices.cmake')], {encoding: 'utf8'});
  assert.equal(r.status, 0, r.stdout + r.stderr);
  const text = readFileSync(out, 'utf8');
  assert.match(text, /^Third-party software in varnel_inspector\n/);
  assert.match(text, /The folder carries its own notices/);
  assert.ok(text.endsWith(readFileSync(join(FOLDER, 'THIRD_PARTY_NOTICES.txt'), 'utf8')));
});

// devtools-protocol's own TypeScript declarations spell out the inline enums
// as Chromium names them; the generated module must name them the same.
test('the generated protocol enums are named as devtools-protocol declares them', async () => {
  const protocol = await import(join(SOURCES, 'generated/protocol.js'));
  const declarations = readFileSync(join(PACKAGES, 'devtools-protocol/types/protocol.d.ts'), 'utf8');
  const declared = [];
  let domain;
  let current;
  for (const line of declarations.split('\n')) {
    const ns = /^ {4}export namespace (\w+) \{/.exec(line);
    const en = /^\s+export const enum (\w+) \{/.exec(line);
    const member = /^\s+(\w+) = '([^']*)',$/.exec(line);
    if (ns) {
      domain = ns[1];
    } else if (en) {
      current = {domain, name: en[1], members: {}};
      declared.push(current);
    } else if (member && current) {
      current.members[member[1]] = member[2];
    } else if (/^\s+\}$/.test(line)) {
      current = undefined;
    }
  }
  assert.ok(declared.length > 50, `read only ${declared.length} enums from protocol.d.ts`);
  const mismatched = declared.filter(({domain, name, members}) =>
    JSON.stringify(protocol[domain]?.[name]) !== JSON.stringify(members)).map(e => `${e.domain}.${e.name}`);
  assert.deepEqual(mismatched, []);
});

// npm ci leaves out an optional package whose tarball fails its integrity
// check, and still succeeds; esbuild's binary comes in one, so the install
// step must notice it is missing.
test('an esbuild binary that fails its integrity check stops the install', (t) => {
  const dir = scratch(t);
  const lockDir = join(dir, 'lock');
  mkdirSync(lockDir);
  cpSync(join(TOOLS, 'package.json'), join(lockDir, 'package.json'));
  const lock = JSON.parse(readFileSync(join(TOOLS, 'package-lock.json'), 'utf8'));
  const platform = process.arch === 'arm64' ? 'linux-arm64' : 'linux-x64';
  const entry = lock.packages[`node_modules/@esbuild/${platform}`];
  const digest = Buffer.from(entry.integrity.slice('sha512-'.length), 'base64');
  digest[0] ^= 0xff;
  entry.integrity = `sha512-${digest.toString('base64')}`;
  writeFileSync(join(lockDir, 'package-lock.json'), JSON.stringify(lock, null, 2));
  const r = spawnSync('cmake', [`-DLOCK_DIR=${lockDir}`, `-DDEST=${join(dir, 'work')}`, '-P', join(TOOLS, 'install.cmake')],
                      {encoding: 'utf8', timeout: 300000});
  const out = (r.stdout + r.stderr).replace(/\s+/g, ' ');
  assert.notEqual(r.status, 0, out);
  assert.match(out, new RegExp(`npm did not install @esbuild/${platform}`));
  assert.ok(!existsSync(join(dir, 'work/installed-package-lock.json')), 'the install was recorded as done');
});

// What the window's page scripts, and the suite's and the benchmarks' page
// functions, import by path, the build must write.
test('the page modules are those the page scripts, tests and benchmarks import', () => {
  assert.deepEqual(PAGE_MODULES.map(pageModuleFile),
    pageScriptImports(...['inspector/src/page_scripts', 'inspector/tests', 'bench'].map((d) => join(ROOT, d))));
});

// A module no entry point loads would be bundled into its page module as a
// copy the front-end never runs.
test('a page module the front-end does not load is refused', async (t) => {
  const require = (await import('node:module')).createRequire(join(PACKAGES, 'x.js'));
  const {bundle} = await import(join(TOOLS, 'bundle.mjs'));
  const dir = scratch(t);
  await assert.rejects(
    bundle(require('esbuild'), SOURCES, join(dir, 'out'),
           ['entrypoints/formatter_worker/formatter_worker-entrypoint.ts'], join(dir, 'metafile.json'), ['core/sdk/sdk.ts']),
    /core\/sdk\/sdk\.ts is not loaded by the front-end: its page module would be a copy of \d+ module/);
});

function serve(folder) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
                 '.svg': 'image/svg+xml'};
  const server = http.createServer((req, res) => {
    const file = resolve(folder, `.${decodeURIComponent(new URL(req.url, 'http://localhost').pathname)}`);
    if (!file.startsWith(folder + '/') || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {'content-type': types[extname(file)] ?? 'application/octet-stream'}).end(readFileSync(file));
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => {
    atEnd(() => new Promise((r) => server.close(r)));
    done(`http://127.0.0.1:${server.address().port}`);
  }));
}

async function openInChromium(origin, target) {
  const port = await freePort();
  const home = mkdtempSync(join(tmpdir(), 'upstream-chromium-'));
  atEnd(() => rmSync(home, {recursive: true, force: true}));
  const child = spawn('chromium', [
    '--headless=new', ...(process.getuid() === 0 ? ['--no-sandbox'] : []), `--user-data-dir=${home}`,
    `--remote-debugging-port=${port}`, '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', '--disable-gpu', '--no-default-browser-check',
    `${origin}/js_app.html?ws=${target}`,
  ], {stdio: 'ignore'});
  atEnd(async () => {
    if (child.exitCode === null) {
      child.kill('SIGKILL');
      await new Promise((r) => child.once('exit', r));
    }
  });
  const page = await chromiumPage(port, 'js_app.html');
  atEnd(() => page.close());
  return page;
}

// Each path a page script imports, what it reaches or patches there.
const P = 'prototype';
const REACHED = {
  'core/common/common.js': ['Settings.Settings.instance', `Settings.Settings.${P}.resolve`],
  'core/host/host.js': ['ResourceLoader.load'],
  'core/root/root.js': ['DevToolsContext.globalInstance'],
  'core/sdk/sdk.js': ['ChildTargetManager.ChildTargetManager', 'RuntimeModel.RuntimeModel', 'SDKModel.SDKModel.register',
                      'SDKModel.SDKModel.registeredModels', `TargetManager.TargetManager.${P}.createTarget`,
                      `NetworkManager.NetworkDispatcher.${P}.requestWillBeSent`,
                      `PageResourceLoader.PageResourceLoader.${P}.loadResource`, 'ResourceTreeModel.ResourceTreeModel',
                      'TargetManager.TargetManager.instance', 'Target.Type.NODE', 'ConsoleModel.ConsoleModel',
                      'ConsoleModel.ConsoleModel.allMessagesUnordered', 'ConsoleModel.ConsoleMessage',
                      'ConsoleModel.Events.ConsoleCleared', 'SDKSettings.preserveConsoleLogSettingDescriptor'],
  'models/bindings/bindings.js': [`TempFile.TempFile.${P}.write`, `TempFile.TempFile.${P}.remove`],
  'models/breakpoints/breakpoints.js': ['BreakpointManager.BreakpointManager.instance'],
  'models/heap_snapshot/heap_snapshot.js': [`HeapSnapshotProxy.HeapSnapshotWorkerProxy.${P}.evaluateForTest`,
                                            `HeapSnapshotProxy.HeapSnapshotWorkerProxy.${P}.createLoader`,
                                            `HeapSnapshotProxy.HeapSnapshotWorkerProxy.${P}.setupForSecondaryInit`],
  'models/workspace/workspace.js': ['Workspace.WorkspaceImpl.instance'],
  'panels/console/console.js': ['ConsoleView.ConsoleView.instance', `ConsoleView.ConsoleView.${P}.buildHiddenCache`,
                                `ConsoleView.ConsoleView.${P}.cancelBuildHiddenCache`,
                                `ConsoleView.ConsoleView.${P}.updateMessageList`,
                                `ConsoleView.ConsoleView.${P}.scheduleViewportRefresh`,
                                `ConsoleView.ConsoleView.${P}.invalidateViewport`,
                                `ConsoleViewport.ConsoleViewport.${P}.refresh`,
                                `ConsoleViewport.ConsoleViewport.${P}.stickToBottom`,
                                'ConsolePinPane.ConsolePinPane'],
  'panels/network/network.js': [],
  'panels/profiler/profiler.js': [],
  'panels/sources/sources.js': ['SourcesNavigator.NetworkNavigatorView.instance',
                                `UISourceCodeFrame.UISourceCodeFrame.${P}.toolbarItems`],
  'panels/timeline/timeline.js': [],
  'ui/legacy/legacy.js': ['ViewManager.ViewManager.instance', 'Context.Context.instance'],
  'ui/legacy/components/utils/utils.js': [`Linkifier.Linkifier.${P}.addEventListener`,
                                          `Linkifier.Linkifier.${P}.removeEventListener`],
};
// What this front-end has moved or made private since the build the page
// scripts were written for; the scripts that reach for these do nothing here
// (the table in inspector/tools/upstream_frontend/README.md).
const MOVED = [
];

// The page scripts patch the front-end's own classes and registries, so what
// they import must be the modules the front-end runs, not fresh copies: a
// copy's TargetManager would have no target, and its classes would key no
// model of the front-end's targets.
const SDK_MODULE = `import(new URL('core/sdk/sdk.js', location.href).href)`;
async function seesTheFrontEndsTarget(page) {
  await until('the front-end\'s TargetManager, through core/sdk/sdk.js, to have a target',
              () => page.evaluate(`${SDK_MODULE}.then((SDK) => SDK.TargetManager.TargetManager.instance().targets().length > 0)`,
                                  5000).catch(() => false), 30000, 250);
  const same = await page.evaluate(`${SDK_MODULE}.then(async (SDK) => {
    const [target] = SDK.TargetManager.TargetManager.instance().targets();
    return {target: target instanceof SDK.Target.Target, runtime: target.model(SDK.RuntimeModel.RuntimeModel) !== null,
            again: SDK === await import(new URL('./core/sdk/sdk.js', location.href).href)};
  })`, 5000);
  assert.deepEqual(same, {target: true, runtime: true, again: true});
}

async function nodeTarget() {
  const node = await startInspector('setInterval(() => {}, 1000)');
  const {id} = (await (await fetch(`http://${node.address}/json`)).json())[0];
  return {node, target: `${node.address}/${id}`};
}

const HAVE_CHROMIUM = spawnSync('chromium', ['--version'], {stdio: 'ignore'}).status === 0;
test('in Chromium, the page scripts\' paths give the modules the front-end runs',
     {skip: !HAVE_CHROMIUM && 'no chromium (apt-get install chromium)'}, async (t) => {
  t.after(cleanUp);
  assert.deepEqual(Object.keys(REACHED).sort(), PAGE_MODULES.map(pageModuleFile));
  const {target} = await nodeTarget();
  const page = await openInChromium(await serve(resolve(FOLDER)), target);
  await seesTheFrontEndsTarget(page);
  const missing = await page.evaluate(`Promise.all(${JSON.stringify(Object.entries(REACHED))}.map(async ([file, names]) => {
    const module = await import(new URL(file, location.href).href);
    return names.filter((name) => name.split('.').reduce((v, k) => v?.[k], module) === undefined).map((n) => file + ': ' + n);
  })).then((lists) => lists.flat())`, 20000);
  assert.deepEqual(missing, MOVED);
});

// The window's page scripts import some of these modules from
// DOMContentLoaded, while the front-end's own modules may still be loading.
test('in the window, the page scripts\' paths give the modules the front-end runs',
     {skip: !VIEWER && 'no viewer (VARNEL_INSPECTOR_BIN)'}, async (t) => {
  t.after(cleanUp);
  const {node} = await nodeTarget();
  const origin = await serve(resolve(FOLDER));
  const {display} = await startXvfb();
  const enginePort = await freePort();
  startViewer([node.address], viewerEnv({
    DISPLAY: display, LANG: 'C.UTF-8', JSC_useExplicitResourceManagement: 'true',
    VARNEL_INSPECTOR_FRONTEND: `${origin}/js_app.html?ws={ws}`, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`,
  }));
  const page = await webkitPage(enginePort, `${origin}/js_app.html`);
  atEnd(() => page.close());
  await seesTheFrontEndsTarget(page);
});
