// Shared pieces of the GUI tests: an X server of the test's own (Xvfb), a
// real node inspector whose script waits for a debugger, the viewer itself,
// and a few X tools to find, photograph and close its window.
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const VIEWER = process.env.VARNEL_INSPECTOR_BIN;
export const WM_CLOSE = process.env.GUI_WM_CLOSE_BIN;
export const ARTIFACTS = process.env.GUI_ARTIFACTS ?? join(process.cwd(), 'test-artifacts');
export const TITLE = 'varnel \u2014 script inspector';

const cleanups = [];
export function atEnd(fn) { cleanups.push(fn); }
export async function cleanUp() {
  while (cleanups.length) {
    try { await cleanups.pop()(); } catch { /* keep cleaning */ }
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How `run` ended, or 'still running' after `ms` (without keeping node up).
export function endWithin(run, ms) {
  let timer;
  const late = new Promise((r) => { timer = setTimeout(() => r('still running'), ms); });
  return Promise.race([run.exited, late]).finally(() => clearTimeout(timer));
}

export async function until(what, fn, timeoutMs = 20000, stepMs = 100) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(stepMs);
  }
}

function killOnEnd(child) {
  atEnd(async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGKILL');
      await new Promise((r) => child.once('exit', r));
    }
  });
}

// An X server on a free display number, which it reports through -displayfd.
export async function startXvfb() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  killOnEnd(child);
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(':' + text.trim());
    });
    child.once('exit', () => reject(new Error(`Xvfb ended early: ${stderr}`)));
  });
  return { display, env: { DISPLAY: display } };
}

// A real node inspector running `script` (by default one that waits for a
// debugger and then prints "released"), or another inspector started by
// `command` (an argument list) with `env`.
export async function startInspector(script = "require('inspector').waitForDebugger(); console.log('released')",
  command = [process.execPath, '--inspect=127.0.0.1:0', '-e', script], env = process.env) {
  const child = spawn(command[0], command.slice(1), { stdio: ['ignore', 'pipe', 'pipe'], env });
  killOnEnd(child);
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => { stdout += d; });
  const address = await new Promise((resolve, reject) => {
    child.stderr.on('data', (d) => {
      stderr += d;
      const m = /Debugger listening on ws:\/\/([^/\s]+)\//.exec(stderr);
      if (m) resolve(m[1]);
    });
    child.once('exit', () => reject(new Error(`${command[0]} ended early: ${stderr}`)));
  });
  return {
    address,
    child,
    released: () => stdout.includes('released'),
    attached: () => stderr.split('Debugger attached.').length - 1,
  };
}

export function tempHome() {
  const home = mkdtempSync(join(tmpdir(), 'varnel-gui-'));
  atEnd(() => rmSync(home, { recursive: true, force: true }));
  return {
    home,
    env: {
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CACHE_HOME: join(home, '.cache'),
    },
  };
}

