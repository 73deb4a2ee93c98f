// Sign-in benchmark: password sign-ins per second through the real client library on loopback,
// against the backend on a throwaway database, with 1, 4 and 8 sign-ins in flight at once (median
// [min-max] over runs, and the median time of one sign-in). Each sign-in verifies an Argon2id
// hash, so this measures mostly that.
// Usage: node bench/backend-auth/run.mjs [runs] [sign-ins per run]   (builds the backend into
// build-bench first)
import { cpus, totalmem, release } from 'node:os';
import { join } from 'node:path';
import { BUILD, build, format, percentile, summary } from '../support.mjs';

const RUNS = Number(process.argv[2] || 3);
const SIGN_INS = Number(process.argv[3] || 200);
const IN_FLIGHT = [1, 4, 8];
const PASSWORD = 'bench password 1';

build(['quorvane-backend']);
process.env.QUORVANE_BACKEND = join(BUILD, 'quorvane-backend');
const { startCluster, startBackend, newClient, signedInClient } = await import('../../tests/support/backend-harness.mjs');

const cluster = startCluster();
const backend = await startBackend(cluster);
const accounts = [];
for (let i = 0; i < 8; i += 1) accounts.push(await signedInClient(backend, PASSWORD));

console.log(`machine: ${cpus()[0].model}, ${cpus().length} threads, ${(totalmem() / 2 ** 30).toFixed(1)} GB, Linux ${release()}`);
console.log(`${SIGN_INS} password sign-ins per run, ${RUNS} runs, backend with its default 4 threads`);
for (const inFlight of IN_FLIGHT) {
  const rates = [];
  const times = [];
  for (let run = 0; run < RUNS; run += 1) {
    let next = 0;
    const worker = async (index) => {
      const client = newClient(backend);
      const { email } = accounts[index];
      while (next < SIGN_INS) {
        next += 1;
        const started = performance.now();
        const { error } = await client.auth.signInWithPassword({ email, password: PASSWORD });
        if (error) throw error;
        times.push(performance.now() - started);
      }
    };
    const started = performance.now();
    await Promise.all(Array.from({ length: inFlight }, (_, index) => worker(index)));
    rates.push(SIGN_INS / ((performance.now() - started) / 1000));
  }
  console.log(`${inFlight} in flight: ${format(summary(rates), 1)} sign-ins/s, one sign-in p50 ${percentile(times, 0.5).toFixed(1)} ms`);
}

await backend.stop();
cluster.stop();
process.exit(0);
