// Realtime broadcast benchmark: one member of a project sends item updates on the project's
// channel while 50 other members listen, all real client-library clients on loopback against the
// backend on a throwaway database; the delivery time of every message at every listener, as p50
// and p95 per run (median [min-max] over runs). Sends are spaced as the page spaces them at most.
// Usage: node bench/backend-realtime/run.mjs [runs] [listeners]   (builds the backend into
// build-bench first)
import { cpus, totalmem, release } from 'node:os';
import { join } from 'node:path';
import { BUILD, build, percentile, summary } from '../support.mjs';

const RUNS = Number(process.argv[2] || 3);
const LISTENERS = Number(process.argv[3] || 50);
const MESSAGES = 100;
const SPACING_MS = 20;

build(['quorvane-backend']);
process.env.QUORVANE_BACKEND = join(BUILD, 'quorvane-backend');
const { startCluster, startBackend, signedInClient } = await import('../../tests/support/backend-harness.mjs');
const { makeProject, joinChannel, waitFor } = await import('../../tests/support/channel-probe.mjs');

const cluster = startCluster();
const backend = await startBackend(cluster);
const sender = await signedInClient(backend);
const listeners = [];
for (let i = 0; i < LISTENERS; i += 1) listeners.push(await signedInClient(backend));
const projectId = makeProject(cluster, sender.user.id, Object.fromEntries(listeners.map((l) => [l.user.id, 'editor'])));
const topic = `project:${projectId}`;

const delays = [];
const probes = [];
for (const listener of listeners) {
  const probe = await joinChannel(listener.client, topic, { presence: false });
  probe.channel.on('broadcast', { event: 'item-update' }, ({ payload }) => {
    delays.push(performance.now() - payload.sentAt);
  });
  probes.push(probe);
}
const { channel } = await joinChannel(sender.client, topic, { presence: false });

const p50s = [];
const p95s = [];
for (let run = 0; run < RUNS; run += 1) {
  delays.length = 0;
  for (let i = 0; i < MESSAGES; i += 1) {
    await channel.send({ type: 'broadcast', event: 'item-update', payload: { itemId: `n${i}`, type: 'note', changes: { x: i, y: i }, sentAt: performance.now() } });
    await new Promise((resolve) => setTimeout(resolve, SPACING_MS));
  }
  await waitFor(() => delays.length === MESSAGES * LISTENERS, 'every delivery', 30000);
  p50s.push(percentile(delays, 0.5));
  p95s.push(percentile(delays, 0.95));
}

const show = (values) => {
  const { median, min, max } = summary(values);
  return `${median.toFixed(2)} ms [${min.toFixed(2)}-${max.toFixed(2)}]`;
};
console.log(`machine: ${cpus()[0].model}, ${cpus().length} threads, ${(totalmem() / 2 ** 30).toFixed(1)} GB, Linux ${release()}`);
console.log(`broadcast to ${LISTENERS} listeners, ${MESSAGES} messages every ${SPACING_MS} ms, ${RUNS} runs`);
console.log(`delivery p50: ${show(p50s)}`);
console.log(`delivery p95: ${show(p95s)}`);

for (const client of [sender.client, ...listeners.map((l) => l.client)]) {
  await client.removeAllChannels();
  client.realtime.disconnect();
}
await backend.stop();
cluster.stop();
process.exit(0);
