import type { InstallProgress, InstalledTool, Platform } from '../platform/platform';
import { requireWebUrl } from '../api/web-url';
import { failureMessage } from './failure-message';
import { createStore } from './create-store';
import { launchTool } from './launch-tool';

export type InstallJob =
  | { status: 'installing'; progress: InstallProgress | null }
  | { status: 'error'; message: string };

export interface InstallsState {
  installed: ReadonlyMap<string, InstalledTool>;
  jobs: ReadonlyMap<string, InstallJob>;
}

export interface DownloadPlan {
  version: string;
  url: string;
  sha256: string;
}

export interface InstallsStoreOptions {
  platform: Pick<Platform, 'installTool' | 'listInstalledTools' | 'launchTool'>;
  planDownload: (slug: string) => Promise<DownloadPlan>;
}

function withEntry<V>(map: ReadonlyMap<string, V>, key: string, value: V): Map<string, V> {
  const next = new Map(map);
  next.set(key, value);
  return next;
}

function withoutEntry<V>(map: ReadonlyMap<string, V>, key: string): ReadonlyMap<string, V> {
  if (!map.has(key)) return map;
  const next = new Map(map);
  next.delete(key);
  return next;
}

export class InstallsStore {
  readonly #store = createStore<InstallsState>({ installed: new Map(), jobs: new Map() });
  readonly #options: InstallsStoreOptions;

  constructor(options: InstallsStoreOptions) {
    this.#options = options;
  }

  readonly subscribe = this.#store.subscribe;
  readonly getState = this.#store.getState;

  #setJob(slug: string, job: InstallJob | null): void {
    const jobs = job ? withEntry(this.getState().jobs, slug, job) : withoutEntry(this.getState().jobs, slug);
    this.#store.setState({ ...this.getState(), jobs });
  }

  readonly refresh = async (): Promise<void> => {
    let tools: InstalledTool[];
    try {
      tools = await this.#options.platform.listInstalledTools();
    } catch (failure) {
      console.warn('[installs] could not list installed tools', failure);
      return;
    }
    this.#store.setState({ ...this.getState(), installed: new Map(tools.map((tool) => [tool.slug, tool])) });
  };

  readonly install = async (slug: string): Promise<void> => {
    if (this.getState().jobs.get(slug)?.status === 'installing') return;
    this.#setJob(slug, { status: 'installing', progress: null });
    try {
      const plan = await this.#options.planDownload(slug);
      requireWebUrl(plan.url, 'The download address the hub sent');
      const record = await this.#options.platform.installTool(
        { slug, version: plan.version, url: plan.url, sha256: plan.sha256 },
        (progress) => this.#setJob(slug, { status: 'installing', progress }),
      );
      this.#store.setState({
        installed: withEntry(this.getState().installed, slug, record),
        jobs: withoutEntry(this.getState().jobs, slug),
      });
    } catch (failure) {
      this.#setJob(slug, { status: 'error', message: failureMessage(failure) });
    }
  };

  readonly launch = async (slug: string): Promise<void> => {
    const failed = await launchTool(this.#options.platform, slug);
    this.#setJob(slug, failed === null ? null : { status: 'error', message: failed });
  };
}
