// The window follows the desktop's light or dark choice, which desktops
// publish through the settings portal (org.freedesktop.appearance
// color-scheme on the session bus), at start and as it changes: the
// front-end's "System preference" theme (the page's prefers-color-scheme,
// its theme and its pixels on the screen) and the window's frame (the
// variant GTK asks the window manager for). Each run has a private session
// bus (dbus-run-session) and a real node inspector.
//  - Debian's own portal (xdg-desktop-portal with its GTK back-end, which
//    reads the desktop's setting from GSettings and has only Read): dark at
//    start, light within a few seconds of the desktop's change, dark again,
//    and with no preference the user's own GTK setting (light here).
//  - A newer portal (gui_settings_portal.py, with ReadOne) saying light over
//    the user's gtk-application-prefer-dark-theme: light; no preference
//    then gives the user's own setting back: dark.
//  - A portal that never answers, and no session bus at all: light, and the
//    window is up as promptly as ever.
// Prints how long each change took to show and how long each start took.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  atEnd, cleanUp, endWithin, findWindows, requestClose, screenshot, startInspector, startViewer, startXvfb, tempHome,
  until, viewerEnv, writeFile,
} from './gui_harness.mjs';
import { freePort, webkitPage } from './gui_page_cdp.mjs';

const STAND_IN = new URL('./gui_settings_portal.py', import.meta.url).pathname;
const PYTHON = '/usr/bin/python3';  // Debian's, with python3-gi
const CHANGE_BOUND_MS = 5000;
// The window is up in one to two seconds; a read that blocked would add its
// whole bound (5 s) to that, or D-Bus's own (25 s).
const START_BOUND_MS = 5000;

// A private session bus running `command` (whose first output line is the
// bus address, then whatever it prints); ends when the command's input does.
async function startBus(command, env) {
  const child = spawn('dbus-run-session', ['--', ...command], { env, stdio: ['pipe', 'pipe', 'pipe'], detached: true });
  const bus = { child, lines: [], stderr: '' };
  atEnd(async () => {
    child.stdin.end();
    const ended = new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    if (await Promise.race([ended.then(() => true), new Promise((r) => setTimeout(() => r(false), 5000))]) === false) {
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
    }
  });
  child.stderr.on('data', (d) => { bus.stderr += d; });
  let text = '';
  child.stdout.on('data', (d) => {
    text += d;
    const parts = text.split('\n');
    text = parts.pop();
    bus.lines.push(...parts);
  });
  bus.address = await until('the private session bus', () => {
    if (child.exitCode !== null) throw new Error(`the bus ended early: ${bus.stderr}`);
    const line = bus.lines.find((l) => /^(ready )?unix:/.test(l));
    return line ? line.replace(/^ready /, '') : null;
  }, 20000, 50);
  bus.send = (line) => child.stdin.write(`${line}\n`);
  return bus;
}

function runtimeDir() {
  const dir = mkdtempSync(join(tmpdir(), 'varnel-run-'));
  atEnd(() => execFileSync('rm', ['-rf', dir]));
  return dir;
}

// The theme variant the window asks the window manager to draw its frame
// in (GTK's _GTK_THEME_VARIANT, which Mutter and Metacity read): "dark" or ''.
// Xvfb has no window manager, so GTK leaves the frame to one instead of
// drawing its own.
function frameVariant(display, id) {
  const out = execFileSync('xprop', ['-id', id, '_GTK_THEME_VARIANT'],
    { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: 15000 });
  const m = /= "(.*)"/.exec(out);
  return m ? m[1] : '';
}

// Mean brightness (0..1) of the page's middle on a screenshot; the window
// sits at the screen's corner (no window manager moves it).
function pageBrightness(file) {
  return Number(execFileSync('convert', [file, '-crop', '700x400+50+150', '+repage', '-format', '%[fx:mean]', 'info:'],
    { encoding: 'utf8' }));
}

let shots = 0;  // screenshots kept, one for each look that passed

