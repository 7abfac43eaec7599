// A program that floods the Console, in the real window against a real node
// inspector: once the Console shows node's context, node logs 20,000 lines
// at once (the lines of issue 20's program). The Console must hold all of
// them, with the last one laid out in its visible area, within SHOWN_MS
// (several times what it takes here), and the page must answer a trivial
// evaluation, sent every 100 ms while the lines arrive, within ANSWER_MS each
// time. The window fell behind such a flood, further with every line it had
// shown: each shown line left work that every later line repeated. A switch
// to Sources and back, 300 ms into the flood, must be answered within
// ANSWER_MS too: the first switch to Sources waited for every line already
// sent.
//
// Before the flood, the Console's filter box, typed into, must follow a
// link's text: node runs a script whose source map is held back by its server
// until the script's line is in the Console, hidden by the filter
// "mapped.ts" while its link names mapped.js; once the map arrives, the link
// names mapped.ts and the line is shown. The filter box is emptied again.
// After the flood, the last line typed into the filter box must be shown
// alone within FILTER_MS (Chromium's own DevTools: 52 s here; the window took
// 198 s, as each link a checked line built started the check over).
//
// Errors the page throws meanwhile must be none. A close request then ends
// the viewer with status 0.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { join } from 'node:path';
import {
  atEnd, cleanUp, endWithin, findWindows, pressKeys, requestClose, screenshot, sleep, startInspector, startXvfb,
  tempHome, until,
} from './gui_harness.mjs';
import { CONSOLE_READY, consoleState, showPanel, showsOnly } from './console_flood_page.mjs';
import { clickElement, recordPageErrors, startViewerWithPage, typeText } from './gui_page_cdp.mjs';

const LINES = 20000;
const SHOWN_MS = 60000;
const ANSWER_MS = 1500;
const FILTER_MS = 60000;

const FLOOD = `process.on('SIGUSR2', () => {
  for (let i = 0; i < ${LINES}; i++) console.log('item ' + i + ' ' + JSON.stringify({ id: i, path: '/api/items/' + i, ok: true }));
}); setInterval(() => {}, 1 << 30);`;

// The script whose line the filter must find, and its map: the line's call is
// on line 6 of mapped.ts.
const MAPPED_LINE = 'from the mapped script';
const mappedScript = (mapUrl) => `console.log(${JSON.stringify(MAPPED_LINE)});\n//# sourceMappingURL=${mapUrl}\n`;
const MAP = JSON.stringify({
  version: 3, file: 'mapped.js', sources: ['mapped.ts'], names: [], mappings: 'AAKA',
  sourcesContent: [`// one\n// two\n// three\n// four\n// five\nconsole.log(${JSON.stringify(MAPPED_LINE)});\n`],
});

