// A large generated script for Sources, and the page function that waits
// until the Sources editor shows it: shared by the benchmarks that open one.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

// Plain code of about `mb` MB; `pause()` sits on the middle line.
export function bigScript(mb, out) {
  mkdirSync(out, { recursive: true });
  const file = join(out, `big_script_${mb}mb.js`);
  const target = mb * 1e6;
  const unit = (i) => `function f${i}(a, b) {\n`
    + `  const x = a * ${i % 977} + b; // step ${i} of the generated module\n`
    + `  if (x > ${(i * 7919) % 100000}) return f${i > 0 ? i - 1 : 0}.length + x;\n`
    + `  return [a, b, x, 'value ${i}'].join(':');\n}\n`;
  const first = `// big script, ${mb} MB: first line\n'use strict';\n`;
  const parts = [first];
  let size = first.length;
  let i = 0;
  let pauseLine = 0;
  let lines = 2;
  while (size < target) {
    if (!pauseLine && size >= target / 2) {
      const fn = 'exports.pause = function pause() {\n  debugger; // paused here\n  return 1;\n};\n';
      pauseLine = lines + 2; // 1-based line of `debugger`
      parts.push(fn);
      size += fn.length;
      lines += 4;
    }
    const u = unit(i++);
    parts.push(u);
    size += u.length;
    lines += 5;
  }
  const text = parts.join('');
  if (!existsSync(file) || readFileSync(file, 'utf8') !== text) writeFileSync(file, text);
  return { file, url: `file://${file}`, bytes: Buffer.byteLength(text), lines, pauseLine, firstLine: `big script, ${mb} MB: first line` };
}

// Runs in the front-end's page: the file Sources shows for the script at
// `url`, once the front-end has it (null until then). Through the debugger's
// scripts and their bindings, modules that a bundled front-end (Chromium's
// current one) also has at their paths.
export const SOURCE_CODE = async (url) => {
  const base = new URL('.', location.href).href;
  const SDK = await import(`${base}core/sdk/sdk.js`);
  const Bindings = await import(`${base}models/bindings/bindings.js`);
  const binding = Bindings.DebuggerWorkspaceBinding.DebuggerWorkspaceBinding.instance();
  for (const model of SDK.TargetManager.TargetManager.instance().models(SDK.DebuggerModel.DebuggerModel)) {
    const script = model.scripts().find((s) => s.sourceURL === url);
    const code = script && binding.uiSourceCodeForScript(script);
    if (code) return code;
  }
  return null;
};

// Runs in the front-end's page. Reveals the script (what Ctrl+P and Enter
// do) when `reveal` is set, then resolves once the Sources editor has drawn
// `text` (on the paused line when `paused` is set).
export const SHOWN = async (url, text, reveal, paused) => {
  const base = new URL('.', location.href).href;
  // As SOURCE_CODE, which a page function cannot name.
  const sourceCode = async (scriptUrl) => {
    const SDK = await import(`${base}core/sdk/sdk.js`);
    const Bindings = await import(`${base}models/bindings/bindings.js`);
    const binding = Bindings.DebuggerWorkspaceBinding.DebuggerWorkspaceBinding.instance();
    for (const model of SDK.TargetManager.TargetManager.instance().models(SDK.DebuggerModel.DebuggerModel)) {
      const script = model.scripts().find((s) => s.sourceURL === scriptUrl);
      const code = script && binding.uiSourceCodeForScript(script);
      if (code) return code;
    }
    return null;
  };
  const nextFrame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const later = (ms) => new Promise((r) => setTimeout(r, ms));
  const editors = () => {
    const found = [];
    const walk = (root) => {
      for (const e of root.querySelectorAll('*')) {
        if (e.localName === 'devtools-text-editor') found.push(e);
        if (e.shadowRoot) walk(e.shadowRoot);
      }
    };
    walk(document);
    return found;
  };
  if (reveal) {
    const Common = await import(`${base}core/common/common.js`);
    let code;
    while (!(code = await sourceCode(url))) await later(50);
    Common.Revealer.reveal(code);
  }
  for (;;) {
    for (const editor of editors()) {
      const root = editor.shadowRoot ?? editor;
      const line = root.querySelector(paused ? '.cm-executionLine' : '.cm-line');
      if (line && line.textContent.includes(text) && editor.offsetHeight > 0) {
        await nextFrame();
        await nextFrame();
        return true;
      }
    }
    await later(50);
  }
};
