// varnel_inspector.exe under Xvfb and Wine: the window as the X server sees
// it, the close request, and the web view host against the fake WebView2
// runtime (fake_webview2.cpp), which records every call it receives and
// the references the program still holds on its objects when it ends.
// The windows show on the X server of the suite's Wine session
// (wine_session.sh), where the session's desktop is.
// Run: VARNEL_INSPECTOR_EXE, VARNEL_WINE_RUN, VARNEL_WINEPREFIX, VARNEL_WINE_SESSION,
// VARNEL_FAKE_RUNTIME, VARNEL_X_CLOSE, VARNEL_FRONTEND_DIR, VARNEL_WORK_DIR set and
// the session started (CTest does both).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { networkInterfaces } from 'node:os';
import { startNodeInspector } from '../inspector_peers.mjs';

const env = process.env;
const EXE = env.VARNEL_INSPECTOR_EXE, WINE_RUN = env.VARNEL_WINE_RUN, PREFIX = env.VARNEL_WINEPREFIX;
const RUNTIME = env.VARNEL_FAKE_RUNTIME, X_CLOSE = env.VARNEL_X_CLOSE, FRONTEND = env.VARNEL_FRONTEND_DIR;
const WORK = env.VARNEL_WORK_DIR, SESSION = env.VARNEL_WINE_SESSION;
for (const name of ['VARNEL_INSPECTOR_EXE', 'VARNEL_WINE_RUN', 'VARNEL_WINEPREFIX', 'VARNEL_WINE_SESSION', 'VARNEL_FAKE_RUNTIME', 'VARNEL_X_CLOSE', 'VARNEL_FRONTEND_DIR', 'VARNEL_WORK_DIR'])
  assert.ok(env[name], `${name} must be set`);

const TITLE = 'varnel \u2014 script inspector';
const WEBVIEW_FAILED = 'Error: failed to create webview (is the WebView2 runtime installed?)';
const windowsPath = (p) => 'Z:' + p.replaceAll('/', '\\');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let display, inspector;

// Starts the exe without --print-url; resolves when it ends.
function launch(name, extraEnv, address = inspector.address, { killAfterMs = 60000 } = {}) {
  const log = path.join(WORK, `${name}.log`);
  for (const f of fs.readdirSync(WORK)) if (f.startsWith(`${name}.log`)) fs.rmSync(path.join(WORK, f));
  const fullEnv = { ...env, DISPLAY: display, VARNEL_FAKE_WEBVIEW2_LOG: windowsPath(log), ...extraEnv };
  for (const k of Object.keys(fullEnv)) if (fullEnv[k] === undefined) delete fullEnv[k];
  const child = spawn(WINE_RUN, [PREFIX, EXE, address], { env: fullEnv });
  let stdout = '', stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  // A run that hangs (a crash held by a debugger, a lost completion) fails
  // its test instead of the whole suite's time-out.
  const timer = setTimeout(() => child.kill('SIGKILL'), killAfterMs);
  const done = new Promise((resolve) => child.on('close', (status, signal) => {
    clearTimeout(timer);
    resolve({ status: status ?? signal, stdout, stderr });
  }));
  const lines = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
  return { child, done, log, lines };
}

async function until(what, condition, { ms = 60000, run = null } = {}) {
  const end = Date.now() + ms;
  let ended = null;
  run?.done.then((r) => (ended = r));
  for (;;) {
    if (ended) throw new Error(`the program ended (status ${ended.status}) while waiting for ${what}: ${ended.stderr}`);
    const value = condition();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(100);
  }
}

const x = (tool, ...args) => execFileSync(tool, args, { env: { ...env, DISPLAY: display }, encoding: 'utf8', timeout: 10000 });

before(async () => {
  fs.mkdirSync(WORK, { recursive: true });
  const displayFile = path.join(SESSION, 'display');
  assert.ok(fs.existsSync(displayFile), `no Wine session: start it with wine_session.sh start (${displayFile} is missing)`);
  display = fs.readFileSync(displayFile, 'utf8').trim();
  inspector = await startNodeInspector();
});

after(() => {
  inspector?.child.kill();
});

const FEATURES = '--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required';
const SCRIPT = "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> window.chrome.webview.postMessage(s) }) });";
// Node's worker threads, injected after it.
const NODE_WORKERS = fs.readFileSync(new URL('../../src/page_scripts/node_workers.js', import.meta.url), 'utf8');
// Node's requests in the Network panel.
const NODE_NETWORK = fs.readFileSync(new URL('../../src/page_scripts/node_network.js', import.meta.url), 'utf8');
// Node's http source maps, loaded through the host when the target cannot.
const NODE_RESOURCE_LOADS = fs.readFileSync(new URL('../../src/page_scripts/node_resource_loads.js', import.meta.url), 'utf8');
// The Console's preserved log kept across a restart of the target.
const PRESERVED_LOG = fs.readFileSync(new URL('../../src/page_scripts/preserved_log.js', import.meta.url), 'utf8');
// The Console kept to its newest line past 10,000,000 px of lines.
const CONSOLE_BOTTOM = fs.readFileSync(new URL('../../src/page_scripts/console_bottom.js', import.meta.url), 'utf8');
// Each Sources file's own toolbar.
const SOURCES_TOOLBAR = fs.readFileSync(new URL('../../src/page_scripts/sources_toolbar.js', import.meta.url), 'utf8');
// The Call Stack's asynchronous labels as Chromium shows them.
const ASYNC_LABELS = fs.readFileSync(new URL('../../src/page_scripts/async_labels.js', import.meta.url), 'utf8');
// Then the front-end's side of the host's channel, with its token and origin.
const HOST_BRIDGE = fs.readFileSync(new URL('../../src/page_scripts/host_bridge.js', import.meta.url), 'utf8');
const BRIDGE_CALL = `({ token: "${'0'.repeat(32)}", origin: "http://devtools.localhost" });`;

