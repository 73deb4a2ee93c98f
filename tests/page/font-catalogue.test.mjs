// The font catalogue: the look-up from the font-family values notes store to the entries the
// pickers show (also with project fonts registered), the served families the page declares, and
// the stand-ins this machine has for the system fonts of the list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

const BRAND = { id: 'brand', label: 'Brand Sans', cssStack: '"Brand Sans", "Inter", "Segoe UI", sans-serif' };

// [stored value, project fonts registered, id of the entry found (null: none)]
const LOOKUPS = [
  ['"Segoe UI", "Inter", "Roboto", "Helvetica Neue", Arial, sans-serif', [], 'segoe-ui'],
  // An entry's own name wins over the later entries whose stacks list it.
  ['"Segoe UI", Arial', [], 'segoe-ui'],
  ['Consolas', [], 'consolas'],
  ['Georgia, serif', [], 'georgia'],
  ['Inter', [], 'inter'],
  ['Helvetica', [], 'helvetica-neue'],
  ["'Times', serif", [], 'times-new-roman'],
  ['  Source Sans , sans-serif  ', [], 'source-sans-3'],
  ['"Lora", Georgia, "Times New Roman", serif', [], 'lora'],
  // A family that names no entry belongs to the last entry whose stack lists it.
  ['sans-serif', [], 'raleway'],
  ['monospace', [], 'fira-code'],
  ['serif', [], 'playfair-display'],
  ['sans-serif', [BRAND], 'brand'],
  ['Brand Sans', [BRAND], 'brand'],
  [BRAND.cssStack, [BRAND], 'brand'],
  ['Inter', [BRAND], 'inter'],
  ['Comic Neue, cursive', [], null],
  ['Papyrus', [], null],
  ['Brand Sans', [], null],
  ['', [], null],
  ['   ', [], null],
];

test('stored font values find their catalogue or project entry, unknown values none', async () => {
  const page = await session.openBoard();
  for (const [value, projectFonts, expected] of LOOKUPS) {
    const found = await page.evaluate(([stored, fonts]) => {
      QuorvaneFonts.setProjectFonts(fonts);
      return QuorvaneFonts.findByValue(stored)?.id ?? null;
    }, [value, projectFonts]);
    assert.equal(found, expected, `${JSON.stringify(value)} with ${projectFonts.length} project fonts`);
  }
});

test('labels, computed families and the project entries', async () => {
  const page = await session.openBoard();
  const seen = await page.evaluate((brand) => {
    const fonts = QuorvaneFonts;
    fonts.setProjectFonts([brand, { family: 'No Stack' }, { cssStack: 'x' }, { fontFamily: '  Plain  ', cssStack: '"Plain", serif' }]);
    const project = fonts.getProjectFonts().map(({ id, label, kind, aliases, previewStack }) => ({ id, label, kind, aliases, previewStack }));
    const combined = fonts.getCombinedCatalog().length;
    fonts.setProjectFonts([]);
    return {
      catalogue: fonts.getCatalog().map((entry) => entry.id),
      kinds: fonts.getCatalog().map((entry) => entry.kind).join(''),
      defaultValue: fonts.getDefaultFontValue(),
      project,
      combined,
      afterClearing: fonts.getCombinedCatalog().length,
      labels: [fonts.getLabelForValue('comic neue, cursive'), fonts.getLabelForValue(''), fonts.getLabelForValue('', 'Default'),
        fonts.getLabelForValue('"Open Sans", Arial')],
      computed: [fonts.matchOptionFromComputedFamily('"Papyrus", Lora, serif')?.id, fonts.matchOptionFromComputedFamily('Papyrus') ?? null],
    };
  }, BRAND);
  assert.equal(seen.catalogue.length, 30);
  assert.deepEqual([seen.catalogue[0], seen.catalogue[9], seen.catalogue[10], seen.catalogue[29]], ['segoe-ui', 'consolas', 'inter', 'fira-code']);
  assert.equal(seen.kinds, 'system'.repeat(10) + 'hosted'.repeat(20));
  assert.equal(seen.defaultValue, '"Segoe UI", "Inter", "Roboto", "Helvetica Neue", Arial, sans-serif');
  assert.deepEqual(seen.project, [
    { id: 'brand', label: 'Brand Sans', kind: 'project', aliases: ['brand sans'], previewStack: BRAND.cssStack },
    { id: 'project-font-3', label: 'Plain', kind: 'project', aliases: ['plain'], previewStack: '"Plain", serif' },
  ]);
  assert.equal(seen.combined, 32);
  assert.equal(seen.afterClearing, 30);
  assert.deepEqual(seen.labels, ['Comic Neue', 'Choose Font', 'Default', 'Open Sans']);
  assert.deepEqual(seen.computed, ['lora', null]);
});

