// Long text the page script cuts into short nodes (long_text.js) must look
// exactly as it does whole: in the real window, each sample is shown where a
// line may break anywhere (word-break: break-all, as the Console shows a
// string), once inserted the way the front-end inserts it (appendChild: the
// script cuts it) and once whole (textContent: the script never sees it), in
// the Console's font and in Debian's Noto fonts, at two widths, and the two
// screenshots must be the same pixel for pixel. The samples hold what a cut
// in the wrong place would break: Arabic letters that join (with harakat,
// lam-alef, tatweel, ZWNJ, bidi marks, digits and Latin words among them, and
// Syriac, N'Ko and Mongolian), Devanagari conjuncts (virama, ZWJ and ZWNJ
// after it, nukta, matras), emoji sequences (ZWJ families, skin tones, flags,
// keycaps, a tag sequence, variation selectors) and Latin with combining
// marks, CR LF, JSON's punctuation and a run of opening brackets, after which
// no line may break. Each holds long runs with no place a cut could go, and
// each must still be cut somewhere, or nothing would be tested.
//
// The fonts must really shape these scripts (boxes for missing glyphs would
// look the same cut or whole): each sample other than Latin, with the
// features that join, form conjuncts and make emoji sequences turned off,
// must look different, and the emoji must be in colour.
//
// And a table of places, one character or two apart, where the script must
// cut or must not.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  ARTIFACTS, cleanUp, endWithin, findWindows, requestClose, resizeWindow, startInspector, startXvfb, tempHome,
} from './gui_harness.mjs';
import { recordPageErrors, startViewerWithPage } from './gui_page_cdp.mjs';

// About 2,500 UTF-16 units each: over the length the script leaves alone.
const fill = (parts) => {
  let text = '';
  for (let i = 0; text.length < 2500; i++) text += parts[i % parts.length];
  return text;
};
const SAMPLES = {
  latin: fill([
    '{"name":"Zoë Ångström","note":"naïve café – e\u0301 a\u0308 n\u0303","list":[1,2,3],"nbsp":"a\u00a0b"}',
    '0123456789abcdef'.repeat(12), '\r\n', 'ﬁnal ﬂow office affluent fjord; ', '«quoted» (paren) [bracket] {brace}! ', '(['.repeat(40), ' ',
  ]),
  arabic: fill([
    'السَّلامُ عَلَيْكُم ورحمة الله وبركاته، ', 'مرحبا بالعالم 2027 مع JavaScript والمكتبة. ', 'لا إله إلا الله ',
    'مـــرحـــبـــا ', 'می‌خواهم بروم. ', 'كتابمكتبةكاتبمكتوبكتابمكتبةكاتبمكتوب'.repeat(4), ' ١٢٣٤٥ ',
    '\u200fنص\u200e (text) ', 'ܫܠܡܐ ܥܠܡܐ ', 'ߒߞߏ ߞߊ߲ ', 'ᠮᠣᠩᠭᠣᠯ ᠪᠢᠴᠢᠭ ',
  ]),
  devanagari: fill([
    'क्षत्रिय विद्यार्थी हिन्दी में पढ़ते हैं। ', 'श्रीराम द्वारा स्थापित ', 'क्‍ष क्‌ष र्क ',
    'संस्कृतम्‌ ज्ञानम् ', 'अनुच्छेदस्वतन्त्रताप्रत्यक्षद्वन्द्व'.repeat(3), ' १२३४ ',
  ]),
  emoji: fill([
    '👨‍👩‍👧‍👦 👍🏽 👩🏾‍💻 ', '🇫🇷🇩🇪🇯🇵🇧🇷🇮🇳', ' ❤️ ☺︎ 1️⃣ #️⃣ ', '🏴󠁧󠁢󠁥󠁮󠁧󠁿 ', '👨‍👩‍👧‍👦👩‍❤️‍💋‍👨🧑🏻‍🤝‍🧑🏿'.repeat(3), ' ',
  ]),
};
const WIDTHS = [600, 337];
// The Console's own font (here Noto Sans Mono, then DejaVu Sans Mono, which
// has Arabic glyphs of its own, then fontconfig's fallbacks), and Debian's
// Noto fonts, which shape every script here.
const FONTS = {
  console: 'var(--monospace-font-family, monospace)',
  noto: "'Noto Sans Mono', 'Noto Sans Arabic', 'Noto Sans Syriac', 'Noto Sans NKo', 'Noto Sans Mongolian',"
    + " 'Noto Sans Devanagari', 'Noto Color Emoji', monospace",
};
// The shaping features that join letters, form conjuncts and make emoji
// sequences, turned off: text a font really shapes then looks different;
// boxes for missing glyphs look the same.
const UNSHAPED = ['ccmp', 'locl', 'isol', 'init', 'medi', 'fina', 'rlig', 'liga', 'calt', 'nukt', 'akhn', 'rphf',
  'blwf', 'half', 'pstf', 'cjct', 'pres', 'abvs', 'blws', 'psts'].map((f) => `"${f}" 0`).join(', ');

