// varnel_inspector.exe under Xvfb and Wine: the window as the X server sees
// it, the close request, and the web view host against the fake WebView2
// runtime (fake_webview2.cpp), which records every call it receives.
// Run: VARNEL_INSPECTOR_EXE, VARNEL_WINE_RUN, VARNEL_WINEPREFIX, VARNEL_FAKE_RUNTIME,
// VARNEL_X_CLOSE, VARNEL_FRONTEND_DIR, VARNEL_WORK_DIR set (CTest does).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startNodeInspector } from '../inspector_peers.mjs';

const env = process.env;
const EXE = env.VARNEL_INSPECTOR_EXE, WINE_RUN = env.VARNEL_WINE_RUN, PREFIX = env.VARNEL_WINEPREFIX;
const RUNTIME = env.VARNEL_FAKE_RUNTIME, X_CLOSE = env.VARNEL_X_CLOSE, FRONTEND = env.VARNEL_FRONTEND_DIR;
const WORK = env.VARNEL_WORK_DIR;
for (const name of ['VARNEL_INSPECTOR_EXE', 'VARNEL_WINE_RUN', 'VARNEL_WINEPREFIX', 'VARNEL_FAKE_RUNTIME', 'VARNEL_X_CLOSE', 'VARNEL_FRONTEND_DIR', 'VARNEL_WORK_DIR'])
  assert.ok(env[name], `${name} must be set`);

const TITLE = 'varnel \u2014 script inspector';
const WEBVIEW_FAILED = 'Error: failed to create webview (is the WebView2 runtime installed?)';
const windowsPath = (p) => 'Z:' + p.replaceAll('/', '\\');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let xvfb, display, inspector;

function startXvfb() {
  return new Promise((resolve, reject) => {
    const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let text = '';
    child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve({ child, display: ':' + text.trim() });
    });
    child.on('exit', (code) => reject(new Error('Xvfb exited ' + code)));
  });
}

// Starts the exe without --print-url; resolves when it ends.
function launch(name, extraEnv) {
  const log = path.join(WORK, `${name}.log`);
  for (const f of fs.readdirSync(WORK)) if (f.startsWith(`${name}.log`)) fs.rmSync(path.join(WORK, f));
  const fullEnv = { ...env, DISPLAY: display, VARNEL_FAKE_WEBVIEW2_LOG: windowsPath(log), ...extraEnv };
  for (const k of Object.keys(fullEnv)) if (fullEnv[k] === undefined) delete fullEnv[k];
  const child = spawn(WINE_RUN, [PREFIX, EXE, inspector.address], { env: fullEnv });
  let stdout = '', stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  const done = new Promise((resolve) => child.on('close', (status) => resolve({ status, stdout, stderr })));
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
  ({ child: xvfb, display } = await startXvfb());
  inspector = await startNodeInspector();
});

after(() => {
  inspector?.child.kill();
  xvfb?.kill();
});

const FEATURES = '--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required';
const SCRIPT = "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: s=> window.chrome.webview.postMessage(s) }) });";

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
    'CoreWebView2.add_WebMessageReceived',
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

// The log, split into creation and events; the window's own focus, size and
// move notifications among the events are checked by the tests that cause them.
function checkLog(run, url, options) {
  const lines = run.lines();
  assert.deepEqual(lines.filter((l) => l.startsWith('UNEXPECTED')), [], 'no call lands in a slot it does not belong to');
  // Creation ends with the first size; the window's own notifications may
  // come any time after it.
  const split = lines.indexOf('Controller.put_Bounds 0,0,800,600') + 1;
  assert.ok(split > 0, 'the web view was sized');
  const creation = lines.slice(0, split).map((l) => l.replace(/^Options\.Language [a-z]{2,3}(-[A-Za-z0-9]+)*$/, 'Options.Language LANGUAGE'));
  assert.deepEqual(creation, creationCalls(url, options));
  const events = lines.slice(split).filter((l) => !/^Controller\.(MoveFocus|put_Bounds|NotifyParentWindowPositionChanged)/.test(l))
    .map((l) => l.replace(/^Environment\.CreateWebResourceResponse .* body=.*\.body(\d)$/, 'RESPONSE $1'));
  assert.deepEqual(events, EVENT_CALLS);

  const responses = lines.filter((l) => l.startsWith('Environment.CreateWebResourceResponse'));
  const headers = (l) => l.match(/ headers=(.*) stream=/)[1];
  assert.match(responses[0], /^Environment\.CreateWebResourceResponse status=200 reason=OK /);
  assert.equal(headers(responses[0]), 'content-type: text/html; charset=utf-8\\n');
  assert.deepEqual(fs.readFileSync(run.log + '.body1'), fs.readFileSync(path.join(FRONTEND, 'js_app.html')));
  assert.match(responses[1], /^Environment\.CreateWebResourceResponse status=404 reason=Not Found /);
  assert.equal(headers(responses[1]), 'content-type: text/plain; charset=utf-8\\n');
  assert.equal(fs.readFileSync(run.log + '.body2', 'utf8'), 'Not Found');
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
    checkLog(run, `http://devtools.localhost/js_app.html?ws=${inspector.wsTarget}`, { fallbacks: true });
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
      const run = launch(name.replaceAll(/\W+/g, '_'), { ...extraEnv(), VARNEL_FAKE_WEBVIEW2_FAIL: 'controller' });
      const r = await run.done;
      assert.equal(r.status, 1);
      assert.match(run.lines()[0], new RegExp(`^CreateWebViewEnvironmentWithOptionsInternal check=1 runtimeType=${runtimeType} `));
      assert.ok(run.lines().includes('complete controller E_FAIL'));
    } finally {
      registry(false);
    }
  });
}

const failures = [
  ['no runtime installed', { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: undefined }, /^WebView2 error: CreateCoreWebView2EnvironmentWithOptions failed with 0x80070002 \(.+\)$/],
  ['a named folder without the runtime', { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: 'Z:\\nonexistent\\webview2' }, /^WebView2 error: CreateCoreWebView2EnvironmentWithOptions failed with 0x80070002 \(.+\)$/],
  ['the environment\'s completion fails', { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME), VARNEL_FAKE_WEBVIEW2_FAIL: 'environment' }, /^WebView2 error: CreateCoreWebView2EnvironmentWithOptions failed with 0x80004005( \(.+\))?$/],
  ['the controller fails', { WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME), VARNEL_FAKE_WEBVIEW2_FAIL: 'controller' }, /^WebView2 error: CreateCoreWebView2Controller failed with 0x80004005( \(.+\))?$/],
];
for (const [name, extraEnv, cause] of failures) {
  test(`web view failure: ${name}`, async () => {
    const run = launch(name.replaceAll(/\W+/g, '_'), extraEnv);
    const r = await run.done;
    assert.equal(r.status, 1);
    assert.equal(r.stdout.split('\n').length, 4, 'the three lines came first');
    const lines = r.stderr.split('\n');
    assert.deepEqual([lines[0], lines[1], lines[2], lines.length], [WEBVIEW_FAILED, '', 'Caused by:', 5], r.stderr);
    assert.match(lines[3], /^ {4}/);
    assert.match(lines[3].slice(4), cause);
  });
}

test('the window cannot be created without a display: reported with the system\'s text and code', async () => {
  const run = launch('no_display', { DISPLAY: undefined, WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: windowsPath(RUNTIME) });
  const r = await run.done;
  assert.equal(r.status, 1);
  assert.match(r.stderr, /^Error: failed to create inspector window\n\nCaused by:\n {4}.+ \(os error \d+\)\n$/);
});