function creationCalls(url, { fallbacks = false } = {}) {
  return [
    'CreateWebViewEnvironmentWithOptionsInternal check=1 runtimeType=1 userDataFolder=',
    `Options.AdditionalBrowserArguments ${FEATURES}`,
    'Options.Language LANGUAGE',
    'Options.TargetCompatibleBrowserVersion 143.0.3650.58',
    'Options.AllowSingleSignOnUsingOSPrimaryAccount 0',
    'Options6.AreBrowserExtensionsEnabled 0',
    'Options8.ScrollBarStyle 0',
    'complete environment S_OK',
    ...(fallbacks
      ? ['Environment.CreateCoreWebView2Controller parent=set']
      : ['Environment10.CreateCoreWebView2ControllerOptions',
        'ControllerOptions.put_IsInPrivateModeEnabled 0',
        'Environment10.CreateCoreWebView2ControllerWithOptions parent=set options=ours']),
    'complete controller S_OK',
    'Controller.get_CoreWebView2',
    'CoreWebView2.get_Settings',
    'Settings.put_IsStatusBarEnabled 0',
    'Settings.put_AreDefaultContextMenusEnabled 1',
    'Settings.put_IsZoomControlEnabled 0',
    'Settings.put_AreDevToolsEnabled 0',
    'Settings.put_IsScriptEnabled 1',
    'Settings.put_IsGeneralAutofillEnabled 1',
    'Settings.put_IsPinchZoomEnabled 0',
    'Settings.put_IsSwipeNavigationEnabled 0',
    'Settings.put_IsNonClientRegionSupportEnabled 1',
    'CoreWebView2.add_WindowCloseRequested',
    'CoreWebView2.add_NewWindowRequested',
    'CoreWebView2.add_DownloadStarting',
    `CoreWebView2.AddScriptToExecuteOnDocumentCreated ${SCRIPT} length=122`,
    'complete script',
    `CoreWebView2.AddScriptToExecuteOnDocumentCreated ${NODE_WORKERS.split('\n')[0]} ... length=${NODE_WORKERS.length}`,
    'complete script',
    `CoreWebView2.AddScriptToExecuteOnDocumentCreated ${NODE_NETWORK.split('\n')[0]} ... length=${NODE_NETWORK.length}`,
    'complete script',
    `CoreWebView2.AddScriptToExecuteOnDocumentCreated ${NODE_RESOURCE_LOADS.split('\n')[0]} ... length=${NODE_RESOURCE_LOADS.length}`,
    'complete script',
    `CoreWebView2.AddScriptToExecuteOnDocumentCreated ${PRESERVED_LOG.split('\n')[0]} ... length=${PRESERVED_LOG.length}`,
    'complete script',
    `CoreWebView2.AddScriptToExecuteOnDocumentCreated ${CONSOLE_BOTTOM.split('\n')[0]} ... length=${CONSOLE_BOTTOM.length}`,
    'complete script',
    `CoreWebView2.AddScriptToExecuteOnDocumentCreated ${SOURCES_TOOLBAR.split('\n')[0]} ... length=${SOURCES_TOOLBAR.length}`,
    'complete script',
    `CoreWebView2.AddScriptToExecuteOnDocumentCreated ${ASYNC_LABELS.split('\n')[0]} ... length=${ASYNC_LABELS.length}`,
    'complete script',
    `CoreWebView2.AddScriptToExecuteOnDocumentCreated ${HOST_BRIDGE.split('\n')[0]} ... length=${HOST_BRIDGE.length + BRIDGE_CALL.length}`,
    'complete script',
    'CoreWebView2.add_WebMessageReceived',
    'CoreWebView2.add_NavigationStarting',
    'CoreWebView2.add_ContentLoading',
    'CoreWebView2.add_ProcessFailed',
    fallbacks
      ? 'CoreWebView2.AddWebResourceRequestedFilter http://devtools.* context=0'
      : 'CoreWebView2_22.AddWebResourceRequestedFilterWithRequestSourceKinds http://devtools.* context=0 kinds=0xFFFFFFFF',
    'CoreWebView2.add_WebResourceRequested',
    `CoreWebView2.Navigate ${url}`,
    'Controller.put_IsVisible 1',
    'Controller.MoveFocus 0',
    'Controller.put_Bounds 0,0,800,600',
  ];
}

const EVENT_CALLS = [
  'event WebResourceRequested http://devtools.localhost/js_app.html?ws=127.0.0.1:9229/x&experiments=true&v8only=true',
  'WebResourceRequestedEventArgs.GetDeferral',
  'RESPONSE 1',
  'WebResourceRequestedEventArgs.put_Response created',
  'Deferral.Complete',
  'handler returned 0x00000000',
  'event WebResourceRequested http://devtools.localhost/no/such/file.js',
  'WebResourceRequestedEventArgs.GetDeferral',
  'RESPONSE 2',
  'WebResourceRequestedEventArgs.put_Response created',
  'Deferral.Complete',
  'handler returned 0x00000000',
  'event NewWindowRequested',
  'NewWindowRequestedEventArgs.put_Handled 1',
  'event DownloadStarting',
  'DownloadStartingEventArgs.put_ResultFilePath C:\\users\\fake\\Downloads\\report.txt',
  'DownloadStartingEventArgs.put_Handled 1',
  'event WindowCloseRequested host=alive',
  'after WindowCloseRequested host=gone top-level=alive',
  'events done',
];

// What the program holds when it ends after a normal run: the web view's
// environment, controller and core web view (never released: the process
// ends with them),
// plus the scheme handler's own environment reference and the window
// subclass's own controller reference. Nothing else: no settings, request,
// deferral, response or event argument is left behind.
const LIVE_REFERENCES = 'exit references: Controller=2 CoreWebView2=1 Environment=2';
const ALL_RELEASED = 'exit references: none';

// The window's own focus, size and move notifications, which come whenever
// the window manager sends them; checked by the tests that cause them.
const windowNotification = (l) => /^Controller\.(MoveFocus|put_Bounds|NotifyParentWindowPositionChanged)/.test(l);
const responseLine = (l) => l.replace(/^Environment\.CreateWebResourceResponse .* body=.*\.body(\d+)$/, 'RESPONSE $1');

