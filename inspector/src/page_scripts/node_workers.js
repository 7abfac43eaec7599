// Node's worker threads as threads of their own, as Chromium's Node window
// shows them: listed in the Threads pane, their scripts in Sources, their
// breakpoints and pauses with their own Call Stack and Scope.
//
// A node that inspects its workers (node 24 with
// --experimental-worker-inspection) answers Target.setAutoAttach on its own
// session and attaches each worker as a flat child session. The front-end's
// js_app, which connects straight to node, registers no child target manager
// (only its page and worker entry points do), so nothing asks: workers stay
// unseen, and under --inspect-brk a worker waits for a debugger that never
// comes, so the program looks hung. Each node target (the main one and every
// worker, which may start workers of its own) gets the front-end's child
// target manager, which releases a waiting worker once its models are made,
// and node's workers become node targets, with node's script URLs and
// capabilities.
(() => {
  if (window !== window.top) return;

  const moduleUrl = (path) => new URL(path, location.href).href;
  const NODE_WORKER = 'node_worker';
  const TARGET_CAPABILITY = 1 << 5; // Target.Capability.TARGET, inlined by the build

  // What the manager asks a node of the Target domain, without its errors on
  // the page's console: node has no target discovery (nothing to ask), and a
  // node without worker inspection (node 20) has no Target domain at all (the
  // answer to setAutoAttach is "method not found", and the target simply has
  // no children). The front-end logs every such answer as an error of its
  // own, so setAutoAttach goes straight to the connection.
  const quietTargetAgent = (target) => {
    const agent = target.targetAgent();
    const done = async () => ({ getError: () => undefined });
    agent.invoke_setDiscoverTargets = done;
    agent.invoke_setRemoteLocations = done;
    agent.invoke_setAutoAttach = async (params) => {
      const connection = target.router()?.connection;
      if (typeof connection?.send !== 'function') return { getError: () => 'no connection' };
      const response = await connection.send('Target.setAutoAttach', params, target.sessionId);
      return { ...response.result, getError: () => response.error?.message };
    };
  };

  const workerTargets = (SDK) => {
    const { ChildTargetManager } = SDK.ChildTargetManager;
    const { RuntimeModel } = SDK.RuntimeModel;
    const { SDKModel } = SDK.SDKModel;
    const { TargetManager } = SDK.TargetManager;
    const NODE = SDK.Target.Type.NODE;
    // A front-end whose targets are pages has its own manager: leave it be.
    if (SDKModel.registeredModels.has(ChildTargetManager)) return;
    // Not started with every target: a node target's agent is quieted first.
    SDKModel.register(ChildTargetManager, { capabilities: TARGET_CAPABILITY, autostart: false });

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
  const prepare = () => prepared ??= import(moduleUrl('core/sdk/sdk.js')).then(workerTargets)
    .catch(() => { /* not the front-end's layout: nothing to add */ });

  // Before the front-end makes its first target: it asks its host for
  // preferences first. The front-end makes its host object itself when no
  // embedder gave one; the viewer's host bridge hooks the same property and
  // passes it on here.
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
