// Page functions for heap snapshots, shared by gui_heap_snapshot and the
// benchmarks of bench/: the text of expressions that the front-end's page
// evaluates.

// Page: the Memory panel takes a heap snapshot through the front-end's own
// action; resolves once it is loaded.
export const TAKE_HEAP_SNAPSHOT = `(async () => {
  const url = (path) => new URL(path, location.href).href;
  const [Profiler, UI, SDK] = await Promise.all(['panels/profiler/profiler.js', 'ui/legacy/legacy.js', 'core/sdk/sdk.js']
    .map((path) => import(url(path))));
  await UI.ViewManager.ViewManager.instance().showView('heap-profiler');
  while (!UI.Context.Context.instance().flavor(SDK.HeapProfilerModel.HeapProfilerModel)) await new Promise((r) => setTimeout(r, 50));
  const type = Profiler.ProfileTypeRegistry.instance.heapSnapshotProfileType;
  await type.takeHeapSnapshot();
  await type.getProfiles().at(-1).loadPromise;
})()`;

// Page: deletes every heap snapshot the Memory panel holds.
export const DELETE_HEAP_SNAPSHOTS = `(async () => {
  const Profiler = await import(new URL('panels/profiler/profiler.js', location.href).href);
  const type = Profiler.ProfileTypeRegistry.instance.heapSnapshotProfileType;
  for (const profile of [...type.getProfiles()]) type.removeProfile(profile);
  return type.getProfiles().length;
})()`;
