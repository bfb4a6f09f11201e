// The listener plumbing under every store: immutable state, a setter that
// notifies, and a hook. Each store keeps the setter to itself and hands out
// only the readable half.
import { useSyncExternalStore } from 'react';

export interface ReadableStore<S> {
  readonly getState: () => S;
  readonly subscribe: (listener: () => void) => () => void;
}

export interface Store<S> extends ReadableStore<S> {
  readonly setState: (next: S) => void;
}

export function createStore<S>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    getState: () => state,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    setState: (next) => {
      state = next;
      // A copy: a listener may unsubscribe while the others are told.
      for (const listener of [...listeners]) listener();
    },
  };
}

export function useStore<S>(store: ReadableStore<S>): S {
  return useSyncExternalStore(store.subscribe, store.getState);
}
