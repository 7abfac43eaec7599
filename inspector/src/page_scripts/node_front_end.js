// The front-end compiled in is React Native's build of Chrome's DevTools
// front-end. Its js_app is Chrome's, less a few things a Node developer has
// in Chromium's own DevTools; this puts them back, in the top frame, before
// the front-end builds its views (when it asks its host for preferences):
//  - the Console's live expressions (the eye button and the pane above the
//    messages), which this build no longer builds into the console view;
//  - the Sources "Workspace" navigator, which this build shows only for a
//    query parameter that nothing sets;
//  - the ignore list's default pattern, which Chromium's DevTools sets to
//    hide node_modules and node's own frames (node:internal/...) and this
//    build leaves empty;
//  - Settings > Experiments without React Native's own experiments, which
//    keep the values they have in js_app;
//  - node's worker threads as threads of their own, as Chromium's Node window
//    shows them: listed in the Threads pane, their scripts in Sources, their
//    breakpoints and pauses with their own Call Stack and Scope.
// Its js_app.html also asks for embedder-static/embedderScript.js, which a
// React Native server provides and the package does not hold: the element is
// dropped before it loads, so the page asks for no file that is not there.
(() => {
  if (window !== window.top) return;

  const EMBEDDER_SCRIPT = /\/embedder-static\/embedderScript\.js$/;
  const dropEmbedderScript = new MutationObserver((records) => {
    for (const { addedNodes } of records) {
      for (const node of addedNodes) {
        if (node instanceof HTMLScriptElement && EMBEDDER_SCRIPT.test(node.src)) node.remove();
      }
    }
  });
  dropEmbedderScript.observe(document, { childList: true, subtree: true });
  addEventListener('DOMContentLoaded', () => dropEmbedderScript.disconnect(), { once: true });

  const moduleUrl = (path) => new URL(path, location.href).href;
  const IGNORE_LIST_PATTERN = '/node_modules/|^node:';

  const liveExpressions = (UI, Console) => {
    const View = Console.ConsoleView.ConsoleView;
    const panes = new WeakMap();
    UI.ActionRegistration.registerActionExtension({
      actionId: 'console.create-pin', category: 'CONSOLE', title: () => 'Create live expression', iconClass: 'eye',
      loadActionDelegate: async () => ({
        handleAction() {
          panes.get(View.instance())?.addPin('', true);
          return true;
        },
      }),
    });
    const instance = View.instance;
    View.instance = function (...args) {
      const view = instance.apply(this, args);
      if (!panes.has(view)) {
        const button = UI.Toolbar.Toolbar.createActionButton('console.create-pin');
        const filter = view.filter.textFilterUI.element;
        filter.parentElement.appendToolbarItem(button);
        filter.before(button.element);
        const pane = new Console.ConsolePinPane.ConsolePinPane(button, () => view.prompt.focus());
        pane.element.classList.add('console-view-pinpane');
        pane.element.classList.remove('flex-auto');
        pane.show(view.contentsElement, view.viewport.element);
        panes.set(view, pane);
      }
      return view;
    };
  };

  const workspaceNavigator = (UI) => {
    const views = UI.ViewManager;
    if (!views.maybeRemoveViewExtension('navigator-files')) return;
    views.registerViewExtension({
      location: 'navigator-view', id: 'navigator-files', title: () => 'Workspace',
      commandPrompt: () => 'Show Workspace', order: 3, persistence: 'permanent',
      loadView: async () => new (await import(moduleUrl('panels/sources/sources.js'))).SourcesNavigator.FilesNavigatorView(),
    });
  };

  const ignoreListDefault = (Common) => {
    const setting = Common.SettingRegistration.getAllRegisteredSettings()
      .find((s) => s.settingName === 'skip-stack-frames-pattern');
    if (setting && !setting.defaultValue) setting.defaultValue = IGNORE_LIST_PATTERN;
  };

  const withoutReactNativeExperiments = (Root) => {
    const experiments = Root.Runtime.experiments;
    const reactNative = new Set(Object.values(Root.Runtime.RNExperimentName ?? {}));
    const all = experiments.allConfigurableExperiments;
    experiments.allConfigurableExperiments = function () {
      return all.call(this).filter((e) => !reactNative.has(e.name));
    };
  };

  // A node that inspects its workers (node 24 with
  // --experimental-worker-inspection) answers Target.setAutoAttach on its own
  // session and attaches each worker as a flat child session. This build gives
  // a node target no TARGET capability and js_app registers no child target
  // manager, so nothing asks: workers stay unseen, and under --inspect-brk a
  // worker waits for a debugger that never comes, so the program looks hung.
  // Each node target (the main one and every worker, which may start workers
  // of its own) gets a child target manager, and node's workers become node
  // targets, with node's script URLs and capabilities. The manager releases a
  // waiting worker once its models are made, as for any child target.
  const NODE_WORKER = 'node_worker';
  const JS_CAPABILITY = 4; // Target.Capability.JS, inlined by the build

  // What the manager asks a node of the Target domain, without its errors on
  // the page's console: node has no target discovery (nothing to ask), and a
  // node without worker inspection has no Target domain (the answer to
  // setAutoAttach is an error, and the target simply has no children).
  const quietTargetAgent = (target) => {
    const agent = target.targetAgent();
    const done = async () => ({ getError: () => undefined });
    agent.invoke_setDiscoverTargets = done;
    agent.invoke_setRemoteLocations = done;
    const setAutoAttach = agent.invoke_setAutoAttach;
    agent.invoke_setAutoAttach = (params) => new Promise((resolve) => {
      const router = target.router();
      if (!router) { resolve({ getError: () => 'no connection' }); return; }
      // A router without this call (another build's) is asked the usual way.
      if (typeof router.sendMessage !== 'function') { resolve(setAutoAttach.call(agent, params)); return; }
      router.sendMessage(target.sessionId, 'Target', 'Target.setAutoAttach', params,
        (error, result) => resolve({ ...result, getError: () => error?.message }));
    });
  };

  const workerTargets = (SDK) => {
    const { ChildTargetManager } = SDK.ChildTargetManager;
    const { RuntimeModel } = SDK.RuntimeModel;
    const { SDKModel } = SDK.SDKModel;
    const { TargetManager } = SDK.TargetManager;
    const NODE = SDK.Target.Type.NODE;
    // A front-end whose targets are pages has its own manager: leave it be.
    if (SDKModel.registeredModels.has(ChildTargetManager)) return;
    SDKModel.register(ChildTargetManager, { capabilities: JS_CAPABILITY, autostart: false });

    // Node tells of a worker's end only by the worker's one execution context
    // going: no detachedFromTarget follows. Without this, every worker that
    // ever ran would stay listed, and its scripts with it. The worker's target
    // goes when node destroys its last context (node's own event, not the
    // front-end's clearing of contexts when it suspends its targets).
    const endWithContext = (worker, manager, sessionId) => {
      const runtime = worker.model(RuntimeModel);
      if (!runtime || !manager) return;
      const destroyed = runtime.executionContextDestroyed;
      runtime.executionContextDestroyed = function (...args) {
        destroyed.apply(this, args);
        if (this.executionContexts().length === 0) manager.detachedFromTarget({ sessionId });
      };
    };

    const createTarget = TargetManager.prototype.createTarget;
    TargetManager.prototype.createTarget = function (id, name, type, parent, sessionId, waitForDebugger, connection,
      targetInfo) {
      const worker = targetInfo?.type === NODE_WORKER && parent?.type() === NODE;
      if (worker) type = NODE;
      const target = createTarget.call(this, id, name, type, parent, sessionId, waitForDebugger, connection, targetInfo);
      if (type === NODE) {
        quietTargetAgent(target);
        target.model(ChildTargetManager);
      }
      if (worker) endWithContext(target, parent.model(ChildTargetManager), sessionId);
      return target;
    };
  };

  let prepared = null;
  const prepare = () => prepared ??= (async () => {
    try {
      const [Root, Common, UI, Console, SDK] = await Promise.all(
        ['core/root/root.js', 'core/common/common.js', 'ui/legacy/legacy.js', 'panels/console/console.js',
          'core/sdk/sdk.js'].map((path) => import(moduleUrl(path))));
      for (const step of [() => liveExpressions(UI, Console), () => workspaceNavigator(UI),
        () => ignoreListDefault(Common), () => withoutReactNativeExperiments(Root), () => workerTargets(SDK)]) {
        try { step(); } catch { /* another build's layout: it keeps its own */ }
      }
    } catch {
      // Not the front-end's layout: nothing to add.
    }
  })();

  // The front-end makes its host object itself when no embedder gave one;
  // the viewer's host bridge hooks the same property and passes it on here.
  const hooked = new WeakSet();
  let current;
  Object.defineProperty(globalThis, 'InspectorFrontendHost', {
    configurable: true,
    get() { return current; },
    set(value) {
      const getPreferences = value?.getPreferences;
      if (typeof getPreferences === 'function' && !hooked.has(value)) {
        hooked.add(value);
        value.getPreferences = function (callback) {
          prepare().finally(() => getPreferences.call(this, callback));
        };
      }
      current = value;
    },
  });
})();