// Where the script may and may not cut, in the page's own engine: each case
// stands in text the script never cuts (Devanagari letters, which it leaves
// whole but after a space), where it looks for its first cut; a case marked
// with "|" must be cut there and nowhere else, any other case nowhere.
const PLACES = [
  // Where a line may already break and nothing joins.
  'a|b', '1|2', 'é|ü', 'ж|д', '𠀀|𠀁', '한|국', '١|٢', 'x |y', 'ب |ج', 'بُ |ج', 'क |ख', '😀 |😃', '😀|😃', '(\n|)', '\r\n|',
  // Letters that join, kern or shape together; Arabic letters do all three.
  'لا', 'بب', 'بَب', 'بـب', 'لام', 'در', 'ܫܠܡܐ', 'ܐܒ', 'ߒߞߏ', 'ᠮ᠋ᠣ', 'क्षि', 'क्\u200dष', 'x\u200dy', 'x\u200cy',
  // Where the writing direction changes.
  'بa', 'aب', 'ب١', 'ب1', '1a', 'x ب', 'ب x', 'x 😀', 'x\u200fy', 'x\u200f y', 'x\u202bb\u202c',
  // One grapheme.
  'e\u0301e\u0301', '\u1100\u1161\u11a8', '👨\u200d👩\u200d👧', '👍🏽', '🇫🇷🇩🇪', '❤\ufe0f', '1\ufe0f\u20e3', '🏴󠁧󠁢󠁥󠁮󠁧󠁿',
  // No line may break there.
  'a\u00a0b', 'a\u2060b', '(a', '( a',
];
const FILLER = 'क';
const AT = 130;  // inside the first stretch the script searches, from 128

// Page: inserts `text` as the front-end would, where a line may break
// anywhere; resolves to the offsets where the script ended a node.
const CUTS = (text) => {
  const value = document.createElement('span');
  value.style.wordBreak = 'break-all';
  document.body.append(value);
  value.appendChild(document.createTextNode(text));
  const ends = [];
  for (const node of value.childNodes) if (node.nodeType === Node.TEXT_NODE) ends.push((ends.at(-1) ?? 0) + node.length);
  value.remove();
  return ends.slice(0, -1);
};

// Page: shows `text` in a box over the whole window, `width` pixels wide,
// where a line may break anywhere; `cut` inserts it as the front-end does.
// Resolves, two frames later, to the box's place and how many nodes the text
// is in.
const SHOW = async (text, width, cut, font, features) => {
  let box = document.getElementById('varnel-sample');
  if (!box) {
    box = document.createElement('div');
    box.id = 'varnel-sample';
    box.style.cssText = 'position: fixed; inset: 0; z-index: 2147483647; background: #fff; color: #000;'
      + 'font-size: 10px; line-height: 13px; padding: 8px;';
    document.body.append(box);
  }
  const value = document.createElement('span');
  value.style.cssText = `display: inline-block; width: ${width}px; white-space: pre-wrap; word-break: break-all;`
    + `font-family: ${font}; font-feature-settings: ${features}`;
  box.replaceChildren(value);
  if (cut) value.appendChild(document.createTextNode(text)); else value.textContent = text;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const r = value.getBoundingClientRect();
  return {
    texts: [...value.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).length,
    fits: r.bottom <= innerHeight && r.right <= innerWidth,
    geometry: `${Math.ceil(r.width)}x${Math.ceil(r.height)}+${Math.floor(r.x)}+${Math.floor(r.y)}`,
  };
};

