// The start-up timeline: one start of a program under the screen watcher, with the program's
// own trace points (the launcher's BRASSMOOR_STARTUP_TRACE build, the bare window's --trace 1)
// and what the watcher saw (screen changes, WebKit's processes), all as ms from exec; and the
// medians of many such starts side by side. Used by ipc-bench.mjs's start-up part.
import { spawnSync } from 'node:child_process';

/** Starts `program` under the watcher; answers {points: Map name -> ms from exec, changes}. */
export function tracedStart(watch, program, args, settleMs = '1500') {
  const run = spawnSync(watch, ['--settle-ms', String(settleMs), '--events', '1', '--', program, ...args], {
    encoding: 'utf8',
    timeout: 60_000,
  });
  if (run.status !== 0) throw new Error(`the screen watcher failed: ${run.stderr}`);
  const exec = /exec_monotonic_ms=([\d.]+)/.exec(run.stdout);
  const done = /shown_ms=([\d.]+) complete_ms=([\d.]+) mapped_ms=(-?[\d.]+)/.exec(run.stdout);
  if (!exec || !done) throw new Error(`no timing from the screen watcher: ${run.stdout}`);
  const start = Number(exec[1]);
  const points = new Map();
  const mark = (name, ms) => {
    // Content tags left out, so that builds of other contents line up.
    const key = name.replace(/-[A-Za-z0-9_-]{8}\.(js|css)$/, '.$1');
    if (!points.has(key)) points.set(key, ms); // the first of each
  };
  const changes = [];
  for (const line of run.stdout.split('\n')) {
    const change = /^change ([\d.]+) (\d+)$/.exec(line);
    if (change) changes.push({ ms: Number(change[1]), pixels: Number(change[2]) });
    const proc = /^process ([\d.]+) (.+)$/.exec(line);
    if (proc && proc[2].startsWith('WebKit')) mark(`${proc[2]} running (seen)`, Number(proc[1]));
  }
  for (const line of run.stderr.split('\n')) {
    const point = /^trace ([\d.]+) (.+)$/.exec(line);
    if (point) mark(point[2], Number(point[1]) - start);
  }
  if (Number(done[3]) >= 0) mark('window mapped (seen)', Number(done[3]));
  mark('screen first changed (seen)', Number(done[1]));
  mark('screen complete (seen)', Number(done[2]));
  return { points, changes };
}

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/**
 * One line per point: its median (min-max) over the starts of each side, ordered by the
 * first side's medians. `sides` is [{label, starts}], each start as tracedStart answers.
 */
export function timelineTable(sides) {
  const names = new Set();
  for (const side of sides) for (const start of side.starts) for (const name of start.points.keys()) names.add(name);
  const figure = (side, name) => {
    const values = side.starts.map((start) => start.points.get(name)).filter((value) => value !== undefined);
    return values.length === 0 ? null : { median: median(values), min: Math.min(...values), max: Math.max(...values) };
  };
  const rows = [...names].map((name) => ({ name, figures: sides.map((side) => figure(side, name)) }));
  const key = (row) => row.figures.find((f) => f !== null).median;
  rows.sort((a, b) => (a.figures[0]?.median ?? key(a)) - (b.figures[0]?.median ?? key(b)));
  const cell = (f) => (f === null ? '—'.padStart(24) : `${f.median.toFixed(1)} (${f.min.toFixed(0)}–${f.max.toFixed(0)})`.padStart(24));
  const lines = [`${'ms from exec, median (min–max)'.padEnd(46)}${sides.map((s) => s.label.padStart(24)).join('')}`];
  for (const row of rows) lines.push(`${row.name.padEnd(46)}${row.figures.map(cell).join('')}`);
  return lines;
}

/**
 * Where the time from the window's map to the complete screen goes, for one side: its points
 * in the order of their medians, and for each step from one to the next the median over the
 * starts of that step's length, with its share of the median map -> complete. Steps of work
 * that runs side by side (the keyring's answer beside the page's frames) show as the gaps
 * between their points.
 */
export function stepTable(side, from = 'window mapped (seen)', to = 'screen complete (seen)') {
  const medianOf = (name) => {
    const values = side.starts.map((start) => start.points.get(name)).filter((value) => value !== undefined);
    return values.length === 0 ? null : median(values);
  };
  const names = new Set();
  for (const start of side.starts) for (const name of start.points.keys()) names.add(name);
  const start = medianOf(from);
  const end = medianOf(to);
  if (start === null || end === null) return [`${side.label}: no ${from} or ${to}`];
  const chain = [...names]
    .map((name) => ({ name, at: medianOf(name) }))
    .filter((point) => point.at !== null && point.at >= start && point.at <= end && point.name !== from && point.name !== to)
    .sort((a, b) => a.at - b.at);
  chain.unshift({ name: from, at: start });
  chain.push({ name: to, at: end });
  const total = median(side.starts.map((s) => s.points.get(to) - s.points.get(from)).filter(Number.isFinite));
  const lines = [`${side.label}: ${from} -> ${to}, median ${total.toFixed(1)} ms`];
  for (let i = 1; i < chain.length; i += 1) {
    const [a, b] = [chain[i - 1].name, chain[i].name];
    const lengths = side.starts
      .map((s) => s.points.get(b) - s.points.get(a))
      .filter(Number.isFinite);
    const length = lengths.length === 0 ? 0 : median(lengths);
    const share = total > 0 ? (100 * length) / total : 0;
    lines.push(`  ${length.toFixed(1).padStart(7)} ms ${share.toFixed(0).padStart(4)} %  ${a} -> ${b}`);
  }
  return lines;
}

/** The screen changes of one start, as "ms:pixels" pairs, for reading beside the table. */
export function changeList(start) {
  return start.changes.map((c) => `${c.ms.toFixed(0)}:${c.pixels}`).join(' ');
}