// The log, split into creation, events and what came after them (returned,
// window notifications left out).
function checkLog(run, url, options) {
  const lines = run.lines();
  assert.deepEqual(lines.filter((l) => l.startsWith('UNEXPECTED')), [], 'no call lands in a slot it does not belong to, no reference is released twice');
  // Creation ends with the first size; the window's own notifications may
  // come any time after it.
  const split = lines.indexOf('Controller.put_Bounds 0,0,800,600') + 1;
  assert.ok(split > 0, 'the web view was sized');
  const creation = lines.slice(0, split).map((l) => l.replace(/^Options\.Language [a-z]{2,3}(-[A-Za-z0-9]+)*$/, 'Options.Language LANGUAGE'));
  assert.deepEqual(creation, creationCalls(url, options));
  const rest = lines.slice(split).filter((l) => !windowNotification(l) && !/^poke (work|wake)-message posted$/.test(l)).map(responseLine);
  const done = rest.indexOf('events done') + 1;
  assert.ok(done > 0, 'the events were driven');
  // The runtime tells of the host's own navigation first, which goes ahead.
  assert.deepEqual(rest.slice(0, done), [`event NavigationStarting ${url}`, ...EVENT_CALLS]);

  const responses = lines.filter((l) => l.startsWith('Environment.CreateWebResourceResponse'));
  const headers = (l) => l.match(/ headers=(.*) stream=/)[1];
  assert.match(responses[0], /^Environment\.CreateWebResourceResponse status=200 reason=OK /);
  assert.equal(headers(responses[0]), 'content-type: text/html; charset=utf-8\\n');
  assert.deepEqual(fs.readFileSync(run.log + '.body1'), fs.readFileSync(path.join(FRONTEND, 'js_app.html')));
  assert.match(responses[1], /^Environment\.CreateWebResourceResponse status=404 reason=Not Found /);
  assert.equal(headers(responses[1]), 'content-type: text/plain; charset=utf-8\\n');
  assert.equal(fs.readFileSync(run.log + '.body2', 'utf8'), 'Not Found');
  return rest.slice(done);
}

const defaultUrl = () => `http://devtools.localhost/js_app.html?ws=${inspector.wsTarget}&experiments=true&v8only=true`;

test('the window: title and client size on the X server, the web view set up in order, closed with status 0', async () => {
  const run = launch('window', { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME) });
  try {
    await until('the fake runtime\'s events', () => run.lines().includes('events done'), { run });
    const id = await until('the window on the X server', () => {
      try { return x('xdotool', 'search', '--name', TITLE).trim().split('\n')[0]; } catch { return null; }
    });
    assert.match(x('xprop', '-id', id, '_NET_WM_NAME'), new RegExp(`= "${TITLE}"`));
    const info = x('xwininfo', '-id', id);
    assert.match(info, /Width: 800\n/);
    assert.match(info, /Height: 600\n/);
    assert.match(x('xprop', '-id', id, 'WM_PROTOCOLS'), /WM_DELETE_WINDOW/);
    checkLog(run, defaultUrl());

    // The web view follows the window's size.
    x('xdotool', 'windowsize', id, '640', '480');
    await until('the web view resized', () => run.lines().includes('Controller.put_Bounds 0,0,640,480'), { run, ms: 15000 });
    // ...and learns that it moved.
    const moves = () => run.lines().filter((l) => l === 'Controller.NotifyParentWindowPositionChanged').length;
    const before = moves();
    x('xdotool', 'windowmove', id, '37', '41');
    await until('the web view told of the move', () => moves() > before, { run, ms: 15000 });

    x(X_CLOSE, id);
    const r = await run.done;
    assert.equal(r.stderr, '');
    assert.equal(r.status, 0);
    assert.equal(r.stdout.split('\n').length, 4);
    assert.deepEqual(checkLog(run, defaultUrl()), [LIVE_REFERENCES]);
  } finally {
    run.child.kill();
  }
});

test('a runtime without ICoreWebView2Environment10 and ICoreWebView2_22: the fallbacks, a devtools:// URL carried on http, WM_QUIT ends with status 0', async () => {
  const run = launch('fallbacks', {
    WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME),
    VARNEL_FAKE_WEBVIEW2_FAIL: 'no-environment10',
    VARNEL_FAKE_WEBVIEW2_THEN: 'quit',
    VARNEL_INSPECTOR_FRONTEND: 'devtools://localhost/js_app.html?ws={ws}',
  });
  try {
    const r = await run.done;
    assert.equal(r.stderr, '');
    assert.equal(r.status, 0);
    const after = checkLog(run, `http://devtools.localhost/js_app.html?ws=${inspector.wsTarget}`, { fallbacks: true });
    assert.deepEqual(after, ['then quit', LIVE_REFERENCES]);
  } finally {
    run.child.kill();
  }
});

// The registered message number is the same in every process on the
// desktop; what it carries must not be taken for a pointer.
test('a "varnel_inspector run work" message with a stray lparam posted to the web view\'s host window changes nothing', async () => {
  const run = launch('work_message', {
    WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME),
    VARNEL_FAKE_WEBVIEW2_POKE: 'work-message',
    VARNEL_FAKE_WEBVIEW2_THEN: 'quit',
  });
  try {
    const r = await run.done;
    assert.ok(run.lines().includes('poke work-message posted'), 'the message reached the host window');
    assert.equal(r.stderr, '');
    assert.equal(r.status, 0);
    assert.deepEqual(checkLog(run, defaultUrl()), ['then quit', LIVE_REFERENCES]);
  } finally {
    run.child.kill();
  }
});

