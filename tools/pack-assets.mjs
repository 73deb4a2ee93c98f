// Packs the served folders into one Brotli blob and a C++ index with the policy's digests.
// Usage: node tools/pack-assets.mjs <source root> <output dir>
// Writes <output dir>/asset_blob.bin, asset_table_data.cpp and asset_blob.S.
import { createHash } from 'node:crypto';
import { brotliCompressSync, constants as zlibConstants } from 'node:zlib';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, posix, relative, sep } from 'node:path';
import { readManifest } from './settings.mjs';

const SERVED_FOLDERS = ['canvas', 'support', 'assets', 'ico'];
const LIBRARY_PREFIXES = ['canvas/vendor/', 'canvas/js/lib/'];

const [root, outDir] = process.argv.slice(2);
const cacheDir = join(outDir, 'asset-cache');
mkdirSync(cacheDir, { recursive: true });

function listFiles(folder) {
  const found = [];
  if (!existsSync(folder)) return found;
  for (const name of readdirSync(folder)) {
    if (name.startsWith('.')) continue;
    const full = join(folder, name);
    if (statSync(full).isDirectory()) found.push(...listFiles(full));
    else found.push(full);
  }
  return found;
}

const digest = (algorithm, bytes) => createHash(algorithm).update(bytes).digest('base64');
const hashSource = (bytes) => `'sha256-${digest('sha256', bytes)}'`;

// Pages learn the product web site's origin, a setting of the build, and the program's version
// from these placeholders.
const WEB_ORIGIN_PLACEHOLDER = '__PRODUCT_WEB_ORIGIN__';
const VERSION_PLACEHOLDER = '__PRODUCT_VERSION__';
const { app, settings } = readManifest(root);

const files = new Map();
for (const folder of SERVED_FOLDERS) {
  for (const file of listFiles(join(root, folder))) {
    files.set(relative(root, file).split(sep).join('/'), readFileSync(file));
  }
}

