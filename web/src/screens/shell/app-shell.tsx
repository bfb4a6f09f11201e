import { useEffect, useState } from 'react';
import { useInstallsStore, usePlatform, useToolUpdates } from '../../stores/app-stores';
import { HomePage } from '../home/home-page';
import { ShowcasePage } from '../showcase/showcase-page';
import { InstallAnnouncer } from '../tools/install-announcer';
import { UpdatesPage } from '../tools/updates-page';
import { navLabel, type PageId } from './nav-items';
import { PlaceholderPage } from './placeholder-page';
import { SettingsPage } from './settings-page';
import { Sidebar } from './sidebar';
import { TopBar } from './top-bar';
import { ScreenBoundary } from '../../ui/screen-boundary';

export interface AppShellProps {
  offline: boolean;
  onSignOut?: () => void;
}

export function AppShell({ offline, onSignOut }: AppShellProps) {
  const [page, setPage] = useState<PageId>('home');
  const [version, setVersion] = useState<string | undefined>(undefined);
  const updates = useToolUpdates();
  const installs = useInstallsStore();
  const platform = usePlatform();

  useEffect(() => {
    let current = true;
    platform.getAppVersion().then(
      (answer) => {
        if (current) setVersion(answer);
      },
      () => {
        // Without a version the footer simply leaves it out.
      },
    );
    installs.refresh().catch(() => {
      // Without a list the tools show as not installed.
    });
    return () => {
      current = false;
    };
  }, [installs, platform]);

  return (
    <div data-testid="app-shell" className="flex h-screen bg-ink text-fog-200">
      <Sidebar active={page} onNavigate={setPage} version={version} updatesBadgeCount={updates.length} />
      <div className="flex min-w-0 flex-1 flex-col">
        <TopBar offline={offline} onSignOut={onSignOut} />
        <main key={page} data-testid={`content-${page}`} className="min-h-0 flex-1 overflow-y-auto">
          <ScreenBoundary onBack={page === 'home' ? undefined : () => setPage('home')}>
            <PageContent page={page} onViewShowcase={() => setPage('showcase')} />
          </ScreenBoundary>
        </main>
        <InstallAnnouncer />
      </div>
    </div>
  );
}

function PageContent({ page, onViewShowcase }: { page: PageId; onViewShowcase: () => void }) {
  switch (page) {
    case 'home':
      return <HomePage onViewShowcase={onViewShowcase} />;
    case 'showcase':
      return <ShowcasePage />;
    case 'updates':
      return <UpdatesPage />;
    case 'settings':
      return <SettingsPage />;
    default:
      return <PlaceholderPage title={navLabel(page)} />;
  }
}
