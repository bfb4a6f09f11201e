import type { InstallProgress, InstalledTool, Platform } from '../platform/platform';
import { failureMessage } from './failure-message';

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

type Listener = () => void;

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
  private state: InstallsState = { installed: new Map(), jobs: new Map() };
  private readonly listeners = new Set<Listener>();

  constructor(private readonly options: InstallsStoreOptions) {}

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getState = (): InstallsState => this.state;

  private set(next: InstallsState): void {
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  private setJob(slug: string, job: InstallJob | null): void {
    const jobs = job ? withEntry(this.state.jobs, slug, job) : withoutEntry(this.state.jobs, slug);
    this.set({ ...this.state, jobs });
  }

  refresh = async (): Promise<void> => {
    let tools: InstalledTool[];
    try {
      tools = await this.options.platform.listInstalledTools();
    } catch (failure) {
      console.warn('[installs] could not list installed tools', failure);
      return;
    }
    this.set({ ...this.state, installed: new Map(tools.map((tool) => [tool.slug, tool])) });
  };

  install = async (slug: string): Promise<void> => {
    if (this.state.jobs.get(slug)?.status === 'installing') return;
    this.setJob(slug, { status: 'installing', progress: null });
    try {
      const plan = await this.options.planDownload(slug);
      const record = await this.options.platform.installTool(
        { slug, version: plan.version, url: plan.url, sha256: plan.sha256 },
        (progress) => this.setJob(slug, { status: 'installing', progress }),
      );
      this.set({
        installed: withEntry(this.state.installed, slug, record),
        jobs: withoutEntry(this.state.jobs, slug),
      });
    } catch (failure) {
      this.setJob(slug, { status: 'error', message: failureMessage(failure) });
    }
  };

  launch = async (slug: string): Promise<void> => {
    try {
      await this.options.platform.launchTool(slug);
      this.setJob(slug, null);
    } catch (failure) {
      this.setJob(slug, { status: 'error', message: failureMessage(failure) });
    }
  };
}
