// Opening project files at the page's limits, and refusing files past them: for each file, the
// time from choosing it (the file input's change) to the first frame after the board is built or
// the "Open Failed" message is shown, and the longest single task the page ran meanwhile (how long
// it could not answer input at a stretch), and the CPU time of the page's main thread over the
// same span (what the open needs on an idle machine; the wall time grows with the machine's
// load). The file with media at the bound is saved again after opening, timed too. Figures are
// medians [min-max] over the runs, each in a fresh page.
// Usage: node bench/open-files/run.mjs [runs]   (builds quorvane-web in build-bench, or in the
// folder named by QUORVANE_BENCH_BUILD; the files are written to a temporary folder)
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import zlib from 'node:zlib';
import JSZip from 'jszip';
import { BUILD, build, descendants, format, summary } from '../support.mjs';

const RUNS = Number(process.argv[2] || 3);
const MIB = 1024 * 1024;
const GIB = 1024 * MIB;

build(['quorvane-web']);
process.env.QUORVANE_WEB_SERVER = join(BUILD, 'quorvane-web');
const { startWebServer, launchChromium } = await import('../../tests/support/page-harness.mjs');

// ---- the files ----

function note(i) {
  return { id: `note-${i}`, x: (i % 100) * 260, y: Math.floor(i / 100) * 260, w: '240px', h: '160px', type: 'regular',
    title: `Note ${i}`, content: `<b>Note</b> number ${i} with a little <i>text</i>`, bg: '#ffe0b2', layer: 'layer-1' };
}

function stroke(i, points) {
  const list = [];
  for (let k = 0; k < points; k++) list.push({ x: (i % 200) * 40 + k * 2, y: Math.floor(i / 200) * 40 + Math.round(Math.sin(k / 5) * 100) / 10 });
  return { id: `line-${i}`, d: `M${list.map((p) => `${p.x} ${p.y}`).join(' L')}`, stroke: '#333333', fill: 'none', width: '2', layer: 'layer-1' };
}

const LAYERS = [{ id: 'layer-1', name: 'Layer 1', visible: true, opacity: 100, locked: false, order: 0 }];

async function storedArchive(doc, members = []) {
  const zip = new JSZip();
  zip.folder('assets');
  for (const [name, bytes] of members) zip.file(name, bytes);
  zip.file('data.json', JSON.stringify(doc));
  return zip.generateAsync({ type: 'nodebuffer' });
}