// ProcessFailed. A renderer that exited is reloaded, and the page asks for
// its files again; one that stops responding (WebView2 says so every few
// seconds while the page is busy) is left alone.
const PAGE_AGAIN = [
  'event WebResourceRequested http://devtools.localhost/js_app.html?ws=127.0.0.1:9229/x&experiments=true&v8only=true',
  'WebResourceRequestedEventArgs.GetDeferral',
  'RESPONSE n',
  'WebResourceRequestedEventArgs.put_Response created',
  'Deferral.Complete',
  'handler returned 0x00000000',
];
const anyResponse = (l) => l.replace(/^RESPONSE \d+$/, 'RESPONSE n');
const LEFT_ALONE = ['event ProcessFailed kind=2', 'handler returned 0x00000000'];
// The reload is the host's own navigation, which goes ahead.
const reloaded = () => ['event ProcessFailed kind=1', 'CoreWebView2.Reload', 'handler returned 0x00000000',
  `event NavigationStarting ${defaultUrl()}`, ...PAGE_AGAIN];

test('a renderer that stops responding is left alone; one that exited is reloaded and the page loads again', async () => {
  const run = launch('renderer_failed', {
    WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME),
    VARNEL_FAKE_WEBVIEW2_THEN: 'renderer-unresponsive,renderer-unresponsive,renderer-unresponsive,renderer-unresponsive,renderer-exited,quit',
  });
  try {
    const r = await run.done;
    assert.equal(r.stderr, '');
    assert.equal(r.status, 0);
    assert.deepEqual(checkLog(run, defaultUrl()).map(anyResponse), [
      ...LEFT_ALONE, ...LEFT_ALONE, ...LEFT_ALONE, ...LEFT_ALONE, ...reloaded(), 'then quit', LIVE_REFERENCES,
    ]);
  } finally {
    run.child.kill();
  }
});

// A renderer that crashes as the front-end loads would be reloaded forever.
test('a renderer that exits three times in a row: reloaded twice, then the window fails with the report and status 1', async () => {
  const run = launch('renderer_keeps_exiting', {
    WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME),
    VARNEL_FAKE_WEBVIEW2_THEN: 'renderer-exited,renderer-exited,renderer-exited',
  });
  try {
    const r = await run.done;
    assert.equal(r.status, 1);
    assert.equal(r.stdout.split('\n').length, 4, 'the three lines came first');
    assert.equal(r.stderr, 'Error: the inspector window failed\n\nCaused by:\n' +
      '    WebView2 error: the renderer process exited 3 times within 60 seconds\n');
    assert.deepEqual(checkLog(run, defaultUrl()).map(anyResponse), [
      ...reloaded(), ...reloaded(), 'event ProcessFailed kind=1', 'handler returned 0x00000000', LIVE_REFERENCES,
    ]);
  } finally {
    run.child.kill();
  }
});

test('the browser process exited: the window fails with the report and status 1', async () => {
  const run = launch('browser_failed', {
    WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME),
    VARNEL_FAKE_WEBVIEW2_THEN: 'browser-exited',
  });
  try {
    const r = await run.done;
    assert.equal(r.status, 1);
    assert.equal(r.stdout.split('\n').length, 4, 'the three lines came first');
    assert.equal(r.stderr, 'Error: the inspector window failed\n\nCaused by:\n    WebView2 error: the browser process exited\n');
    assert.deepEqual(checkLog(run, defaultUrl()), ['event ProcessFailed kind=0', 'handler returned 0x00000000', LIVE_REFERENCES]);
  } finally {
    run.child.kill();
  }
});

// The loader finds the runtime as the SDK's does. Each run's controller
// fails on purpose, so the program ends by itself once the runtime was found.
function wineReg(...args) {
  execFileSync(WINE_RUN, [PREFIX, 'reg', ...args], { env: { ...env, DISPLAY: display }, stdio: 'ignore', timeout: 60000 });
}
const STABLE_CLIENT = 'HKLM\\SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}';
const POLICY = 'HKCU\\Software\\Policies\\Microsoft\\Edge\\WebView2\\BrowserExecutableFolder';
const lookups = [
  ['a folder relative to the exe', () => ({ WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: path.relative(path.dirname(EXE), RUNTIME) }), 1, () => {}],
  ['the installed runtime, in the 32-bit view of the registry', () => ({}), 0,
    (on) => on ? wineReg('add', STABLE_CLIENT, '/v', 'EBWebView', '/t', 'REG_SZ', '/d', windowsPath(RUNTIME), '/reg:32', '/f')
      : wineReg('delete', STABLE_CLIENT, '/f', '/reg:32')],
  ['a policy naming the exe', () => ({}), 1,
    (on) => on ? wineReg('add', POLICY, '/v', 'varnel_inspector.exe', '/t', 'REG_SZ', '/d', windowsPath(RUNTIME), '/f')
      : wineReg('delete', POLICY, '/f')],
];
for (const [name, extraEnv, runtimeType, registry] of lookups) {
  test(`the loader finds the runtime: ${name}`, async () => {
    registry(true);
    try {
      const run = launch(name.replaceAll(/\W+/g, '_'), { ...extraEnv(), VARNEL_FAKE_WEBVIEW2_FAIL: 'complete controller' });
      const r = await run.done;
      assert.equal(r.status, 1);
      assert.match(run.lines()[0], new RegExp(`^CreateWebViewEnvironmentWithOptionsInternal check=1 runtimeType=${runtimeType} `));
      assert.ok(run.lines().includes('complete controller 0x8000FFFF'));
    } finally {
      registry(false);
    }
  });
}

// Ends with the one-cause report of a failed web view; the cause.
async function failedWebView(run) {
  const r = await run.done;
  assert.equal(r.status, 1, r.stderr);
  assert.equal(r.stdout.split('\n').length, 4, 'the three lines came first');
  const lines = r.stderr.split('\n');
  assert.deepEqual([lines[0], lines[1], lines[2], lines.length], [WEBVIEW_FAILED, '', 'Caused by:', 5], r.stderr);
  assert.match(lines[3], /^ {4}/);
  return lines[3].slice(4);
}

test('web view failure: no runtime installed', async () => {
  const cause = await failedWebView(launch('no_runtime', { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: undefined }));
  assert.match(cause, /^WebView2 error: CreateCoreWebView2EnvironmentWithOptions failed with 0x80070002 \(.+\)$/);
});

