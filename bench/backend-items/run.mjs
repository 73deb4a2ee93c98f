// Item write benchmark: 10 editors of one live project write its item rows at once, as the page
// does, all real client-library clients on loopback against the backend on a throwaway database.
// Figures per run (median [min-max] over runs): single upserts per second (each client writes its
// own notes, and every fifth write lands on a note all clients share), and items per second written
// by bulk saves of 150 drawings.
// Usage: node bench/backend-items/run.mjs [runs] [clients] [seconds]   (builds the backend into
// build-bench first)
import { cpus, totalmem, release } from 'node:os';
import { join } from 'node:path';
import { BUILD, build, format, summary } from '../support.mjs';

const RUNS = Number(process.argv[2] || 3);
const CLIENTS = Number(process.argv[3] || 10);
const SECONDS = Number(process.argv[4] || 5);
const BATCH = 150;

build(['quorvane-backend']);
process.env.QUORVANE_BACKEND = join(BUILD, 'quorvane-backend');
const { startCluster, startBackend, signedInClient } = await import('../../tests/support/backend-harness.mjs');
const { makeProject } = await import('../../tests/support/channel-probe.mjs');

const cluster = startCluster();
const backend = await startBackend(cluster);
const owner = await signedInClient(backend);
const editors = [];
for (let i = 0; i < CLIENTS; i += 1) editors.push(await signedInClient(backend));
const projectId = makeProject(cluster, owner.user.id, Object.fromEntries(editors.map((e) => [e.user.id, 'editor'])));

const note = (n) => ({ id: `note-${n}`, type: 'default', x: n * 10, y: n * 7, w: 220, h: 160, content: `<p>note ${n}</p>`, z: n });
const path = (n) => ({ id: `path-${n}`, d: `M${n} ${n} L${n + 40} ${n + 25} L${n + 80} ${n}`, color: '#1f2937', width: 3, layer: 'layer-1' });

// Each client writes back to back until the time is up; answers the writes (or items) per second.
async function measure(write) {
  let count = 0;
  let failures = 0;
  const until = performance.now() + SECONDS * 1000;
  const started = performance.now();
  await Promise.all(editors.map(async (editor, client) => {
    for (let n = 0; performance.now() < until; n += 1) {
      const { error, items } = await write(editor.client, client, n);
      if (error) failures += 1;
      else count += items;
    }
  }));
  if (failures) throw new Error(`${failures} writes failed`);
  return count / ((performance.now() - started) / 1000);
}

const single = (client, who, n) => {
  const itemId = n % 5 === 4 ? 'note-shared' : `note-${who}-${n % 500}`;
  return client.rpc('upsert_project_item', { p_project_id: projectId, p_item_id: itemId, p_type: 'note', p_data: note(n), p_z_index: n })
    .then(({ error }) => ({ error, items: 1 }));
};
const bulk = (client, who, n) => {
  const items = Array.from({ length: BATCH }, (_, i) => ({ item_id: `path-${who}-${(n * BATCH + i) % 3000}`, type: 'path', data: path(i), z_index: i }));
  return client.rpc('batch_upsert_items', { p_project_id: projectId, p_items: items }).then(({ error }) => ({ error, items: BATCH }));
};

const singles = [];
const bulks = [];
for (let run = 0; run < RUNS; run += 1) {
  singles.push(await measure(single));
  bulks.push(await measure(bulk));
}

console.log(`machine: ${cpus()[0].model}, ${cpus().length} threads, ${(totalmem() / 2 ** 30).toFixed(1)} GB, Linux ${release()}`);
console.log(`${CLIENTS} clients writing for ${SECONDS} s, ${RUNS} runs`);
console.log(`single upserts per second: ${format(summary(singles), 0)}`);
console.log(`items per second in bulk saves of ${BATCH}: ${format(summary(bulks), 0)}`);
console.log(`rows stored: ${cluster.sql(`select count(*) from public.project_items where project_id = '${projectId}'`)}`);

await backend.stop();
cluster.stop();
process.exit(0);