// Serves the map once release() is called: { url, requested(), release() }.
async function heldMapServer() {
  let requested = false;
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  const server = createServer((request, response) => {
    requested = true;
    released.then(() => response.writeHead(200, { 'content-type': 'application/json' }).end(MAP));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  atEnd(() => { release(); server.close(); });
  return { url: `http://127.0.0.1:${server.address().port}/mapped.js.map`, requested: () => requested, release };
}

// Page: whether the Console filters by \`text\`.
const FILTERED = (text) => `window.consoleView.filter.currentFilter.parsedFilters.some((f) => f.text === ${JSON.stringify(text)})`;

// Page: the mapped script's line: whether the Console holds it, shows it (not
// hidden by the filter), and the text of its link; null before it is there.
const MAPPED_STATE = `(() => {
  const view = window.consoleView;
  const message = view.consoleMessages.find((m) => m.consoleMessage().messageText === ${JSON.stringify(MAPPED_LINE)});
  if (!message) return null;
  const link = message.contentElement().querySelector('.console-message-anchor')?.deepTextContent().trim() ?? null;
  return { held: true, shown: view.visibleViewMessages.includes(message), link };
})()`;

try {
  const { display } = await startXvfb();
  const { home, env: homeEnv } = tempHome();
  const map = await heldMapServer();
  const node = await startInspector(`${FLOOD} process.on('SIGHUP', () => require('vm').runInThisContext(`
    + `${JSON.stringify(mappedScript(map.url))}, { filename: ${JSON.stringify(join(home, 'mapped.js'))} }));`);
  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv });
  await recordPageErrors(page);
  await until('the Console with node\'s context', () => page.evaluate(CONSOLE_READY, 30000).catch(() => sleep(500).then(() => false)),
    60000, 100);

  // The filter box, then the script whose map is held back.
  const [id] = findWindows(display);
  await clickElement(page, display, id, '.console-main-toolbar .toolbar-filter', { dx: 40 });
  typeText(display, 'mapped.ts');
  await until('the filter to take the text', () => page.evaluate(FILTERED('mapped.ts')), 10000, 200);
  node.child.kill('SIGHUP');
  const before = await until('the mapped script\'s line in the Console, its map asked for',
    async () => map.requested() && page.evaluate(MAPPED_STATE), 20000, 200);
  assert.ok(!before.shown && before.link.includes('mapped.js') && !before.link.includes('mapped.ts'),
    `hidden while its link names mapped.js: ${JSON.stringify(before)}`);
  map.release();
  await until('the line to be shown once its link names mapped.ts', () => page.evaluate(MAPPED_STATE)
    .then((now) => now.shown && now.link.includes('mapped.ts:6')), 20000, 200)
    .catch(async () => assert.fail(`after the map: ${JSON.stringify(await page.evaluate(MAPPED_STATE))}`));
  // An empty filter box again.
  await clickElement(page, display, id, '.console-main-toolbar .toolbar-filter', { dx: 40 });
  pressKeys(display, id, ['ctrl+a', 'BackSpace']);
  await until('the filter to be empty', () => page.evaluate('!window.consoleView.filter.currentFilter.parsedFilters.length'),
    10000, 200);

  const started = Date.now();
  node.child.kill('SIGUSR2');
  let flooding = true;
  let longest = 0;
  const switches = (async () => {
    await sleep(300);
    const waits = [];
    for (const view of ['sources', 'console']) {
      const sent = Date.now();
      await page.evaluate(showPanel(view), SHOWN_MS);
      waits.push(Date.now() - sent);
    }
    return waits;
  })();
  const pings = (async () => {
    while (flooding) {
      const sent = Date.now();
      await page.evaluate('1', SHOWN_MS).catch(() => {});
      longest = Math.max(longest, Date.now() - sent);
      await sleep(100);
    }
  })();
  let state = null;
  try {
    state = await until(`all ${LINES} lines in the Console`, async () => {
      const now = await page.evaluate(consoleState(`item ${LINES - 1} `), SHOWN_MS).catch(() => null);
      if (now) state = now;
      return now?.count >= LINES + 1 && now.last ? now : null;
    }, SHOWN_MS, 250);
  } catch {
    assert.fail(`the Console holds ${state?.count ?? 'no'} lines (last line shown: ${state?.last}) after ${SHOWN_MS} ms`);
  } finally {
    flooding = false;
    await pings;
  }
  const shownMs = Date.now() - started;
  const [toSources, toConsole] = await switches;
  screenshot(display, 'gui_console_flood.png');
  assert.ok(longest <= ANSWER_MS, `the page took ${longest} ms to answer while the lines arrived (bound ${ANSWER_MS} ms)`);
  assert.ok(Math.max(toSources, toConsole) <= ANSWER_MS,
    `a switch to Sources and back while the lines arrived took ${toSources} and ${toConsole} ms (bound ${ANSWER_MS} ms)`);
  assert.equal(state.count, LINES + 1, 'the Console holds every line, once, after the mapped script\'s');
  assert.equal(state.firstTexts[1], 'item 0 {"id":0,"path":"/api/items/0","ok":true}', 'the Console keeps the first line');

  // The last line alone, typed into the filter box.
  const last = `item ${LINES - 1} `;
  const typed = Date.now();
  await clickElement(page, display, id, '.console-main-toolbar .toolbar-filter', { dx: 40 });
  typeText(display, last);
  await until(`the Console to show "${last}" alone`, () => page.evaluate(showsOnly(last)), FILTER_MS, 250)
    .catch(async () => assert.fail(`"${last}" in the filter box: ${await page.evaluate('window.consoleView.visibleViewMessages.length')}`
      + ` lines shown after ${FILTER_MS} ms`));
  const filterMs = Date.now() - typed;

  assert.deepEqual(await page.evaluate('JSON.stringify(pageErrors)').then(JSON.parse), [], 'the page threw nothing');
  page.close();
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log(`ok: ${LINES} lines shown in ${shownMs} ms; the page answered within ${longest} ms throughout, `
    + `a switch to Sources and back within ${toSources} and ${toConsole} ms; the filter followed the link, `
    + `and found the last line in ${filterMs} ms`);
} finally {
  await cleanUp();
}
