// The platform layer picks its host's runtime with a top-level await of a
// dynamic import (the browser's or node's). A page that imports one of the
// front-end's modules while that await is pending (the window's page scripts
// do, from DOMContentLoaded) leaves WebKit's module graph unfinished: the
// window stayed blank, with no error. Every bundle built here runs in a
// browser or a browser's worker, so the browser's runtime is imported
// statically instead, and no module of the bundles waits at its top level.
import * as fs from 'node:fs';
import * as path from 'node:path';

export const HOST_RUNTIME_MODULE = 'core/platform/HostRuntime.ts';
const PICKED = /export const HOST_RUNTIME: Api\.HostRuntime\.HostRuntime = await \(async\(\)[^]*?\n\}\)\(\);\n/;

export function generateHostRuntime(frontEnd) {
  const file = path.join(frontEnd, HOST_RUNTIME_MODULE);
  const text = fs.readFileSync(file, 'utf8');
  if (!PICKED.test(text)) {
    throw new Error(`${HOST_RUNTIME_MODULE} no longer picks its runtime as this build expects`);
  }
  const browser = "import * as BrowserRuntime from './browser/browser.js';\n";
  fs.writeFileSync(file, browser + text.replace(PICKED, 'export const HOST_RUNTIME: Api.HostRuntime.HostRuntime = BrowserRuntime.HostRuntime.HOST_RUNTIME;\n'));
}
