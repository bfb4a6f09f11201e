// For tests: a render wrapper that hands the screen under test its own stores.
import type { ComponentProps, ReactNode } from 'react';
import { SessionProvider } from './app-stores';

type Stores = Omit<ComponentProps<typeof SessionProvider>, 'children'>;

export function storesWrapper(stores: Stores) {
  return function StoresWrapper({ children }: { children: ReactNode }) {
    return <SessionProvider {...stores}>{children}</SessionProvider>;
  };
}
