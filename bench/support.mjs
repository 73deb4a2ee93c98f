// Helpers the benchmarks share: building into build-bench, figures as median [min-max], and the
// memory of a process tree read from /proc.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

export const ROOT = resolve(new URL('..', import.meta.url).pathname);
export const BUILD = process.env.QUORVANE_BENCH_BUILD || join(ROOT, 'build-bench');

// Configures build-bench with the benchmark helpers and builds the given targets (all by default).
// Tests are left as the folder has them, so ctest keeps working there.
export function build(targets = []) {
  execFileSync('cmake', ['-S', ROOT, '-B', BUILD, '-G', 'Ninja', '-DQUORVANE_BUILD_BENCH=ON'], { stdio: 'ignore' });
  const targetArgs = targets.flatMap((target) => ['--target', target]);
  execFileSync('cmake', ['--build', BUILD, ...targetArgs], { stdio: 'inherit' });
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

export function percentile(values, fraction) {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(fraction * sorted.length) - 1)];
}

export function summary(values) {
  const finite = values.filter(Number.isFinite);
  if (!finite.length) return { median: NaN, min: NaN, max: NaN };
  return { median: median(finite), min: Math.min(...finite), max: Math.max(...finite) };
}

export function format({ median: m, min, max }, digits) {
  if (!Number.isFinite(m)) return 'n/a';
  return `${m.toFixed(digits)} [${min.toFixed(digits)}-${max.toFixed(digits)}]`;
}

function processTable() {
  const table = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      table.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  return table;
}

export function descendants(root) {
  const parentOf = processTable();
  const tree = [root];
  for (let i = 0; i < tree.length; i++) {
    for (const [pid, parent] of parentOf) if (parent === tree[i]) tree.push(pid);
  }
  return tree;
}

export function rssBytes(pid) {
  try {
    const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return rss ? Number(rss[1]) * 1024 : 0;
  } catch {
    return 0;
  }
}

export function treeRssBytes(root) {
  return descendants(root).reduce((total, pid) => total + rssBytes(pid), 0);
}

// The largest web-page (renderer) process under a process: the page in use when one is open.
// Renderers forked from a zygote keep the zygote's command line unless the browser renames them
// (Qt WebEngine does not), so a zygote's child counts as a renderer too.
export function largestRendererRssBytes(root) {
  const parentOf = processTable();
  const commandLineOf = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    } catch {
      return '';
    }
  };
  let largest = 0;
  for (const pid of descendants(root)) {
    const commandLine = commandLineOf(pid);
    const forkedFromZygote = commandLine.includes('--type=zygote') && commandLineOf(parentOf.get(pid)).includes('--type=zygote');
    if (commandLine.includes('--type=renderer') || forkedFromZygote) largest = Math.max(largest, rssBytes(pid));
  }
  return largest;
}