// A deflated member given as it is (declared size and checksum of the inflated bytes).
function rawZip(members) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const { name, body, size, crc } of members) {
    const nameBytes = Buffer.from(name);
    const head = (header, at) => {
      header.writeUInt16LE(20, at);
      header.writeUInt16LE(8, at + 4);
      header.writeUInt32LE(crc >>> 0, at + 10);
      header.writeUInt32LE(body.length, at + 14);
      header.writeUInt32LE(size, at + 18);
      header.writeUInt16LE(nameBytes.length, at + 22);
    };
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    head(local, 4);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    head(central, 6);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, body);
    centrals.push(central, nameBytes);
    offset += 30 + nameBytes.length + body.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(members.length, 8);
  end.writeUInt16LE(members.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// 1 GiB of spaces, deflated once (about 1 MB).
function gigabyteBomb() {
  const chunk = Buffer.alloc(64 * MIB, 32);
  const deflate = zlib.createDeflateRaw({ level: 9 });
  const parts = [];
  deflate.on('data', (part) => parts.push(part));
  for (let i = 0; i < 16; i++) deflate.write(chunk);
  let crc = 0;
  for (let i = 0; i < 16; i++) crc = zlib.crc32(chunk, crc);
  return new Promise((resolve) => deflate.end(() => resolve({ body: Buffer.concat(parts), crc })));
}

async function makeFiles(folder) {
  const files = [];
  const add = (label, name, bytes, expect) => {
    const path = join(folder, name);
    writeFileSync(path, bytes);
    files.push({ label, path, name, expect, megabytes: bytes.length / MIB });
  };
  const notes = Array.from({ length: 10000 }, (_, i) => note(i));
  const connections = notes.map((_, i) => ({ id: `conn-${i}`, noteIds: [`note-${i}`, `note-${(i + 1) % notes.length}`] }));
  add('10,000 notes, 10,000 connections', 'notes.quorvane', await storedArchive({ layers: LAYERS, notes, paths: [], connections }), 'open');
  // The drawing limit, each stroke long enough that the document nears its 128 MB bound.
  const strokes = Array.from({ length: 20000 }, (_, i) => stroke(i, 400));
  const strokeDoc = { layers: LAYERS, notes: [], paths: strokes };
  const strokeMegabytes = JSON.stringify(strokeDoc).length / MIB;
  add(`20,000 strokes of 400 points (${strokeMegabytes.toFixed(0)} MB document)`, 'strokes.quorvane', await storedArchive(strokeDoc), 'open');
  const media = [];
  const resources = {};
  const mediaNotes = [];
  for (let i = 0; i < 8; i++) {
    const id = `res_blob_${64 * MIB}_applicationoctetstream_${i}`;
    const bytes = Buffer.alloc(64 * MIB - 1024, i + 1);
    media.push([`assets/${id}`, bytes]);
    resources[id] = { id, type: 'video', refs: 1, created: i, mimeType: 'application/octet-stream' };
    mediaNotes.push({ ...note(i), type: 'regular', content: `ref:${id}` });
  }
  add('512 MB of media in 8 members', 'media.quorvane', await storedArchive({ layers: LAYERS, notes: mediaNotes, paths: [], resources }, media), 'open');

  const many = { notes: Array.from({ length: 200000 }, (_, i) => note(i)) };
  add('200,000 notes (refused)', 'many.quorvane', await storedArchive(many), 'refuse');
  const bomb = await gigabyteBomb();
  add('1 GB data.json, declared (refused)', 'bomb.quorvane', rawZip([{ name: 'data.json', ...bomb, size: GIB }]), 'refuse');
  add('1 GB data.json declaring 1 KB (refused)', 'liar.quorvane', rawZip([{ name: 'data.json', ...bomb, size: 1024 }]), 'refuse');
  const fourResources = {};
  const fourMembers = [];
  for (let i = 0; i < 4; i++) {
    fourResources[`res_${i}`] = { id: `res_${i}`, type: 'video', refs: 1, created: i, mimeType: 'video/mp4' };
    fourMembers.push({ name: `assets/res_${i}`, ...bomb, size: GIB });
  }
  const small = Buffer.from(JSON.stringify({ notes: [], resources: fourResources }));
  add('four 1 GB media members (refused)', 'four.quorvane',
    rawZip([{ name: 'data.json', body: zlib.deflateRawSync(small), size: small.length, crc: zlib.crc32(small) }, ...fourMembers]), 'refuse');
  return files;
}

// ---- measuring ----

// CPU seconds of the main thread (its thread id is the process id) of each page process started
// under `root`.
function mainThreadSeconds(root) {
  const table = new Map();
  for (const pid of descendants(root)) {
    try {
      if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) continue;
      const fields = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      table.set(pid, (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS);
    } catch { /* gone */ }
  }
  return table;
}
const CLOCK_TICKS = 100;

async function openOnce(browser, origin, file) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(`${origin}/canvas/index.html`);
  await page.waitForFunction(() => typeof window.handleFileImport === 'function' && window.LayerPanel
    && document.getElementById('boot-loading-overlay')?.classList.contains('is-hidden') !== false);
  await page.evaluate(() => {
    window.__longest = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.__longest = Math.max(window.__longest, entry.duration);
    }).observe({ type: 'longtask' });
    const input = document.getElementById('file-upload');
    input.dataset.skipDirtyCheck = '1';
    input.addEventListener('change', () => { window.__chosen = performance.now(); }, { capture: true, once: true });
  });
  const cpuBefore = mainThreadSeconds(process.pid);
  await page.setInputFiles('#file-upload', file.path);
  const outcome = await page.waitForFunction((name) => {
    if (window.getLocalProjectSessionMeta().name === name) return 'open';
    return document.getElementById('app-dialog-title')?.textContent === 'Open Failed' ? 'refuse' : false;
  }, file.name.replace(/\.quorvane$/, ''), { timeout: 600000, polling: 'raf' }).then((handle) => handle.jsonValue());
  const result = await page.evaluate(async () => {
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return {
      ms: performance.now() - window.__chosen,
      longest: window.__longest,
      message: document.getElementById('app-dialog-message')?.textContent || '',
    };
  });
  const cpuAfter = mainThreadSeconds(process.pid);
  result.cpu = Math.max(0, ...[...cpuAfter].map(([pid, seconds]) => seconds - (cpuBefore.get(pid) ?? seconds)));
  if (outcome !== file.expect) throw new Error(`${file.label}: expected ${file.expect}, got ${outcome} ${result.message}`);
  if (file.name === 'media.quorvane') {
    result.save = await page.evaluate(async () => {
      const started = performance.now();
      const blob = await window.buildProjectArchive('blob');
      return { ms: performance.now() - started, megabytes: blob.size / (1024 * 1024) };
    });
  }
  await page.close();
  return { outcome, ...result };
}

const folder = mkdtempSync(join(tmpdir(), 'quorvane-open-'));
try {
  const files = await makeFiles(folder);
  const server = await startWebServer();
  const browser = await launchChromium();
  const rows = [];
  for (const file of files) {
    const runs = [];
    for (let run = 0; run < RUNS; run++) runs.push(await openOnce(browser, server.origin, file));
    rows.push({ file, runs });
    const save = runs[0].save ? `; saved again in ${format(summary(runs.map((r) => r.save.ms / 1000)), 2)} s (${runs[0].save.megabytes.toFixed(0)} MB)` : '';
    console.log(`${file.label.padEnd(42)} ${file.megabytes.toFixed(1).padStart(7)} MB file  ${file.expect === 'open' ? 'opened' : 'refused'} in `
      + `${format(summary(runs.map((r) => r.ms / 1000)), 2)} s (main thread ${format(summary(runs.map((r) => r.cpu)), 2)} s CPU), `
      + `longest task ${format(summary(runs.map((r) => r.longest)), 0)} ms${save}`);
    if (file.expect === 'refuse') console.log(`${''.padEnd(44)}"${runs[0].message}"`);
  }
  await browser.close();
  server.stop();
} finally {
  rmSync(folder, { recursive: true, force: true });
}