test('web view failure: a named folder without the runtime', async () => {
  const cause = await failedWebView(launch('no_runtime_folder', { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: 'Z:\\nonexistent\\webview2' }));
  assert.match(cause, /^WebView2 error: CreateCoreWebView2EnvironmentWithOptions failed with 0x80070002 \(.+\)$/);
});

// Every call of the creation that can fail, failed in turn by the fake
// (E_UNEXPECTED): the report names that call with that code, and the
// program has released every object the fake handed out, and no more.
// [the fake's name for the call, the call the report names, fake options]
const FAILING_CALLS = [
  ['CreateWebViewEnvironmentWithOptionsInternal', 'CreateCoreWebView2EnvironmentWithOptions'],
  ['complete environment', 'CreateCoreWebView2EnvironmentWithOptions'],
  ['Environment10.CreateCoreWebView2ControllerOptions', 'CreateCoreWebView2ControllerOptions'],
  ['ControllerOptions.put_IsInPrivateModeEnabled', 'put_IsInPrivateModeEnabled'],
  ['Environment10.CreateCoreWebView2ControllerWithOptions', 'CreateCoreWebView2ControllerWithOptions'],
  ['complete controller', 'CreateCoreWebView2ControllerWithOptions'],
  ['Environment.CreateCoreWebView2Controller', 'CreateCoreWebView2Controller', 'no-environment10'],
  ['complete controller', 'CreateCoreWebView2Controller', 'no-environment10'],
  ['Controller.get_CoreWebView2', 'get_CoreWebView2'],
  ['CoreWebView2.get_Settings', 'get_Settings'],
  ...['IsStatusBarEnabled', 'AreDefaultContextMenusEnabled', 'IsZoomControlEnabled', 'AreDevToolsEnabled', 'IsScriptEnabled',
    'IsGeneralAutofillEnabled', 'IsPinchZoomEnabled', 'IsSwipeNavigationEnabled', 'IsNonClientRegionSupportEnabled']
    .map((name) => [`Settings.put_${name}`, `put_${name}`]),
  ['CoreWebView2.add_WindowCloseRequested', 'add_WindowCloseRequested'],
  ['CoreWebView2.add_NewWindowRequested', 'add_NewWindowRequested'],
  ['CoreWebView2.add_DownloadStarting', 'add_DownloadStarting'],
  ['CoreWebView2.AddScriptToExecuteOnDocumentCreated', 'AddScriptToExecuteOnDocumentCreated'],
  ['complete script', 'AddScriptToExecuteOnDocumentCreated'],
  ['CoreWebView2.add_WebMessageReceived', 'add_WebMessageReceived'],
  ['CoreWebView2.add_NavigationStarting', 'add_NavigationStarting'],
  ['CoreWebView2.add_ContentLoading', 'add_ContentLoading'],
  ['CoreWebView2.add_ProcessFailed', 'add_ProcessFailed'],
  ['CoreWebView2_22.AddWebResourceRequestedFilterWithRequestSourceKinds', 'AddWebResourceRequestedFilterWithRequestSourceKinds'],
  ['CoreWebView2.AddWebResourceRequestedFilter', 'AddWebResourceRequestedFilter', 'no-environment10'],
  ['CoreWebView2.add_WebResourceRequested', 'add_WebResourceRequested'],
  ['CoreWebView2.Navigate', 'Navigate'],
  ['Controller.put_IsVisible', 'put_IsVisible'],
  ['Controller.MoveFocus', 'MoveFocus'],
  ['Controller.put_Bounds', 'put_Bounds'],
];
// Two at a time: each run spends most of its time waiting on Wine.
describe('web view failure at each call', { concurrency: 2 }, () => {
  for (const [fakeCall, call, extra] of FAILING_CALLS) {
    test(`${fakeCall}${extra ? ` (${extra})` : ''}: reported as ${call}, everything released`, async () => {
      const run = launch(`fail_${fakeCall}_${extra ?? ''}`.replaceAll(/\W+/g, '_'), {
        WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME),
        VARNEL_FAKE_WEBVIEW2_FAIL: extra ? `${extra},${fakeCall}` : fakeCall,
      });
      const cause = await failedWebView(run);
      assert.match(cause, new RegExp(`^WebView2 error: ${call} failed with 0x8000FFFF( \\(.+\\))?$`));
      const lines = run.lines();
      assert.ok(lines.some((l) => l === fakeCall || l.startsWith(`${fakeCall} `)), `the fake was asked for ${fakeCall}`);
      assert.deepEqual(lines.filter((l) => l.startsWith('UNEXPECTED')), []);
      assert.equal(lines.at(-1), ALL_RELEASED);
    });
  }
});

// The program stops waiting for the controller (a WM_QUIT on its thread);
// the controller arrives only when its environment is released, after the
// wait gave up: it is taken by the handler's own state and released with it.
test('a controller completion that arrives after the wait gave up is released with the handler', async () => {
  const run = launch('late_controller', {
    WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME),
    VARNEL_FAKE_WEBVIEW2_LATE: 'controller',
  });
  const cause = await failedWebView(run);
  assert.match(cause, /^WebView2 error: CreateCoreWebView2ControllerWithOptions failed with 0x80004004( \(.+\))?$/);
  const lines = run.lines();
  assert.deepEqual(lines.slice(lines.indexOf('environment released with a controller pending')),
    ['environment released with a controller pending', 'complete controller S_OK', ALL_RELEASED]);
  assert.deepEqual(lines.filter((l) => l.startsWith('UNEXPECTED')), []);
});

test('the window cannot be created without a display: reported with the system\'s text and code', async () => {
  const run = launch('no_display', { DISPLAY: undefined, WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME) });
  const r = await run.done;
  assert.equal(r.status, 1);
  assert.match(r.stderr, /^Error: failed to create inspector window\n\nCaused by:\n {4}.+ \(os error \d+\)\n$/);
});

// --- The host's channel: the page's side played by the fake (VARNEL_FAKE_WEBVIEW2_PAGE) ---