try {
  const { display } = await startXvfb();
  const { env: homeEnv } = tempHome();
  const node = await startInspector('setInterval(() => {}, 1 << 30);');
  const { viewer, page } = await startViewerWithPage(node, { DISPLAY: display, ...homeEnv });
  await recordPageErrors(page);
  const [id] = findWindows(display);
  resizeWindow(display, id, 1280, 800);
  mkdirSync(ARTIFACTS, { recursive: true });

  // The sample's box, photographed: the file of its pixels, and how many
  // text nodes it was shown in.
  const shoot = async (name, text, { width, cut = false, font, features = 'normal' }) => {
    const shown = await page.evaluate(
      `(${SHOW})(${JSON.stringify(text)}, ${width}, ${cut}, ${JSON.stringify(font)}, ${JSON.stringify(features)})`, 20000);
    assert.ok(shown.fits, `${name}: the text fits in the window (${shown.geometry})`);
    const file = join(ARTIFACTS, `gui_long_text_shapes_${name}.png`);
    execFileSync('import', ['-window', id, file], { env: { ...process.env, DISPLAY: display }, timeout: 15000 });
    execFileSync('convert', [file, '-crop', shown.geometry, '+repage', file]);
    return { file, texts: shown.texts };
  };
  // How many pixels of `a` and `b` differ (a picture of where is left beside).
  const differing = (a, b, name) => {
    try {
      execFileSync('compare', ['-metric', 'AE', a, b, join(ARTIFACTS, `gui_long_text_shapes_${name}_diff.png`)],
        { stdio: ['ignore', 'ignore', 'pipe'] });
      return 0;
    } catch (error) {
      const count = Number.parseFloat(String(error.stderr));
      if (Number.isNaN(count)) throw error;
      return count;
    }
  };
  const colours = (file) => Number(execFileSync('identify', ['-format', '%k', file], { encoding: 'utf8' }));

  const misplaced = [];
  for (const place of PLACES) {
    const [left, right = ''] = place.split('|');
    const text = FILLER.repeat(AT) + left + right + FILLER.repeat(2500);
    const cuts = await page.evaluate(`(${CUTS})(${JSON.stringify(text)})`);
    const expected = place.includes('|') ? [AT + left.length] : [];
    if (JSON.stringify(cuts) !== JSON.stringify(expected)) {
      misplaced.push(`${JSON.stringify(place)}: cut at ${cuts.map((c) => c - AT)}`);
    }
  }
  assert.deepEqual(misplaced, [], 'the script cuts where it may and nowhere else');

  // The fonts are there and shape the text.
  for (const [script, text] of Object.entries(SAMPLES)) {
    if (script === 'latin') continue;
    const shaped = await shoot(`${script}_shaped`, text, { width: WIDTHS[0], font: FONTS.noto });
    const plain = await shoot(`${script}_unshaped`, text, { width: WIDTHS[0], font: FONTS.noto, features: UNSHAPED });
    const changed = differing(shaped.file, plain.file, `${script}_unshaped`);
    assert.ok(changed > 1000, `${script}: the font shapes the text (unshaped, ${changed} pixels differ)`);
    if (script === 'emoji') assert.ok(colours(shaped.file) > 1000, `emoji in colour (${colours(shaped.file)} colours)`);
  }

  const results = [];
  for (const [script, text] of Object.entries(SAMPLES)) {
    for (const [fontName, font] of Object.entries(FONTS)) {
      for (const width of WIDTHS) {
        const name = `${script}_${fontName}_${width}`;
        const whole = await shoot(`${name}_whole`, text, { width, font });
        const cut = await shoot(`${name}_cut`, text, { width, font, cut: true });
        assert.equal(whole.texts, 1, `${name}: the text shown whole is one node`);
        assert.ok(cut.texts > 1, `${name}: the script cuts the text (${cut.texts} node)`);
        results.push(`${name}: ${cut.texts} nodes, ${differing(whole.file, cut.file, name)} pixels differ`);
      }
    }
  }
  console.log(results.join('\n'));
  const broken = results.filter((line) => !line.endsWith(' 0 pixels differ'));
  assert.deepEqual(broken, [], 'cut text looks the same as whole text');

  assert.deepEqual(await page.evaluate('JSON.stringify(pageErrors)').then(JSON.parse), [], 'the page threw nothing');
  page.close();
  requestClose(display, id);
  const end = await endWithin(viewer, 15000);
  assert.deepEqual(end, { code: 0, signal: null }, `viewer ended: ${viewer.stderr}`);
  console.log('ok: long text cut into short nodes looks the same as whole, in Latin, Arabic, Devanagari and emoji');
} finally {
  await cleanUp();
}
