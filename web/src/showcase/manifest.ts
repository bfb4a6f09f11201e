import { joinUrl } from './format';

export interface ShowcaseManifestEntry {
  submissionId: string;
  rank: number;
  title: string;
  author: string;
  thumbnailKey: string;
  glbKey: string;
  qrnKey: string;
  publishedAt: string;
  glbSizeBytes: number;
  qrnSizeBytes: number;
  [extra: string]: unknown;
}

export interface ShowcaseManifest {
  version: 1;
  generatedAt: string;
  week: { weekStart: string; publishedAt: string };
  baseUrl: string;
  entries: ShowcaseManifestEntry[];
  [extra: string]: unknown;
}

export interface ShowcaseEntry {
  submissionId: string;
  rank: number;
  title: string;
  author: string;
  thumbnailUrl: string;
  glbUrl: string;
  qrnUrl: string;
  glbSizeBytes: number;
  qrnSizeBytes: number;
}

export interface ShowcaseWeek {
  weekStart: string;
  publishedAt: string;
  entries: ShowcaseEntry[];
}

export interface TopModel {
  id: string;
  rank: number;
  name: string;
  author: string;
  thumbnail: string;
}

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === 'object' && value !== null;
}

function textOrEmpty(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

// A whole-text number counts ('123'); anything that is not a number, and 0, gives 0.
function sizeOf(value: unknown): number {
  let n: number;
  if (typeof value === 'number') n = value;
  else if (typeof value === 'string' && value.trim() !== '') n = Number(value);
  else n = Number.NaN;
  return Number.isNaN(n) || n === 0 ? 0 : n;
}

export function isManifestEntry(value: unknown): boolean {
  if (!isObject(value)) return false;
  const texts = ['submissionId', 'title', 'author', 'thumbnailKey', 'glbKey', 'qrnKey'];
  if (!texts.every((key) => typeof value[key] === 'string')) return false;
  return typeof value.rank === 'number' && Number.isFinite(value.rank);
}

export function parseShowcaseManifest(value: unknown): ShowcaseManifest | null {
  if (!isObject(value)) return null;
  if (value.version !== 1) return null;
  if (typeof value.baseUrl !== 'string' || value.baseUrl === '') return null;
  const week = value.week;
  if (!isObject(week) || typeof week.weekStart !== 'string') return null;
  if (!Array.isArray(value.entries)) return null;

  const entries: ShowcaseManifestEntry[] = [];
  for (const raw of value.entries as unknown[]) {
    if (!isManifestEntry(raw)) continue;
    const entry = raw as Json;
    entries.push({
      ...entry,
      submissionId: entry.submissionId as string,
      rank: entry.rank as number,
      title: entry.title as string,
      author: entry.author as string,
      thumbnailKey: entry.thumbnailKey as string,
      glbKey: entry.glbKey as string,
      qrnKey: entry.qrnKey as string,
      publishedAt: textOrEmpty(entry.publishedAt),
      glbSizeBytes: sizeOf(entry.glbSizeBytes),
      qrnSizeBytes: sizeOf(entry.qrnSizeBytes),
    });
  }

  return {
    ...value,
    version: 1,
    generatedAt: textOrEmpty(value.generatedAt),
    week: { ...week, weekStart: week.weekStart, publishedAt: textOrEmpty(week.publishedAt) },
    baseUrl: value.baseUrl,
    entries,
  };
}

export function toShowcaseWeek(manifest: ShowcaseManifest): ShowcaseWeek {
  // Array.prototype.sort is stable, so entries of equal rank keep manifest order.
  const sorted = [...manifest.entries].sort((a, b) => a.rank - b.rank);
  return {
    weekStart: manifest.week.weekStart,
    publishedAt: manifest.week.publishedAt,
    entries: sorted.map((entry) => ({
      submissionId: entry.submissionId,
      rank: entry.rank,
      title: entry.title,
      author: entry.author,
      thumbnailUrl: joinUrl(manifest.baseUrl, entry.thumbnailKey),
      glbUrl: joinUrl(manifest.baseUrl, entry.glbKey),
      qrnUrl: joinUrl(manifest.baseUrl, entry.qrnKey),
      glbSizeBytes: entry.glbSizeBytes,
      qrnSizeBytes: entry.qrnSizeBytes,
    })),
  };
}

export function toTopModels(entries: readonly ShowcaseEntry[]): TopModel[] {
  return entries.map((entry) => ({
    id: entry.submissionId,
    rank: entry.rank,
    name: entry.title,
    author: entry.author,
    thumbnail: entry.thumbnailUrl,
  }));
}