// Starts the viewer with `env` on a fresh node inspector and returns what
// the window looks like and how long it took to show.
async function openViewer(display, env) {
  const node = await startInspector('setInterval(() => {}, 1 << 30);');
  const enginePort = await freePort();
  const started = Date.now();
  const viewer = startViewer([node.address], viewerEnv({
    DISPLAY: display, LANG: 'C.UTF-8', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${enginePort}`, ...env,
  }));
  const id = await until('the window', () => findWindows(display)[0], 60000, 50);
  const windowMs = Date.now() - started;
  await until('the front-end to connect to node', () => node.attached() >= 1, 60000, 50);
  const connectedMs = Date.now() - started;
  const page = await webkitPage(enginePort);
  await until('the front-end\'s document', () => page.evaluate("document.readyState === 'complete'"), 30000);
  const look = async () => ({
    ...await page.evaluate(`({
      prefersDark: matchMedia('(prefers-color-scheme: dark)').matches,
      frontEndDark: document.documentElement.classList.contains('theme-with-dark-background'),
    })`),
    frameDark: frameVariant(display, id) === 'dark',
  });
  // Waits until the page (what it says and what the screen shows) and the
  // frame are all `dark`, or all light.
  const expect = async (label, dark, boundMs = CHANGE_BOUND_MS) => {
    const from = Date.now();
    const name = `gui_dark_mode_${++shots}_${dark ? 'dark' : 'light'}.png`;
    let last;
    let reached = 0;  // when the page and the frame first said so
    try {
      await until(`${label}: ${dark ? 'dark' : 'light'}`, async () => {
        last = await look();
        if (last.prefersDark !== dark || last.frontEndDark !== dark || last.frameDark !== dark) return false;
        reached ||= Date.now();
        last.screen = pageBrightness(screenshot(display, name).file);
        return (last.screen < 0.5) === dark;
      }, boundMs, 100);
    } catch {
      assert.fail(`${label}: expected ${dark ? 'dark' : 'light'}, saw ${JSON.stringify(last)}`);
    }
    return reached - from;
  };
  const close = async () => {
    page.close();
    requestClose(display, id);
    const end = await endWithin(viewer, 15000);
    assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
    // The engine's sandboxed web process may still be joining this run's
    // private bus when the window closes; its one warning about the bus
    // going away comes before the viewer's routing of its messages is
    // loaded. Anything else on standard error fails.
    const stderr = viewer.stderr.replace(
      /^\n?\*\* \(process:\d+\): WARNING \*\*: [\d:.]+: Error writing credentials to socket: [^\n]*\n/m, '');
    assert.equal(stderr, '', 'nothing on standard error');
    node.child.kill('SIGKILL');
  };
  return { windowMs, connectedMs, expect, close };
}

try {
  const { display } = await startXvfb();
  const figures = [];

  {
    // Debian's own portal, as a GNOME session has it.
    const { env: homeEnv } = tempHome();
    const env = { ...homeEnv, DISPLAY: display, XDG_CURRENT_DESKTOP: 'GNOME', XDG_RUNTIME_DIR: runtimeDir() };
    const bus = await startBus(['sh', '-c', 'echo "$DBUS_SESSION_BUS_ADDRESS"; exec cat >/dev/null'],
      { ...process.env, ...env });
    const busEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: bus.address };
    const tool = (args) => execFileSync(args[0], args.slice(1), { env: { ...process.env, ...busEnv }, encoding: 'utf8', timeout: 30000 });
    const desktop = (scheme) => tool(['gsettings', 'set', 'org.gnome.desktop.interface', 'color-scheme', scheme]);
    desktop('prefer-dark');
    // The portal is running on a desktop before any program asks it.
    const read = tool(['gdbus', 'call', '--session', '--timeout', '30', '--dest', 'org.freedesktop.portal.Desktop',
      '--object-path', '/org/freedesktop/portal/desktop', '--method', 'org.freedesktop.portal.Settings.Read',
      'org.freedesktop.appearance', 'color-scheme']);
    assert.equal(read.trim(), '(<<uint32 1>>,)', 'the portal reads the desktop\'s setting');

    const run = await openViewer(display, busEnv);
    await run.expect('at start, the desktop dark', true, 15000);
    desktop('prefer-light');
    figures.push(`light ${await run.expect('the desktop turned light', false)} ms`);
    desktop('prefer-dark');
    figures.push(`dark ${await run.expect('the desktop turned dark', true)} ms`);
    desktop('default');
    figures.push(`no preference ${await run.expect('no preference: the user\'s own, light', false)} ms`);
    await run.close();
    console.log(`ok: Debian's portal: dark at start, then light, dark and the user's own (${figures.join(', ')} after the change)`);
  }

  {
    // A newer portal; the user's own GTK setting prefers dark.
    const { home, env: homeEnv } = tempHome();
    mkdirSync(join(home, '.config/gtk-4.0'), { recursive: true });
    writeFile(join(home, '.config/gtk-4.0/settings.ini'), '[Settings]\ngtk-application-prefer-dark-theme=true\n');
    const env = { ...homeEnv, XDG_RUNTIME_DIR: runtimeDir() };
    const portal = await startBus([PYTHON, STAND_IN, '2'], { ...process.env, ...env });
    const run = await openViewer(display, { ...env, DBUS_SESSION_BUS_ADDRESS: portal.address });
    await run.expect('the portal prefers light over the user\'s prefer-dark', false, 15000);
    assert.ok(portal.lines.includes('asked ReadOne'), `read with ReadOne: ${portal.lines}`);
    portal.send(0);
    const ms = await run.expect('no preference: the user\'s own, dark', true);
    await run.close();
    console.log(`ok: a portal with ReadOne: light over the user's prefer-dark, then the user's own dark (${ms} ms after the change)`);
  }

  const starts = [];
  {
    // A portal that never answers.
    const { env: homeEnv } = tempHome();
    const env = { ...homeEnv, XDG_RUNTIME_DIR: runtimeDir() };
    const portal = await startBus([PYTHON, STAND_IN, '--silent', '1'], { ...process.env, ...env });
    const run = await openViewer(display, { ...env, DBUS_SESSION_BUS_ADDRESS: portal.address });
    await run.expect('a portal that never answers: light', false, 15000);
    assert.ok(portal.lines.includes('asked ReadOne'), `the viewer asked: ${portal.lines}`);
    assert.ok(run.windowMs < START_BOUND_MS, `the window was up in ${run.windowMs} ms`);
    starts.push(`silent portal: window ${run.windowMs} ms, front-end connected ${run.connectedMs} ms`);
    await run.close();
  }
  {
    // No session bus: no address, nothing in the runtime folder.
    const { env: homeEnv } = tempHome();
    const run = await openViewer(display, { ...homeEnv, XDG_RUNTIME_DIR: runtimeDir(), DBUS_SESSION_BUS_ADDRESS: undefined });
    await run.expect('no session bus: light', false, 15000);
    assert.ok(run.windowMs < START_BOUND_MS, `the window was up in ${run.windowMs} ms`);
    starts.push(`no bus: window ${run.windowMs} ms, front-end connected ${run.connectedMs} ms`);
    await run.close();
  }
  console.log(`ok: without an answering portal the window is light and starts promptly (${starts.join('; ')})`);
} finally {
  await cleanUp();
}
