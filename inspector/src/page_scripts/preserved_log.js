// The Console's "Keep log" ("Preserve log" before) keeps its messages across
// a restart of the target, as Chromium's Node window keeps them beside the new
// process's. Here the window finds the restarted target and opens a new
// document for it, and the front-end's own keeping only spans the navigations
// of an inspected page within one document, so each restart used to take the
// log with it.
//
// While the setting is on, the messages leave with the document in the
// session's storage (which stays with the window): their text, level and
// type, where they were logged, and their values as the Console shows them
// (value, description, preview). A target that goes takes its messages with
// its models, before the document goes, so they are taken down as it goes.
// The next document gives them to its target's Console, which sorts
// messages by their time. Their objects lived in the old
// process, so they no longer expand, and their links go by URL, since script
// ids start again in a new process.
(() => {
  if (window !== window.top) return;

  const KEY = 'varnel.preservedLog';
  // About what the engine's session storage holds for one origin, in UTF-16
  // units; the oldest messages beyond it are dropped first.
  const MOST_UNITS = 2_000_000;
  const moduleUrl = (path) => new URL(path, location.href).href;

  let modules = null;
  const preserving = () => {
    try {
      const { Common, SDK } = modules;
      return Common.Settings.Settings.instance().resolve(SDK.SDKSettings.preserveConsoleLogSettingDescriptor).get() === true;
    } catch {
      return false;
    }
  };

  // A value without its object shows only its description, so an object's
  // preview becomes its description, in the Console's own notation.
  const previewText = (preview) => {
    const shown = (p) => (p.type === 'string' ? `'${p.value}'` : p.value ?? p.type);
    const items = (preview.properties ?? []).map((p) => (preview.subtype === 'array' ? shown(p) : `${p.name}: ${shown(p)}`));
    if (preview.overflow) items.push('…');
    if (preview.subtype === 'array') return `${preview.description.replace(/^Array/, '')} [${items.join(', ')}]`;
    const name = preview.description === 'Object' ? '' : `${preview.description} `;
    return `${name}{${items.join(', ')}}`;
  };
  const value = (parameter) => {
    if (parameter === null || typeof parameter !== 'object') return { type: typeof parameter, value: parameter };
    const unserializable = typeof parameter.unserializableValue === 'function'
      ? parameter.unserializableValue() : parameter.unserializableValue;
    const preview = parameter.preview;
    return {
      type: parameter.type, subtype: parameter.subtype, className: parameter.className, value: parameter.value,
      unserializableValue: unserializable,
      description: preview?.properties ? previewText(preview) : parameter.description,
    };
  };
  const withoutScripts = (trace) => trace && {
    description: trace.description,
    callFrames: (trace.callFrames ?? []).map((frame) => ({ ...frame, scriptId: '' })),
    parent: withoutScripts(trace.parent),
  };
  const saved = (message) => ({
    source: message.source, level: message.level, text: message.messageText, type: message.type,
    url: message.url, line: message.line, column: message.column, timestamp: message.timestamp,
    parameters: message.parameters?.map(value), stackTrace: withoutScripts(message.stackTrace),
  });

  // The messages of the targets that have gone, as saved; a clear of the
  // Console clears them too.
  let gone = [];
  const watchTargets = () => {
    const { SDK } = modules;
    const { ConsoleModel } = SDK.ConsoleModel;
    const targets = SDK.TargetManager.TargetManager.instance();
    targets.observeModels(ConsoleModel, {
      modelAdded() {},
      modelRemoved(model) {
        if (!preserving()) return;
        for (const message of model.messages()) gone.push(saved(message));
      },
    });
    targets.addModelListener(ConsoleModel, SDK.ConsoleModel.Events.ConsoleCleared, () => { gone = []; });
  };

  addEventListener('pagehide', () => {
    if (!modules || !preserving()) return;
    try {
      const { SDK } = modules;
      const live = SDK.ConsoleModel.ConsoleModel.allMessagesUnordered(SDK.TargetManager.TargetManager.instance());
      const messages = gone.concat(live.map(saved)).sort((a, b) => a.timestamp - b.timestamp);
      const kept = [];
      let units = 2;
      for (let i = messages.length - 1; i >= 0; --i) {
        let text;
        try { text = JSON.stringify(messages[i]); } catch { continue; }
        if (units + text.length + 1 > MOST_UNITS) break;
        units += text.length + 1;
        kept.push(text);
      }
      sessionStorage.setItem(KEY, `[${kept.reverse().join(',')}]`);
    } catch {
      // Storage full or refused: the log goes, as it did before.
    }
  });

  const restore = (messages) => {
    const { SDK } = modules;
    let restored = false;
    SDK.TargetManager.TargetManager.instance().observeModels(SDK.RuntimeModel.RuntimeModel, {
      modelAdded(runtime) {
        const target = runtime.target();
        if (restored || target.parentTarget()) return;
        restored = true;
        if (!preserving()) return;
        const console = target.model(SDK.ConsoleModel.ConsoleModel);
        for (const m of messages) {
          console?.addMessage(new SDK.ConsoleModel.ConsoleMessage(runtime, m.source, m.level, m.text, {
            type: m.type, url: m.url, line: m.line, column: m.column, timestamp: m.timestamp,
            parameters: m.parameters, stackTrace: m.stackTrace,
          }));
        }
      },
      modelRemoved() {},
    });
  };

  // The front-end makes its target manager and settings once its host's
  // preferences have come, some time after the load event. Asked before
  // that, TargetManager.instance() makes a target manager of its own that no
  // target ever joins (its observers never heard the target go, and the log
  // was lost), so the script waits for the front-end's own, with its first
  // target.
  const FRONT_END_WAIT_MS = 60_000;
  const frontEndConnected = (Root, SDK) => new Promise((resolve, reject) => {
    const { TargetManager } = SDK.TargetManager;
    const started = performance.now();
    const check = () => {
      if (Root.DevToolsContext.globalInstance().has(TargetManager) && TargetManager.instance().targets().length > 0) {
        resolve();
      } else if (performance.now() - started > FRONT_END_WAIT_MS) {
        reject(new Error('the front-end found no target'));
      } else {
        setTimeout(check, 100);
      }
    };
    check();
  });

  // The front-end's own modules, once its entry has loaded them.
  addEventListener('load', async () => {
    const kept = sessionStorage.getItem(KEY);
    sessionStorage.removeItem(KEY);
    try {
      const [Root, SDK, Common] = await Promise.all(['core/root/root.js', 'core/sdk/sdk.js', 'core/common/common.js']
        .map((path) => import(moduleUrl(path))));
      await frontEndConnected(Root, SDK);
      modules = { SDK, Common };
      watchTargets();
      if (kept) restore(JSON.parse(kept));
    } catch {
      // Not the front-end's layout, or it never connected: it keeps its own log.
    }
  }, { once: true });
})();
