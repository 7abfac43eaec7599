// How the window lays out the front-end next to how Chromium does, in the
// real window against a real node, measured as boxes on the page:
//   - the Console's prompt sign (`›`) stands beside the line it prompts for,
//     left of it and level with it, as in Chromium: in the window it stood
//     below the line. Checked with a line typed in, after the window has
//     been made narrower and wider, and on the next line once that one ran;
//   - the Network panel's list has its header as tall as the panel's style
//     asks (with the usual small rows: 24 px, as in Chromium), and its first
//     row right below it: in the window it stood 21 px tall.
// A close request then ends the viewer with status 0.
import assert from 'node:assert/strict';
import {
  cleanUp, endWithin, findWindows, pressKeys, requestClose, resizeWindow, screenshot, startInspector, startXvfb,
  tempHome, until,
} from './gui_harness.mjs';
import { clickElement, recordPageErrors, startViewerWithPage, typeText } from './gui_page_cdp.mjs';

// Page function: the boxes of the prompt's sign and of the text of the first
// line of its editor (in the prompt's own tree and the shadow trees below
// it), as { sign, line } of { left, top, right, bottom }; null for one not
// shown.
// Page function: the Network list's header row's height, the height the
// panel's style asks of its header (read as a block, which any engine gives
// its height), and how far the header's top is above the first row's; null
// until the list is shown.
const NETWORK_HEADER = () => {
  let found = null;
  const walk = (root) => {
    for (const e of root.querySelectorAll('*')) {
      if (!found && e.matches('.network-log-grid.data-grid.small thead') && e.getClientRects().length > 0) found = e;
      if (e.shadowRoot) walk(e.shadowRoot);
    }
  };
  walk(document);
  const row = found?.querySelector('tr');
  const first = found?.closest('table')?.querySelector('tbody tr');
  if (!row || !first) return null;
  const height = row.getBoundingClientRect().height;
  const toFirstRow = first.getBoundingClientRect().top - row.getBoundingClientRect().top;
  found.style.display = 'block';
  const asked = found.getBoundingClientRect().height;
  found.style.display = '';
  return { height, asked, toFirstRow };
};

const PROMPT_BOXES = () => {
  const find = (root, selector) => {
    for (const e of root.querySelectorAll('*')) {
      if (e.matches(selector) && e.getClientRects().length > 0) return e;
      const inner = e.shadowRoot && find(e.shadowRoot, selector);
      if (inner) return inner;
    }
    return null;
  };
  const prompt = find(document, '#console-prompt');
  const box = (rect) => rect && { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
  const text = (line) => {
    if (!line || !line.textContent) return null;
    const range = document.createRange();
    range.selectNodeContents(line);
    return range.getBoundingClientRect();
  };
  return prompt && {
    sign: box(find(prompt, '.console-prompt-icon')?.getBoundingClientRect()),
    line: box(text(find(prompt, '.cm-line'))),
  };
};

async function checkPrompt(page, what) {
  const boxes = await until(`the prompt's sign and line (${what})`, async () => {
    const b = await page.evaluate(`(${PROMPT_BOXES})()`, 10000);
    return b && b.sign && b.line ? b : null;
  }, 20000, 200);
  const { sign, line } = boxes;
  const middle = (b) => (b.top + b.bottom) / 2;
  // Level: the sign's middle within the line, within a pixel of the line's.
  assert.ok(Math.abs(middle(sign) - middle(line)) <= 1.5,
    `${what}: the prompt's sign is not level with its line: ${JSON.stringify(boxes)}`);
  // Beside: left of the line's text, not over it.
  assert.ok(sign.right <= line.left + 0.5, `${what}: the prompt's sign is not left of its line: ${JSON.stringify(boxes)}`);
}

try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  const node = await startInspector("require('inspector').waitForDebugger(); console.log('released');"
    + 'setInterval(() => {}, 1 << 30)');
  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv });
  await until('node to be released by the front-end', () => node.released(), 30000);
  await recordPageErrors(page);
  const [id] = findWindows(display);

  await clickElement(page, display, id, '#console-prompt');
  typeText(display, 'globalThis');
  await checkPrompt(page, 'a line typed');
  screenshot(display, 'gui_panels_look-prompt.png');
  for (const [width, height] of [[640, 480], [1200, 760]]) {
    resizeWindow(display, id, width, height);
    await checkPrompt(page, `${width}x${height}`);
  }
  pressKeys(display, id, ['Return']);
  typeText(display, '6 * 7');
  await checkPrompt(page, 'the next line, below a result');

  await clickElement(page, display, id, '.tabbed-pane-header-tab', { text: 'Network' });
  const header = await until("the Network list's header",
    () => page.evaluate(`(${NETWORK_HEADER})()`, 10000), 20000, 200);
  screenshot(display, 'gui_panels_look-network.png');
  assert.ok(header.asked > 0, JSON.stringify(header));
  assert.equal(header.height, header.asked, `the Network list's header: ${JSON.stringify(header)}`);
  assert.equal(header.toFirstRow, header.asked, `the Network list's first row: ${JSON.stringify(header)}`);
  assert.deepEqual(await page.evaluate('JSON.stringify(pageErrors)', 10000).then(JSON.parse), [], 'the page threw nothing');

  page.close();
  requestClose(display, id);
  assert.deepEqual(await endWithin(viewer, 15000), { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log("ok: the Console's prompt sign stands beside its line; the Network list's header is as tall as asked");
} finally {
  await cleanUp();
}
