import { useEffect, useState } from 'react';
import type { ShowcaseSubmission } from '../../api/hub-types';
import { showcaseErrorMessage } from '../../api/error-messages';
import { LiveRegion } from '../../ui/live-region';
import { formatDate } from '../../showcase/format';
import { HubText } from '../../ui/hub-text';
import { WindowedGrid, windowingThreshold } from '../../ui/windowed-list';

export interface SubmissionSource {
  listShowcaseSubmissions(): Promise<{ submissions: ShowcaseSubmission[] }>;
}

const statusChips: Record<string, { label: string; tone: string }> = {
  PENDING: { label: 'In review', tone: 'bg-panel-2 text-fog-300' },
  APPROVED: { label: 'Approved', tone: 'bg-ember-500/15 text-ember-400' },
  REJECTED: { label: 'Not accepted', tone: 'bg-alert-400/15 text-alert-400' },
};

function SubmissionStatusChip({ id, status }: { id: string; status: string }) {
  // A status the hub adds later is shown as it is sent, in the neutral tone.
  const chip = statusChips[status] ?? { label: status, tone: 'bg-panel-2 text-fog-300' };
  return (
    <span
      data-testid={`submission-status-${id}`}
      className={`min-w-0 max-w-full rounded-chip px-2 py-0.5 text-sm font-medium wrap-anywhere ${chip.tone}`}
    >
      <HubText text={chip.label} />
    </span>
  );
}

type ListState =
  | { status: 'loading' }
  | { status: 'ready'; submissions: ShowcaseSubmission[] }
  | { status: 'error'; message: string };

export function MySubmissions({ source }: { source: SubmissionSource }) {
  const [list, setList] = useState<ListState>({ status: 'loading' });

  useEffect(() => {
    let current = true;
    source.listShowcaseSubmissions().then(
      (answer) => current && setList({ status: 'ready', submissions: answer.submissions }),
      (failure: unknown) => current && setList({ status: 'error', message: showcaseErrorMessage(failure) }),
    );
    return () => {
      current = false;
    };
  }, [source]);

  // The region stays mounted while the list loads, so a failure is read out when it arrives.
  return (
    <>
      <SubmissionList list={list} />
      <LiveRegion text={list.status === 'error' ? list.message : ''} />
    </>
  );
}

function SubmissionList({ list }: { list: ListState }) {
  if (list.status === 'loading') return <p className="text-sm text-fog-400">Loading your submissions...</p>;
  if (list.status === 'error') {
    return (
      <p data-testid="my-submissions-error" className="text-sm text-alert-400">
        {list.message}
      </p>
    );
  }
  if (list.submissions.length === 0) {
    return (
      <p data-testid="my-submissions-empty" className="text-sm text-fog-400">
        You have not promoted anything yet.
      </p>
    );
  }
  const submissions = list.submissions;
  if (submissions.length > windowingThreshold) {
    return (
      <WindowedGrid
        items={submissions}
        itemKey={(submission) => submission.id}
        renderItem={(submission) => <SubmissionRow submission={submission} as="div" />}
        minColumnWidth={0}
        gap={12}
        estimateRowHeight={70}
        testId="my-submissions"
        label="My submissions"
      />
    );
  }
  return (
    <ul data-testid="my-submissions" className="flex flex-col gap-3">
      {submissions.map((submission) => (
        <SubmissionRow key={submission.id} submission={submission} as="li" />
      ))}
    </ul>
  );
}

function SubmissionRow({ submission, as: Row }: { submission: ShowcaseSubmission; as: 'li' | 'div' }) {
  return (
    <Row
      data-testid={`submission-${submission.id}`}
      className="flex flex-wrap items-center gap-x-4 gap-y-1 rounded-panel border border-edge bg-panel px-4 py-3"
    >
      <div className="min-w-0 flex-1">
        <p title={submission.title} className="truncate text-sm font-medium text-fog-50">
          <HubText text={submission.title} />
        </p>
        <p className="text-xs text-fog-400 wrap-anywhere">
          Submitted <HubText text={formatDate(submission.createdAt)} />
        </p>
      </div>
      <SubmissionStatusChip id={submission.id} status={submission.status} />
      {submission.reviewNote ? (
        <p className="w-full text-sm text-fog-400 wrap-anywhere">
          <HubText text={submission.reviewNote} />
        </p>
      ) : null}
    </Row>
  );
}