const MAP_TEXT = JSON.stringify({ version: 3, sources: ['src/app.ts'], names: [], mappings: 'AAAA' });
const SOURCE_TEXT = 'export const greeting: string = "caf\u00e9";\n';
// How the fake logs a text the page read: its size and its start.
const readText = (text) => `text ${Buffer.byteLength(text)} ${text.slice(0, 60).replaceAll('\n', ' ')}`;

// A source map on disk naming a source beside it (no sourcesContent), a
// file no map names, and the page file that drives one run.
function hostFixture(name, steps) {
  const dir = path.join(WORK, `${name}_files`);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(path.join(dir, 'src'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'app.js.map'), MAP_TEXT);
  fs.writeFileSync(path.join(dir, 'src', 'app.ts'), SOURCE_TEXT);
  fs.writeFileSync(path.join(dir, 'secret.txt'), 'not named by any map\n');
  const url = (file) => 'file:///Z:' + path.join(dir, file).replaceAll('\\', '/');
  const page = path.join(WORK, `${name}.page`);
  fs.writeFileSync(page, steps(url).join('\n') + '\n');
  return windowsPath(page);
}

const post = (source, fields) => `post ${source} ${JSON.stringify({ ...fields, token: '$TOKEN' })}`;
const replies = (run) => run.lines().filter((l) => l.startsWith('CoreWebView2.PostWebMessageAsJson '));

test('the host\'s channel: only the front-end\'s document with the token is answered; loads, navigations, zoom, title, copy and links', async () => {
  // Wine hands http(s) links to the first of these programs it finds.
  const opened = path.join(WORK, 'browser_opened.txt');
  const browser = path.join(WORK, 'stand_in_browser.sh');
  fs.rmSync(opened, { force: true });
  fs.writeFileSync(browser, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`, { mode: 0o755 });
  execFileSync(WINE_RUN, [PREFIX, 'reg', 'add', 'HKCU\\Software\\Wine\\WineBrowser', '/v', 'Browsers', '/d', browser, '/f'],
    { env: { ...env, DISPLAY: display }, stdio: 'ignore' });
  // Maps over http, one behind a redirect, one redirected to a file.
  const web = http.createServer((request, response) => {
    const routes = {
      '/maps/app.js.map': [200, {}, MAP_TEXT],
      '/src/app.ts': [200, {}, SOURCE_TEXT],  // named by the map as the front-end asked for it
      '/redirect.map': [302, { location: '/maps/app.js.map' }, ''],
      '/to-file.map': [302, { location: 'file:///C:/windows/win.ini' }, ''],
    };
    const [status, headers, body] = routes[request.url] ?? [404, {}, 'no'];
    response.writeHead(status, headers).end(body);
  });
  await new Promise((resolve) => web.listen(0, '127.0.0.1', resolve));
  const site = `http://127.0.0.1:${web.address().port}`;
  const page = hostFixture('channel', (url) => [
    post('https://evil.example/page.html', { kind: 'zoom', change: 'in', request: 'foreign' }),
    `post front-end ${JSON.stringify({ kind: 'zoom', change: 'in', token: '0123456789abcdef0123456789abcdef', request: 'forged' })}`,
    post('front-end', { kind: 'zoom', change: 'in', request: 'zoom-in' }),
    'navigate https://example.com/',
    'navigate about:blank',
    `load ${url('secret.txt')}`,
    `load ${url('app.js.map')}`,
    `load ${url('src/app.ts')}`,
    `load ${url('secret.txt')}`,
    'load file:////server/share/app.js.map',
    `load ${url('nul.map')}`,
    `load ${site}/redirect.map`,
    `load ${site}/src/app.ts`,
    `load ${site}/to-file.map`,
    post('front-end', { kind: 'connected', page: '$PAGE', socket: '$WS', request: 'title' }),
    post('front-end', { kind: 'copy', text: 'caf\u00e9 \u{1F600} copied', request: 'copy' }),
    post('front-end', { kind: 'open', url: 'https://example.com/docs?q=a b"c', request: 'open' }),
    post('front-end', { kind: 'open', url: 'file:///C:/windows/system32/calc.exe', request: 'open-file' }),
  ]);
  const run = launch('channel', { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME), VARNEL_FAKE_WEBVIEW2_PAGE: page });
  try {
    await until('the page\'s steps', () => run.lines().includes('page done'), { run });
    const lines = run.lines();
    assert.deepEqual(lines.filter((l) => l.startsWith('UNEXPECTED')), []);
    const answered = replies(run).join('\n');
    assert.doesNotMatch(answered, /"foreign"|"forged"/, 'a foreign document or a wrong token gets nothing');
    assert.match(answered, /\{"varnelReply":\{"request":"zoom-in","value":1\.1\d*\}\}/);
    assert.ok(lines.includes('Controller.put_ZoomFactor 1.1'));
    assert.ok(lines.includes('event NavigationStarting https://example.com/ cancelled'));
    assert.ok(lines.includes('event NavigationStarting about:blank cancelled'));

    const loads = lines.filter((l) => l.startsWith('page load '));
    const z = (file) => 'file:///Z:' + path.join(WORK, 'channel_files', file);
    assert.deepEqual(loads, [
      `page load ${z('secret.txt')} error ${z('secret.txt')} is neither a source map nor a source that a loaded source map names`,
      `page load ${z('app.js.map')} ${readText(MAP_TEXT)}`,
      `page load ${z('src/app.ts')} ${readText(SOURCE_TEXT)}`,
      `page load ${z('secret.txt')} error ${z('secret.txt')} is neither a source map nor a source that a loaded source map names`,
      'page load file:////server/share/app.js.map error //server/share/app.js.map is not a file on a drive of this machine',
      `page load ${z('nul.map')} error /Z:${path.join(WORK, 'channel_files', 'nul.map')} is not a file on a drive of this machine`,
      `page load ${site}/redirect.map ${readText(MAP_TEXT)}`,
      `page load ${site}/src/app.ts ${readText(SOURCE_TEXT)}`,
      `page load ${site}/to-file.map error HTTP 302 redirects to a URL that is not http(s)`,
    ]);

    const id = await until('the window titled after its target', () => {
      try { return x('xdotool', 'search', '--name', `^${TITLE} \u2014 .+`).trim().split('\n')[0]; } catch { return null; }
    });
    assert.match(x('xprop', '-id', id, '_NET_WM_NAME'), new RegExp(`= "${TITLE} \u2014 (file|node):`));
    assert.equal(await until('the clipboard', () => {
      try { return x('xclip', '-o', '-selection', 'clipboard') || null; } catch { return null; }
    }, { ms: 15000 }), 'caf\u00e9 \u{1F600} copied');
    assert.equal(await until('the link in the browser', () => fs.existsSync(opened) && fs.readFileSync(opened, 'utf8'), { ms: 15000 }),
      'https://example.com/docs?q=a%20b%22c\n');
    for (const request of ['title', 'copy', 'open', 'open-file'])
      assert.match(answered, new RegExp(`\\{"varnelReply":\\{"request":"${request}","value":null\\}\\}`));
  } finally {
    run.child.kill();
    web.close();
  }
});