// The distribution root's own page sends the browser on to the start page, so the start page's
// parent address (the logo menu's Home) opens the program. It is a page rather than the start
// page itself, whose relative addresses only resolve from its own folder.
function rootPage({ window: { url }, package: { productName } }) {
  const text = (value) => String(value).replace(/[&<>"]/g, (c) => `&#${c.charCodeAt(0)};`);
  return ['<!DOCTYPE html>', '<html lang="en">', '<head>', '<meta charset="UTF-8">',
    `<meta http-equiv="refresh" content="0; url=${text(url)}">`, `<title>${text(productName)}</title>`, '</head>',
    `<body><a href="${text(url)}">${text(productName)}</a></body>`, '</html>', ''].join('\n');
}
const manifest = readManifest(root);
files.set('index.html', Buffer.from(rootPage(manifest.app), 'utf8'));

// The build's settings the page reads (the outside services its notes show), as a script of its
// own so that they reach the page the same way from the host and the web server.
function pageSettingsScript(settings) {
  return `// Generated from manifest/app.json by tools/pack-assets.mjs.\n`
    + `window.PageSettings = Object.freeze({ faviconService: ${JSON.stringify(settings.faviconService)}, `
    + `embedHosts: Object.freeze(${JSON.stringify(settings.embedHosts)}) });\n`;
}
files.set('canvas/js/page-settings.js', Buffer.from(pageSettingsScript(manifest.pageSettings), 'utf8'));

// Library tags get the digest of the exact file served, so a changed file is refused by the page.
function withLibraryIntegrity(pagePath, html) {
  return html.replace(/<(script|link)\b[^>]*>/gi, (tag) => {
    const ref = /\b(?:src|href)\s*=\s*"([^"]+)"/i.exec(tag);
    if (!ref || /^[a-z]+:|^\/\//i.test(ref[1])) return tag;
    const target = posix.normalize(posix.join(posix.dirname(pagePath), ref[1].split(/[?#]/)[0]));
    if (!LIBRARY_PREFIXES.some((prefix) => target.startsWith(prefix))) return tag;
    const bytes = files.get(target);
    if (!bytes) throw new Error(`${pagePath}: ${ref[1]} is not among the served files`);
    const integrity = `integrity="sha384-${digest('sha384', bytes)}"`;
    let out = tag.replace(/\s+integrity\s*=\s*"[^"]*"/i, '').replace(/\s+crossorigin(\s*=\s*"[^"]*")?/i, '');
    return out.replace(/\s*\/?>$/, (end) => ` ${integrity} crossorigin="anonymous"${end}`);
  });
}

function inlineScriptDigests(html) {
  const sources = [];
  const pattern = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  for (let match; (match = pattern.exec(html));) {
    if (/\bsrc\s*=/i.test(match[1])) continue;
    sources.push(hashSource(Buffer.from(match[2], 'utf8')));
  }
  return sources;
}

// Preload links for the scripts and style sheets of the page's own origin that its markup loads, in
// document order, carrying each element's integrity and cross-origin mode so that the engine hands
// the preloaded response to the element, and its nonce so that the policy lets the fetch through.
// Commented-out markup and inline script text load nothing.
function preloadLinks(html) {
  const markup = html.replace(/<!--[\s\S]*?-->/g, '');
  const links = [];
  for (const match of markup.matchAll(/<script\b([^>]*)>[\s\S]*?<\/script\s*>|<link\b([^>]*)>/gi)) {
    const isScript = match[1] !== undefined;
    const attributes = isScript ? match[1] : match[2];
    const attribute = (name) => {
      const found = new RegExp(`(?:^|\\s)${name}(?:\\s*=\\s*"([^"]*)")?(?=\\s|/|$)`, 'i').exec(attributes);
      return found ? found[1] ?? '' : undefined;
    };
    if (isScript && (attribute('type') ?? 'text/javascript') !== 'text/javascript') continue;
    if (!isScript && attribute('rel')?.toLowerCase() !== 'stylesheet') continue;
    const url = attribute(isScript ? 'src' : 'href');
    if (!url || /^[a-z][a-z0-9+.-]*:|^\/\//i.test(url)) continue;
    let link = `<link rel="preload" as="${isScript ? 'script' : 'style'}" href="${url}"`;
    const integrity = attribute('integrity');
    if (integrity !== undefined) link += ` integrity="${integrity}"`;
    const crossOrigin = attribute('crossorigin');
    if (crossOrigin !== undefined) link += ` crossorigin="${crossOrigin}"`;
    const nonce = attribute('nonce');
    if (nonce !== undefined) link += ` nonce="${nonce}"`;
    links.push(`${link}>`);
  }
  return links.join('');
}

function compress(bytes) {
  const key = createHash('sha256').update(bytes).digest('hex');
  const cached = join(cacheDir, `${key}.br`);
  if (existsSync(cached)) return readFileSync(cached);
  const packed = brotliCompressSync(bytes, {
    params: {
      [zlibConstants.BROTLI_PARAM_QUALITY]: 11,
      [zlibConstants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  });
  writeFileSync(cached, packed);
  return packed;
}

const entries = [];
const scriptDigests = [];
const pages = [];
const blobParts = [];
let offset = 0;
for (const path of [...files.keys()].sort()) {
  let bytes = files.get(path);
  if (path.endsWith('.html')) {
    const html = withLibraryIntegrity(path, bytes.toString('utf8')).replaceAll(WEB_ORIGIN_PLACEHOLDER, settings.productWebOrigin)
      .replaceAll(VERSION_PLACEHOLDER, app.package.version);
    bytes = Buffer.from(html, 'utf8');
    pages.push({ path: `/${path}`, digests: inlineScriptDigests(html), preloads: preloadLinks(html) });
  }
  if (path.endsWith('.js')) scriptDigests.push(hashSource(bytes));
  const packed = compress(bytes);
  entries.push({ path: `/${path}`, offset, stored: packed.length, size: bytes.length });
  blobParts.push(packed);
  offset += packed.length;
}

const str = JSON.stringify;
const out = [];
out.push('// Generated by tools/pack-assets.mjs. Do not edit.');
out.push('#include "asset_table.h"', '', 'namespace quorvane::assets {', 'namespace {', '');
out.push('constexpr AssetEntry kEntries[] = {');
for (const e of entries) out.push(`    {${str(e.path)}, ${e.offset}u, ${e.stored}u, ${e.size}u},`);
out.push('};', '');
out.push(`constexpr std::string_view kScriptDigests[] = {${scriptDigests.map(str).join(',\n    ') || '""'}};`);
pages.forEach((page, i) => {
  if (page.digests.length) out.push(`constexpr std::string_view kPage${i}[] = {${page.digests.map(str).join(', ')}};`);
});
out.push('constexpr PageInfo kPages[] = {');
pages.forEach((page, i) => {
  out.push(`    {${str(page.path)}, ${page.digests.length ? `kPage${i}` : '{}'}, ${str(page.preloads)}},`);
});
out.push('};', '', '}  // namespace', '');
out.push('extern "C" const unsigned char quorvane_asset_blob[];');
out.push('');
out.push('const Catalog& catalog() {');
out.push(`    static const Catalog instance{kEntries, std::span<const std::string_view>(kScriptDigests, ${scriptDigests.length}), kPages, quorvane_asset_blob};`);
out.push('    return instance;', '}', '', '}  // namespace quorvane::assets', '');

function writeIfChanged(file, content) {
  if (existsSync(file) && readFileSync(file).equals(Buffer.from(content))) return;
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, content);
}

writeIfChanged(join(outDir, 'asset_blob.bin'), Buffer.concat(blobParts));
writeIfChanged(join(outDir, 'asset_table_data.cpp'), out.join('\n'));
writeIfChanged(join(outDir, 'asset_blob.S'), [
  '    .section .rodata',
  '    .balign 16',
  '    .global quorvane_asset_blob',
  'quorvane_asset_blob:',
  `    .incbin "${join(outDir, 'asset_blob.bin')}"`,
  '    .byte 0',
  '    .section .note.GNU-stack,"",@progbits',
  '',
].join('\n'));
console.log(`packed ${entries.length} assets, ${offset} bytes stored`);
