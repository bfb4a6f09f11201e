// The data source the screens below a provider read from; the sample data
// when no provider is there.
import { createContext, useContext } from 'react';
import type { DataSource } from './data-types';
import { demoDataSource } from './demo-data-source';

export const DataSourceContext = createContext<DataSource>(demoDataSource);

export function useDataSource(): DataSource {
  return useContext(DataSourceContext);
}
