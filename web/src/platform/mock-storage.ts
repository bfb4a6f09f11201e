// Browser-side persistence for the mock platform: local storage when the
// browser allows it, with an in-memory copy that keeps working when it does not.

export const MOCK_KEY_PREFIX = 'bm-hub';

const memory = new Map<string, string>();

function localStore(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export const mockStorage = {
  read(key: string): string | null {
    try {
      const stored = localStore()?.getItem(key);
      if (stored != null) return stored;
    } catch {
      // Local storage refused the read; the in-memory copy answers alone.
    }
    return memory.get(key) ?? null;
  },
  write(key: string, value: string): void {
    memory.set(key, value);
    try {
      localStore()?.setItem(key, value);
    } catch {
      // Disabled or full: the in-memory copy still holds the value.
    }
  },
  delete(key: string): void {
    memory.delete(key);
    try {
      localStore()?.removeItem(key);
    } catch {
      // Nothing to do: the in-memory copy is already gone.
    }
  },
};

export type MockStoreKind = 'secret' | 'cache';

export function mockStoreKey(kind: MockStoreKind, key: string): string {
  return `${MOCK_KEY_PREFIX}:${kind}:${key}`;
}

export const mockRecordKeys = {
  installs: `${MOCK_KEY_PREFIX}:installs`,
  launches: `${MOCK_KEY_PREFIX}:launches`,
  openedUrls: `${MOCK_KEY_PREFIX}:opened-urls`,
  showcase: `${MOCK_KEY_PREFIX}:showcase`,
} as const;

/** A stored JSON record; missing, empty or unparsable text reads as the default. */
export function readMockRecord<T>(key: string, fallback: () => T, accept: (value: unknown) => boolean): T {
  const text = mockStorage.read(key);
  if (!text) return fallback();
  try {
    const value: unknown = JSON.parse(text);
    return accept(value) ? (value as T) : fallback();
  } catch {
    return fallback();
  }
}

export function writeMockRecord(key: string, value: unknown): void {
  mockStorage.write(key, JSON.stringify(value));
}

export const isPlainObject = (value: unknown): boolean =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