// Four servers that trickle their headers, a byte a second, hold every
// slot until the deadline: then each gives its slot back at once, so that
// the map asked behind them is answered, and so is one asked after a
// reload that left four more such loads behind.
test('stuck loads give their slots back at the deadline and when the page reloads', async () => {
  const DEADLINE_MS = 60000;
  const connections = [];
  const stuck = net.createServer((socket) => {
    const connection = { step: null, opened: Date.now(), closed: null, socket };
    connections.push(connection);
    socket.on('error', () => {});
    socket.once('data', (request) => { connection.step = /\?(\w+)-\d/.exec(String(request))?.[1]; });
    socket.write('HTTP/1.1 200 OK\r\nX-Slow: ');
    const timer = setInterval(() => socket.write('a'), 1000);
    socket.on('close', () => { clearInterval(timer); connection.closed = Date.now(); });
  });
  const web = http.createServer((request, response) => response.writeHead(200).end(MAP_TEXT));
  await Promise.all([stuck, web].map((server) => new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))));
  const stuckUrl = (step, i) => `http://127.0.0.1:${stuck.address().port}/stuck.map?${step}-${i}`;
  const mapUrl = (n) => `http://127.0.0.1:${web.address().port}/${n}.map`;
  const page = hostFixture('stuck', () => [
    ...[0, 1, 2, 3].map((i) => `start ${stuckUrl('first', i)}`),
    'wait 1600',
    `load ${mapUrl(1)}`,
    `load ${mapUrl(2)}`,
    ...[0, 1, 2, 3].map((i) => `start ${stuckUrl('second', i)}`),
    'wait 2000',
    // The reload looks for the target and opens it again: the new document
    // asks once it is there.
    'reload',
    'wait 3000',
    `load ${mapUrl(3)}`,
  ]);
  const run = launch('stuck', { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME), VARNEL_FAKE_WEBVIEW2_PAGE: page },
    inspector.address, { killAfterMs: 180000 });
  const seen = new Map();  // each "page load" line, by when it was first seen
  const look = () => {
    for (const line of run.lines()) if (line.startsWith('page load ') && !seen.has(line)) seen.set(line, Date.now());
  };
  const watch = setInterval(look, 100);
  try {
    await until('four stuck loads', () => connections.filter((c) => c.step === 'first').length === 4, { run, ms: 30000 });
    const began = Math.min(...connections.map((c) => c.opened));
    await until('the page\'s steps', () => run.lines().includes('page done'), { run, ms: DEADLINE_MS + 60000 });
    look();
    const at = (line) => (seen.get(line) ?? Infinity) - began;
    const answered = (n) => `page load ${mapUrl(n)} ${readText(MAP_TEXT)}`;
    for (let i = 0; i < 4; ++i) {
      const line = `page load ${stuckUrl('first', i)} error no complete answer within 60 s`;
      assert.ok(at(line) > DEADLINE_MS - 2000 && at(line) < DEADLINE_MS + 10000, `${line} at ${at(line)} ms`);
    }
    console.log(`# the map behind the stuck loads was answered ${at(answered(1))} ms after they were asked for`);
    assert.ok(at(answered(1)) > DEADLINE_MS - 2000 && at(answered(1)) < DEADLINE_MS + 10000, `the map behind them at ${at(answered(1))} ms`);
    assert.ok(at(answered(2)) - at(answered(1)) < 5000, 'the next map at once');
    // After the reload: the second document's stuck loads are left
    // unanswered, and the new document's map is answered at once.
    const reloaded = at(answered(3)) - at(answered(2));
    console.log(`# the map after the reload was answered ${reloaded} ms after the one before it`);
    assert.ok(reloaded < 10000, `the map after the reload at once (${reloaded} ms, 5000 of them waited by the page)`);
    assert.equal(connections.filter((c) => c.step === 'second').length, 4);
    assert.deepEqual(run.lines().filter((l) => l.startsWith('page load ') && l.includes('second')), []);
    assert.deepEqual(run.lines().filter((l) => l.startsWith('UNEXPECTED')), []);
    const open = connections.filter((c) => c.closed === null).length;
    console.log(`# ${open} of the ${connections.length} stuck connections still open at the end`);
  } finally {
    clearInterval(watch);
    run.child.kill();
    for (const c of connections) c.socket.destroy();
    web.closeAllConnections();
    for (const server of [stuck, web]) server.close();
  }
});

test('copy: a 1 MiB text reaches the clipboard whole, up to a NUL, where CF_UNICODETEXT ends', async () => {
  const text = 'caf\u00e9 \u20ac \u{1F600} \u4e2d\u6587\n'.repeat(1 << 16);
  const page = hostFixture('copy', () => [
    post('front-end', { kind: 'copy', text: `${text}\u0000after the NUL`, request: 'copy' }),
  ]);
  const run = launch('copy', { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME), VARNEL_FAKE_WEBVIEW2_PAGE: page });
  try {
    await until('the reply', () => replies(run).some((l) => l.includes('"request":"copy","value":null')), { run });
    const read = () => {
      try {
        return execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'UTF8_STRING'],
          { env: { ...env, DISPLAY: display }, timeout: 30000, maxBuffer: 64 << 20, stdio: ['ignore', 'pipe', 'ignore'] });
      } catch { return null; }
    };
    const want = Buffer.from(text);
    let got = null;
    await until('the whole text on the clipboard', () => (got = read())?.equals(want), { ms: 30000 })
      .catch(() => assert.fail(`the clipboard gave ${got === null ? 'nothing' : `${got.length} bytes`}, not ${want.length}`));
  } finally {
    run.child.kill();
  }
});

