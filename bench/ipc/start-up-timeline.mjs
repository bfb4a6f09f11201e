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
    if (!points.has(name)) points.set(name, ms); // the first of each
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

/** The screen changes of one start, as "ms:pixels" pairs, for reading beside the table. */
export function changeList(start) {
  return start.changes.map((c) => `${c.ms.toFixed(0)}:${c.pixels}`).join(' ');
}
