// Copies the page's pinned libraries and fonts from node_modules into the served folders and
// writes the font-face sheet for them. Usage: node tools/copy-vendor.mjs <source root> <stamp file>
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';

const [root, stampFile] = process.argv.slice(2);
const modules = join(root, 'node_modules');

const LIBRARIES = [
  ['jszip/dist/jszip.min.js', 'canvas/vendor/jszip.min.js'],
  ['pdfjs-dist/build/pdf.min.js', 'canvas/vendor/pdf.min.js'],
  ['pdfjs-dist/build/pdf.worker.min.js', 'canvas/vendor/pdf.worker.min.js'],
  ['jspdf/dist/jspdf.umd.min.js', 'canvas/vendor/jspdf.umd.min.js'],
  ['dompurify/dist/purify.min.js', 'canvas/vendor/dompurify.min.js'],
  ['katex/dist/katex.min.js', 'canvas/vendor/katex/katex.min.js'],
  ['katex/dist/katex.min.css', 'canvas/vendor/katex/katex.min.css'],
  ['html2canvas/dist/html2canvas.min.js', 'canvas/js/lib/html2canvas.min.js'],
  ['@supabase/supabase-js/dist/umd/supabase.js', 'canvas/vendor/supabase.js'],
];

const LICENSES = ['jszip', 'pdfjs-dist', 'jspdf', 'dompurify', 'katex', 'html2canvas', '@supabase/supabase-js'];

// Catalogue id -> npm package of the twenty served font families.
const HOSTED_FONTS = {
  inter: 'inter', roboto: 'roboto', 'open-sans': 'open-sans', lato: 'lato', montserrat: 'montserrat',
  poppins: 'poppins', 'nunito-sans': 'nunito-sans', 'source-sans-3': 'source-sans-3', 'work-sans': 'work-sans',
  'dm-sans': 'dm-sans', manrope: 'manrope', rubik: 'rubik', ubuntu: 'ubuntu', oswald: 'oswald',
  raleway: 'raleway', merriweather: 'merriweather', lora: 'lora', 'playfair-display': 'playfair-display',
  'jetbrains-mono': 'jetbrains-mono', 'fira-code': 'fira-code',
};
const FAMILY_NAMES = {
  inter: 'Inter', roboto: 'Roboto', 'open-sans': 'Open Sans', lato: 'Lato', montserrat: 'Montserrat',
  poppins: 'Poppins', 'nunito-sans': 'Nunito Sans', 'source-sans-3': 'Source Sans 3', 'work-sans': 'Work Sans',
  'dm-sans': 'DM Sans', manrope: 'Manrope', rubik: 'Rubik', ubuntu: 'Ubuntu', oswald: 'Oswald',
  raleway: 'Raleway', merriweather: 'Merriweather', lora: 'Lora', 'playfair-display': 'Playfair Display',
  'jetbrains-mono': 'JetBrains Mono', 'fira-code': 'Fira Code',
};
const FONT_WEIGHTS = [400, 700];
const CAVEAT_WEIGHTS = [400, 600, 700];
const SUBSET_RANGES = {
  latin: 'U+0000-00FF, U+0131, U+0152-0153, U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+0304, U+0308, U+0329, ' +
    'U+2000-206F, U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD',
  'latin-ext': 'U+0100-02BA, U+02BD-02C5, U+02C7-02CC, U+02CE-02D7, U+02DD-02FF, U+0304, U+0308, U+0329, ' +
    'U+1D00-1DBF, U+1E00-1E9F, U+1EF2-1EFF, U+2020, U+20A0-20AB, U+20AD-20C0, U+2113, U+2C60-2C7F, U+A720-A7FF',
};

function copyIfChanged(from, to) {
  const source = join(modules, from);
  const target = join(root, to);
  if (!existsSync(source)) throw new Error(`${source} is missing: run npm ci`);
  if (existsSync(target) && statSync(target).size === statSync(source).size &&
      readFileSync(target).equals(readFileSync(source))) return;
  mkdirSync(dirname(target), { recursive: true });
  copyFileSync(source, target);
}

function writeIfChanged(to, text) {
  const target = join(root, to);
  if (existsSync(target) && readFileSync(target, 'utf8') === text) return;
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, text);
}

for (const [from, to] of LIBRARIES) copyIfChanged(from, to);
for (const font of readdirSync(join(modules, 'katex/dist/fonts'))) {
  if (font.endsWith('.woff2')) copyIfChanged(`katex/dist/fonts/${font}`, `canvas/vendor/katex/fonts/${font}`);
}

const faces = [];
for (const [id, pkg] of Object.entries(HOSTED_FONTS)) {
  for (const weight of FONT_WEIGHTS) {
    for (const subset of Object.keys(SUBSET_RANGES)) {
      copyIfChanged(`@fontsource/${pkg}/files/${pkg}-${subset}-${weight}-normal.woff2`,
                    `canvas/fonts/${id}/${weight}-${subset}.woff2`);
      faces.push(`@font-face {\n  font-family: "${FAMILY_NAMES[id]}";\n  font-style: normal;\n` +
        `  font-weight: ${weight};\n  font-display: swap;\n  src: url("../fonts/${id}/${weight}-${subset}.woff2") format("woff2");\n` +
        `  unicode-range: ${SUBSET_RANGES[subset]};\n}\n`);
    }
  }
}
// Caveat is the handwriting face of the boot screen and sticky notes; served like the catalogue.
for (const weight of CAVEAT_WEIGHTS) {
  for (const subset of Object.keys(SUBSET_RANGES)) {
    copyIfChanged(`@fontsource/caveat/files/caveat-${subset}-${weight}-normal.woff2`,
                  `canvas/fonts/caveat/${weight}-${subset}.woff2`);
    faces.push(`@font-face {\n  font-family: "Caveat";\n  font-style: normal;\n  font-weight: ${weight};\n` +
      `  font-display: swap;\n  src: url("../fonts/caveat/${weight}-${subset}.woff2") format("woff2");\n` +
      `  unicode-range: ${SUBSET_RANGES[subset]};\n}\n`);
  }
}
writeIfChanged('canvas/css/fonts.css', '/* Generated by tools/copy-vendor.mjs from the pinned font packages. */\n' +
  faces.join('\n'));

const fontPackages = [...Object.values(HOSTED_FONTS), 'caveat'].map((pkg) => `@fontsource/${pkg}`);
const notices = [...LICENSES, ...fontPackages].map((pkg) => {
  const folder = join(modules, pkg);
  const file = readdirSync(folder).find((name) => /^licen[cs]e/i.test(name));
  const version = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8')).version;
  return `== ${pkg} ${version} ==\n\n${file ? readFileSync(join(folder, file), 'utf8') : '(see package)'}\n`;
});
writeIfChanged('canvas/vendor/THIRD-PARTY-NOTICES.txt', notices.join('\n'));

mkdirSync(dirname(stampFile), { recursive: true });
writeFileSync(stampFile, `${new Date().toISOString()}\n`);
