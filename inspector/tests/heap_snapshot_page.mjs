// Heap snapshot helpers shared by the GUI tests and the benchmarks of
// bench/: a node program to take a snapshot of, and the text of
// expressions that the front-end's page evaluates.

// A node program holding `mb` MB of small objects (about 120 bytes each: a
// string, an array and a nested object), for heap snapshots.
export const heapHolder = (mb) => `globalThis.keep = Array.from({ length: ${Math.round((mb * 1e6) / 120)} }, (_, i) => `
  + `({ id: i, name: 'item' + i, tags: ['a' + i, 'b'], nested: { v: i * 2 } })); setInterval(() => {}, 1 << 30);`;

// Page: the Memory panel takes a heap snapshot through the front-end's own
// action; resolves once it is loaded.
export const TAKE_HEAP_SNAPSHOT = `(async () => {
  const url = (path) => new URL(path, location.href).href;
  const [Profiler, UI, SDK] = await Promise.all(['panels/profiler/profiler.js', 'ui/legacy/legacy.js', 'core/sdk/sdk.js']
    .map((path) => import(url(path))));
  await UI.ViewManager.ViewManager.instance().showView('heap-profiler');
  while (!UI.Context.Context.instance().flavor(SDK.HeapProfilerModel.HeapProfilerModel)) await new Promise((r) => setTimeout(r, 50));
  const type = Profiler.ProfilesPanel.ProfilesPanel.registry.heapSnapshotProfileType;
  await type.takeHeapSnapshot();
  await type.getProfiles().at(-1).loadPromise;
})()`;

// Page: deletes every heap snapshot the Memory panel holds.
export const DELETE_HEAP_SNAPSHOTS = `(async () => {
  const Profiler = await import(new URL('panels/profiler/profiler.js', location.href).href);
  const type = Profiler.ProfilesPanel.ProfilesPanel.registry.heapSnapshotProfileType;
  for (const profile of [...type.getProfiles()]) type.removeProfile(profile);
  return type.getProfiles().length;
})()`;
