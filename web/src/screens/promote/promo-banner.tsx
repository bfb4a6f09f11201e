import { useState } from 'react';
import { ArrowRightIcon, StarIcon } from '../../ui/icons';
import { useInstalls, useSession, useSessionStore, useShowcaseStore } from '../../stores/app-stores';
import { primaryButton } from '../../ui/button-styles';
import { promoteBlockReason } from './promote-showcase';
import { PromoteModal } from './promote-modal';

export function PromoBanner() {
  const { demo } = useSession();
  const { installed } = useInstalls();
  const { client } = useSessionStore();
  const showcase = useShowcaseStore();
  const [open, setOpen] = useState(false);
  const blockReason = promoteBlockReason(demo, installed.has('quarn'));

  return (
    <section
      data-testid="promo-banner"
      aria-label="Promote to Showcase"
      className="flex items-center gap-4 rounded-panel border border-edge bg-panel p-5"
    >
      <div className="flex h-11 w-11 shrink-0 items-center justify-center rounded-control bg-ember-500/15">
        <StarIcon className="h-6 w-6 text-ember-400" />
      </div>
      <div className="min-w-0 flex-1">
        <h2 className="text-base font-semibold text-fog-50">Have something awesome to share?</h2>
        <p data-testid="promo-banner-copy" className={`text-sm ${blockReason ? 'text-fog-500' : 'text-fog-400'}`}>
          {blockReason ?? 'Get your work in front of thousands of creators.'}
        </p>
      </div>
      <button
        type="button"
        data-testid="promote-open"
        disabled={blockReason !== null}
        onClick={() => setOpen(true)}
        className={`${primaryButton} shrink-0 disabled:cursor-not-allowed disabled:opacity-40 disabled:hover:bg-ember-500`}
      >
        Promote to Showcase
        <ArrowRightIcon className="h-4 w-4" />
      </button>
      {open && <PromoteModal onClose={() => setOpen(false)} client={client} onDone={() => void showcase.reload()} />}
    </section>
  );
}