// A non-loopback address of this machine, where an inspector listening on
// all interfaces is reached as if from another machine.
function outsideAddress() {
  for (const list of Object.values(networkInterfaces()))
    for (const a of list ?? []) if (a.family === 'IPv4' && !a.internal) return a.address;
  return null;
}

test('an inspector on another machine: no local file is read', { skip: outsideAddress() ? false : 'no non-loopback address here' }, async () => {
  const node = spawn(process.execPath, ['--inspect=0.0.0.0:0', '-e', 'setInterval(() => {}, 1000)']);
  const port = await new Promise((resolve) => {
    let err = '';
    node.stderr.on('data', (d) => { err += d; const m = err.match(/ws:\/\/[^:]+:(\d+)\//); if (m) resolve(m[1]); });
  });
  const page = hostFixture('remote', (url) => [`load ${url('app.js.map')}`, 'load data:application/json,{"version":3,"sources":[],"mappings":""}']);
  const run = launch('remote', { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME), VARNEL_FAKE_WEBVIEW2_PAGE: page },
    `${outsideAddress()}:${port}`);
  try {
    await until('the page\'s steps', () => run.lines().includes('page done'), { run });
    assert.deepEqual(run.lines().filter((l) => l.startsWith('page load ')), [
      `page load file:///Z:${path.join(WORK, 'remote_files', 'app.js.map')} error local files are not read for an inspector on another machine`,
      `page load data:application/json,{"version":3,"sources":[],"mappings":""} ${readText('{"version":3,"sources":[],"mappings":""}')}`,
    ]);
  } finally {
    run.child.kill();
    node.kill();
  }
});

// A loopback inspector whose /json names a WebSocket on another machine
// (nothing connects to it: the fake page never opens it) reads no local file
// either; a frame's or the page's own move of the top frame to another page
// of the front-end's origin is cancelled.
test('a loopback inspector naming a remote target: no local file is read, and the page stays', async () => {
  const json = http.createServer((request, response) => {
    const list = [{ type: 'node', url: 'file:///app.js', webSocketDebuggerUrl: 'ws://192.0.2.77:9229/abc' }];
    response.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(list));
  });
  await new Promise((resolve) => json.listen(0, '127.0.0.1', resolve));
  const moved = 'http://devtools.localhost/js_app.html?ws=192.0.2.77:9229/other&experiments=true&v8only=true';
  const page = hostFixture('remote_target', (url) => [`load ${url('app.js.map')}`, `navigate ${moved}`]);
  const run = launch('remote_target', { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME), VARNEL_FAKE_WEBVIEW2_PAGE: page },
    `127.0.0.1:${json.address().port}`);
  try {
    await until('the page\'s steps', () => run.lines().includes('page done'), { run });
    assert.deepEqual(run.lines().filter((l) => l.startsWith('page load ')), [
      `page load file:///Z:${path.join(WORK, 'remote_target_files', 'app.js.map')} error local files are not read for an inspector on another machine`,
    ]);
    assert.ok(run.lines().includes(`event NavigationStarting ${moved} cancelled`), 'another target\'s page is refused');
  } finally {
    run.child.kill();
    json.close();
  }
});

test('the target restarts: the window finds it on the same address and opens it; a reload looks again', async () => {
  const first = await startNodeInspector();
  const port = first.address.split(':')[1];
  const page = hostFixture('reconnect', () => [
    'wait 2000',
    post('front-end', { kind: 'disconnected', page: '$PAGE', socket: '$WS', request: 'gone' }),
    'wait 8000',
    'reload',
  ]);
  const run = launch('reconnect', { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME), VARNEL_FAKE_WEBVIEW2_PAGE: page },
    first.address);
  let second;
  try {
    await until('the front-end opened', () => run.lines().includes('Controller.put_Bounds 0,0,800,600'), { run });
    first.child.kill();
    await until('the page told of its closed connection', () => run.lines().some((l) => l.startsWith('page post front-end {"kind":"disconnected"')), { run });
    // The search runs meanwhile; node comes back a second later on the same port.
    await sleep(1000);
    second = await new Promise((resolve) => {
      const child = spawn(process.execPath, [`--inspect=127.0.0.1:${port}`, '-e', 'setInterval(() => {}, 1000)']);
      let err = '';
      child.stderr.on('data', (d) => { err += d; const m = err.match(/Debugger listening on ws:\/\/(\S+)/); if (m) resolve({ child, wsTarget: m[1] }); });
    });
    const back = Date.now();
    const url = `http://devtools.localhost/js_app.html?ws=${second.wsTarget}&experiments=true&v8only=true`;
    await until('the new target opened', () => run.lines().includes(`CoreWebView2.Navigate ${url}`), { run, ms: 15000 });
    const found = Date.now() - back;
    console.log(`# the restarted target was opened ${found} ms after it listened`);
    assert.ok(found < 3000, `found within 3 s of listening (took ${found} ms)`);
    await until('the host\'s own navigation going ahead', () => run.lines().includes(`event NavigationStarting ${url}`), { run, ms: 5000 });
    // "Reconnect DevTools": the reload is cancelled and the target looked for at once.
    await until('the reload taken as a search', () => run.lines().includes(`event NavigationStarting ${url} cancelled`), { run });
    await until('the target opened again', () => run.lines().filter((l) => l === `CoreWebView2.Navigate ${url}`).length === 2, { run, ms: 5000 });
    assert.deepEqual(run.lines().filter((l) => l.startsWith('UNEXPECTED')), []);
  } finally {
    run.child.kill();
    first.child.kill();
    second?.child.kill();
  }
});
