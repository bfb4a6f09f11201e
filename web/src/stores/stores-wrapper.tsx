// For tests: a render wrapper that hands the screen under test its own stores.
import type { ComponentProps, ReactNode } from 'react';
import { AppStoresProvider } from './app-stores';

type Stores = Omit<ComponentProps<typeof AppStoresProvider>, 'children'>;

export function storesWrapper(stores: Stores) {
  return function StoresWrapper({ children }: { children: ReactNode }) {
    return <AppStoresProvider {...stores}>{children}</AppStoresProvider>;
  };
}