// The user's default browser for http and https in `home`: the shell
// commands `body`, given the URL as $1, named in the user's mimeapps.list.
export function defaultBrowser(home, body) {
  const browser = join(home, 'browser.sh');
  writeFile(browser, `#!/bin/sh\n${body}\n`);
  chmodSync(browser, 0o755);
  mkdirSync(join(home, '.local/share/applications'), { recursive: true });
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFile(join(home, '.local/share/applications/varnel-test-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${browser} %u\n`
    + 'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n');
  writeFile(join(home, '.config/mimeapps.list'), '[Default Applications]\n'
    + 'x-scheme-handler/http=varnel-test-browser.desktop\nx-scheme-handler/https=varnel-test-browser.desktop\n');
}

// A default browser that records every URL it is asked to open. Returns a
// function that lists them.
export function recordingBrowser(home) {
  const opened = join(home, 'opened.txt');
  defaultBrowser(home, `printf '%s\\n' "$1" >> '${opened}'`);
  return () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
}

// The system clipboard's text as another program reads it, or null.
export function clipboard(display) {
  try {
    return execFileSync('xclip', ['-o', '-selection', 'clipboard'],
      { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: 5000, stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return null;
  }
}

// The environment of a viewer run: nothing of the caller's display or
// locale leaks in unless asked for.
export function viewerEnv(extra) {
  const env = { ...process.env };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'LANGUAGE', 'LC_ALL', 'LC_MESSAGES', 'LANG',
    'VARNEL_INSPECTOR_FRONTEND']) delete env[name];
  return { ...env, ...extra };
}

export function startViewer(args, env, bin = VIEWER) {
  const child = spawn(bin, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  killOnEnd(child);
  const run = { child, stdout: '', stderr: '' };
  child.stdout.on('data', (d) => { run.stdout += d; });
  child.stderr.on('data', (d) => { run.stderr += d; });
  run.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  return run;
}

function x(display, cmd, args) {
  return execFileSync(cmd, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8', timeout: 15000 });
}

// Windows whose name (_NET_WM_NAME, as xwininfo reads it) is `title`, or
// `title` followed by the name of the target it shows ("title — file:///…").
export function findWindows(display, title = TITLE) {
  return namedWindows(display)
    .map((line) => /^\s+(0x[0-9a-f]+) "(.*)": \(/.exec(line))
    .filter((m) => m && (m[2] === title || m[2].startsWith(`${title} \u2014 `)))
    .map((m) => m[1]);
}

export function windowTitle(display, id) {
  const out = x(display, 'xprop', ['-id', id, '_NET_WM_NAME']);
  const m = /= "(.*)"\s*$/.exec(out);
  return m ? JSON.parse(`"${m[1]}"`) : out;
}

export function windowSize(display, id) {
  const out = x(display, 'xwininfo', ['-id', id]);
  return { width: Number(/Width: (\d+)/.exec(out)[1]), height: Number(/Height: (\d+)/.exec(out)[1]) };
}

// Every window on the server that is mapped and has a name.
export function namedWindows(display) {
  const out = x(display, 'xwininfo', ['-root', '-tree']);
  return out.split('\n').filter((l) => /^\s+0x[0-9a-f]+ "/.test(l));
}

// Focuses the window and types each key combination (XTEST).
export function pressKeys(display, id, keys) {
  x(display, 'xdotool', ['windowfocus', '--sync', id]);
  for (const k of keys) x(display, 'xdotool', ['key', k]);
}

export function resizeWindow(display, id, width, height) {
  x(display, 'xdotool', ['windowsize', id, String(width), String(height)]);
}

// WM_DELETE_WINDOW, as a window manager's close button sends it.
export function requestClose(display, id) {
  x(display, WM_CLOSE, [id]);
}

// Saves the whole screen and returns the number of distinct colours in it.
export function screenshot(display, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  const file = join(ARTIFACTS, name);
  x(display, 'import', ['-window', 'root', file]);
  const colours = Number(execFileSync('identify', ['-format', '%k', file], { encoding: 'utf8' }));
  return { file, colours };
}

// Distinct colours inside `geometry` (WxH+X+Y) of an image.
export function regionColours(file, geometry) {
  return Number(execFileSync('convert', [file, '-crop', geometry, '+repage', '-format', '%k', 'info:'],
    { encoding: 'utf8' }));
}

// Process ids of `pid` and everything it started, found through /proc.
export function processTree(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone meanwhile */ }
  }
  const tree = [];
  const walk = (p) => { tree.push(p); for (const c of children.get(p) ?? []) walk(c); };
  walk(pid);
  return tree;
}

export function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').join(' ').trim();
  } catch {
    return null;
  }
}

// The engine's process running `program` (WebKitWebProcess,
// WebKitNetworkProcess) that `pid` (the viewer) started, or undefined: the
// program itself, not the sandbox's launcher whose command line names it.
export const engineProcessOf = (pid, program) => processTree(pid).find((p) => {
  try {
    return readFileSync(`/proc/${p}/comm`, 'utf8') === `${program.slice(0, 15)}\n`; // the kernel keeps 15 characters
  } catch {
    return false;
  }
});

export const webProcessOf = (pid) => engineProcessOf(pid, 'WebKitWebProcess');

// The environment of the web process that `pid` (the viewer) started, as a
// Map of name to value; null while it has none.
export function webProcessEnvironment(pid) {
  const web = webProcessOf(pid);
  if (web === undefined) return null;
  try {
    return new Map(readFileSync(`/proc/${web}/environ`, 'utf8').split('\0').filter(Boolean)
      .map((entry) => {
        const at = entry.indexOf('=');
        return [entry.slice(0, at), entry.slice(at + 1)];
      }));
  } catch {
    return null;
  }
}

export function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z';
  } catch {
    return false;
  }
}

export function writeFile(path, text) {
  writeFileSync(path, text);
}