test('a font select offers the whole list and keeps a choice that is still offered', async () => {
  const page = await session.openBoard();
  const seen = await page.evaluate((brand) => {
    const select = document.createElement('select');
    const fonts = QuorvaneFonts;
    const first = fonts.populateSelect(select);
    select.value = '"Lora", Georgia, "Times New Roman", serif';
    fonts.setProjectFonts([brand]);
    const kept = fonts.populateSelect(select);
    const options = Array.from(select.options, (option) => [option.textContent, option.dataset.fontKind, option.style.fontFamily !== '']);
    select.value = brand.cssStack;
    fonts.setProjectFonts([]);
    const gone = fonts.populateSelect(select);
    return { first, kept, count: options.length, last: options.at(-1), firstOption: options[0], gone };
  }, BRAND);
  assert.equal(seen.first, '"Segoe UI", "Inter", "Roboto", "Helvetica Neue", Arial, sans-serif');
  assert.equal(seen.kept, '"Lora", Georgia, "Times New Roman", serif');
  assert.equal(seen.count, 31);
  assert.deepEqual(seen.firstOption, ['Segoe UI', 'system', true]);
  assert.deepEqual(seen.last, ['Brand Sans', 'project', true]);
  assert.equal(seen.gone, seen.first, 'a choice no longer offered falls back to the default');
});

test('the twenty served families are declared in both weights and load from the page itself', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(async () => {
    const hosted = QuorvaneFonts.getCatalog().filter((entry) => entry.kind === 'hosted').map((entry) => entry.label);
    const declared = Array.from(document.fonts).filter((face) => hosted.includes(face.family.replace(/"/g, '')));
    const missing = [];
    for (const family of hosted) {
      for (const weight of [400, 700]) {
        const faces = await document.fonts.load(`${weight} 16px "${family}"`, 'Aa');
        if (!faces.some((face) => face.status === 'loaded' && face.weight === String(weight))) missing.push(`${family} ${weight}`);
      }
    }
    const fontRequests = performance.getEntriesByType('resource').map((entry) => entry.name).filter((name) => name.endsWith('.woff2'));
    return { hosted: hosted.length, declared: declared.length, missing, foreign: fontRequests.filter((name) => !name.startsWith(location.origin)) };
  });
  assert.deepEqual(result, { hosted: 20, declared: 80, missing: [], foreign: [] });
});

// [system family of the list, the installed font with its metrics]
const METRIC_TWINS = [
  ['Arial', 'Liberation Sans'],
  ['Times New Roman', 'Liberation Serif'],
  ['Courier New', 'Liberation Mono'],
];

test('the system fonts with a metric twin on this machine measure as that twin', async () => {
  const page = await session.openBoard();
  for (const [family, twin] of METRIC_TWINS) {
    const widths = await page.evaluate(([name, other]) => {
      const context = document.createElement('canvas').getContext('2d');
      const width = (font) => {
        context.font = `24px ${font}`;
        return context.measureText('The quick brown fox jumps over 1234567890').width;
      };
      return { family: width(`"${name}"`), twin: width(`"${other}"`), unrelated: width('"DejaVu Sans"') };
    }, [family, twin]);
    assert.equal(widths.family, widths.twin, `${family} is drawn with ${twin}`);
    assert.notEqual(widths.family, widths.unrelated, `${family} is not the default face`);
  }
});
