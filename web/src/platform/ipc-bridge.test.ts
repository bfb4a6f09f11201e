// The desktop shell's bridge script itself (src/shell/ipc_bridge.js, embedded into the shell at
// build time), run against a stand-in for WebKit's script message handler. The shell's side is
// played by hand: it reads the posted call texts and answers through the bridge's receive entry
// with the same message shapes the shell writes.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { BrassmoorIpc, IpcChannel } from './ipc';

const repository = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const bridgeSource = readFileSync(join(repository, 'src', 'shell', 'ipc_bridge.js'), 'utf8');

interface PostedCall {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

type ShellMessage =
  | { kind: 'reply'; id: number; ok: true; value: unknown }
  | { kind: 'reply'; id: number; ok: false; error: string }
  | { kind: 'channel'; channel: number; seq: number; message?: unknown; end?: true };

interface FakeWindow {
  webkit?: { messageHandlers: { brassmoorIpc?: { postMessage(body: string): void } } };
  __BRASSMOOR_IPC__?: BrassmoorIpc;
  __BRASSMOOR_IPC_RECEIVE__?: (message: ShellMessage) => void;
}

/** One page: a fresh window with the handler, into which the shell injects the bridge script. */
function loadPage({ handler = true, post }: { handler?: boolean; post?: (body: string) => void } = {}) {
  const posted: PostedCall[] = [];
  const reported: unknown[] = [];
  const window: FakeWindow = {};
  if (handler) {
    window.webkit = {
      messageHandlers: {
        brassmoorIpc: {
          postMessage(body: string) {
            post?.(body);
            posted.push(JSON.parse(body) as PostedCall);
          },
        },
      },
    };
  }
  // The bridge reports a channel handler's exception through a microtask; it is caught here
  // so a test can see it instead of it failing the run as an uncaught error.
  const queueMicrotask = (task: () => void) => {
    try {
      task();
    } catch (error) {
      reported.push(error);
    }
  };
  const inject = () => new Function('window', 'queueMicrotask', bridgeSource)(window, queueMicrotask);
  inject();
  const ipc = window.__BRASSMOOR_IPC__!;
  const receive = (message: ShellMessage) => window.__BRASSMOOR_IPC_RECEIVE__!(message);
  return { window, ipc, posted, reported, receive, inject };
}

type Outcome = { value: unknown } | { reason: unknown } | 'pending';

/**
 * What a promise has settled to once every promise job queued so far has run: the bridge
 * settles a call as the shell's message arrives, so a call still pending then was not answered.
 */
async function settled(promise: Promise<unknown>): Promise<Outcome> {
  let outcome: Outcome = 'pending';
  promise.then(
    (value) => (outcome = { value }),
    (reason: unknown) => (outcome = { reason }),
  );
  // A task runs only after the microtask queue is empty.
  await new Promise((resolve) => setTimeout(resolve, 0));
  return outcome;
}

function channelId(call: PostedCall, key = 'onProgress'): number {
  const text = call.args[key];
  expect(text).toMatch(/^__CHANNEL__:\d+$/);
  return Number(String(text).slice('__CHANNEL__:'.length));
}

describe('the bridge script', () => {
  it('posts each call as {id, cmd, args} and resolves it with its own answer, in any order', async () => {
    const page = loadPage();
    const first = page.ipc.invoke('cache_get', { key: 'a' });
    const second = page.ipc.invoke('plugin:app|version', undefined as unknown as Record<string, unknown>);
    const [a, b] = page.posted;
    expect(a).toEqual({ id: a.id, cmd: 'cache_get', args: { key: 'a' } });
    // A call without arguments sends an empty object, never a missing key.
    expect(b).toEqual({ id: b.id, cmd: 'plugin:app|version', args: {} });
    expect(b.id).not.toBe(a.id);

    page.receive({ kind: 'reply', id: b.id, ok: true, value: '0.1.9' });
    page.receive({ kind: 'reply', id: a.id, ok: true, value: { nested: [1, null, 'x'] } });
    await expect(second).resolves.toBe('0.1.9');
    await expect(first).resolves.toEqual({ nested: [1, null, 'x'] });
  });

  it('rejects with plain text: the backend refusal as sent, and its own failures too', async () => {
    const refused = loadPage();
    const call = refused.ipc.invoke('launch_tool', { slug: 'quarn', filePath: null });
    refused.receive({ kind: 'reply', id: refused.posted[0].id, ok: false, error: 'quarn is not installed' });

    const noHandler = loadPage({ handler: false });
    const failingPost = loadPage({
      post: () => {
        throw new Error('the handler is gone');
      },
    });
    const cases: [string, Promise<Outcome>, string][] = [
      ['a refusal from the shell', settled(call), 'quarn is not installed'],
      ['a page without the handler', settled(noHandler.ipc.invoke('cache_get', { key: 'a' })), 'the desktop IPC is not available on this page'],
      ['a post that throws', settled(failingPost.ipc.invoke('cache_get', { key: 'a' })), 'the handler is gone'],
      ['arguments JSON cannot hold', settled(refused.ipc.invoke('cache_set', { key: 'a', value: 1n })), 'Do not know how to serialize a BigInt'],
    ];
    for (const [what, pending, text] of cases) {
      const outcome = await pending;
      expect(outcome, what).toEqual({ reason: text });
      expect(typeof (outcome as { reason: unknown }).reason, what).toBe('string');
    }
  });

  it('settles a call once: a second answer for its id and answers for unknown ids change nothing', async () => {
    const page = loadPage();
    const call = page.ipc.invoke('cache_get', { key: 'a' });
    const { id } = page.posted[0];
    page.receive({ kind: 'reply', id: id + 1, ok: true, value: 'not mine' });
    expect(await settled(call)).toBe('pending');
    page.receive({ kind: 'reply', id, ok: true, value: 'mine' });
    page.receive({ kind: 'reply', id, ok: false, error: 'too late' });
    expect(await settled(call)).toEqual({ value: 'mine' });
  });

  it('hands channel messages over once each, in order, holding back those that come early', async () => {
    const page = loadPage();
    const received: unknown[] = [];
    const progress = new page.ipc.Channel() as IpcChannel & { id: number };
    progress.onmessage = (message) => received.push(message);
    void page.ipc.invoke('install_tool', { slug: 'quarn', onProgress: progress });
    const channel = channelId(page.posted[0]);
    expect(channel).toBe(progress.id);

    const message = (seq: number) => ({ kind: 'channel', channel, seq, message: { seq } }) as const;
    page.receive(message(2));
    page.receive(message(1));
    expect(received).toEqual([]);
    page.receive(message(0));
    page.receive(message(1)); // a repeat of one already handed over
    page.receive(message(4));
    page.receive({ ...message(4), message: 'a repeat' }); // a repeat of one still held back
    page.receive(message(3));
    page.receive({ kind: 'channel', channel: channel + 1, seq: 5, message: 'another channel' });
    expect(received).toEqual([0, 1, 2, 3, 4].map((seq) => ({ seq })));
  });

  it('ends a channel at its end marker, also when the marker overtakes the last messages', async () => {
    const page = loadPage();
    const received: unknown[] = [];
    const progress = new page.ipc.Channel();
    progress.onmessage = (message) => received.push(message);
    void page.ipc.invoke('upload_file', { path: '/tmp/a', onProgress: progress });
    const channel = channelId(page.posted[0]);

    page.receive({ kind: 'channel', channel, seq: 2, end: true });
    page.receive({ kind: 'channel', channel, seq: 1, message: 'second' });
    expect(received).toEqual([]);
    page.receive({ kind: 'channel', channel, seq: 0, message: 'first' });
    // After the end the channel is gone: nothing later reaches the handler.
    page.receive({ kind: 'channel', channel, seq: 3, message: 'after the end' });
    page.receive({ kind: 'channel', channel, seq: 0, message: 'first again' });
    expect(received).toEqual(['first', 'second']);
  });

  it('lets go of a channel whose call settled before the shell opened it, and of no other', async () => {
    type Page = ReturnType<typeof loadPage>;
    const failingPost = () =>
      loadPage({
        post: () => {
          throw new Error('the handler is gone');
        },
      });
    // Each row makes one call carrying the channel and settles it before any channel message.
    const cases: [string, () => Page, (page: Page, channel: IpcChannel) => Promise<unknown>][] = [
      [
        'a refusal from the shell',
        loadPage,
        (page, channel) => {
          const call = page.ipc.invoke('install_tool', { slug: 'x', onProgress: channel });
          page.receive({ kind: 'reply', id: page.posted[0].id, ok: false, error: 'Command install_tool not allowed' });
          return call;
        },
      ],
      [
        'an answer from a command that took no channel',
        loadPage,
        (page, channel) => {
          const call = page.ipc.invoke('cache_get', { key: 'a', onProgress: channel });
          page.receive({ kind: 'reply', id: page.posted[0].id, ok: true, value: null });
          return call;
        },
      ],
      ['arguments JSON cannot hold after the channel', loadPage, (page, channel) => page.ipc.invoke('upload_file', { onProgress: channel, size: 1n })],
      ['a post that throws', failingPost, (page, channel) => page.ipc.invoke('upload_file', { onProgress: channel })],
    ];
    for (const [what, load, settle] of cases) {
      const page = load();
      const received: unknown[] = [];
      const channel = new page.ipc.Channel() as IpcChannel & { id: number };
      channel.onmessage = (message) => received.push(message);
      expect(await settled(settle(page, channel)), what).not.toBe('pending');
      // Had the bridge kept its record, this would reach the handler.
      page.receive({ kind: 'channel', channel: channel.id, seq: 0, message: 'stray' });
      expect(received, what).toEqual([]);
    }

    // A channel another call still carries stays, also when one was refused.
    const page = loadPage();
    const received: unknown[] = [];
    const shared = new page.ipc.Channel() as IpcChannel & { id: number };
    shared.onmessage = (message) => received.push(message);
    const refused = page.ipc.invoke('install_tool', { onProgress: shared });
    void page.ipc.invoke('install_tool', { onProgress: shared });
    page.receive({ kind: 'reply', id: page.posted[0].id, ok: false, error: 'refused' });
    await settled(refused);
    page.receive({ kind: 'channel', channel: shared.id, seq: 0, message: 'for the other call' });
    expect(received).toEqual(['for the other call']);

    // Ended, then carried by a new call: the first call settling late leaves the new record.
    const reused = loadPage();
    const seen: unknown[] = [];
    const again = new reused.ipc.Channel() as IpcChannel & { id: number };
    again.onmessage = (message) => seen.push(message);
    const first = reused.ipc.invoke('install_tool', { onProgress: again });
    reused.receive({ kind: 'channel', channel: again.id, seq: 0, end: true });
    void reused.ipc.invoke('install_tool', { onProgress: again });
    reused.receive({ kind: 'reply', id: reused.posted[0].id, ok: true, value: null });
    await settled(first);
    reused.receive({ kind: 'channel', channel: again.id, seq: 0, message: 'second run' });
    expect(seen).toEqual(['second run']);
  });

  it('keeps a settled call\'s channel until its end marker, its messages in order', async () => {
    // Events in arrival order: a message by its number, the end marker, and the call's answer.
    type Event = number | 'end' | 'answer' | 'refusal';
    const cases: [string, Event[], number][] = [
      ['answered after its first message, the rest after', [0, 'answer', 1, 2, 'end'], 3],
      ['answered with later messages held back', [0, 2, 'end', 'answer', 1], 3],
      ['answered with every message still held back', [1, 2, 'answer', 'end', 0], 3],
      ['refused after it began', [0, 'refusal', 1, 'end'], 2],
      ['ended before it was answered, as the shell sends it', [0, 1, 'end', 'answer'], 2],
    ];
    for (const [what, events, count] of cases) {
      const page = loadPage();
      const received: unknown[] = [];
      const progress = new page.ipc.Channel();
      progress.onmessage = (message) => received.push(message);
      const call = page.ipc.invoke('install_tool', { slug: 'quarn', onProgress: progress });
      const { id } = page.posted[0];
      const channel = channelId(page.posted[0]);
      for (const event of events) {
        if (event === 'answer') page.receive({ kind: 'reply', id, ok: true, value: { slug: 'quarn' } });
        else if (event === 'refusal') page.receive({ kind: 'reply', id, ok: false, error: 'disk full' });
        else if (event === 'end') page.receive({ kind: 'channel', channel, seq: count, end: true });
        else page.receive({ kind: 'channel', channel, seq: event, message: event });
      }
      expect(await settled(call), what).not.toBe('pending');
      expect(received, what).toEqual(Array.from({ length: count }, (_, seq) => seq));
      // Gone after the end marker: nothing later reaches the handler.
      page.receive({ kind: 'channel', channel, seq: count + 1, message: 'late' });
      page.receive({ kind: 'channel', channel, seq: 0, message: 'again' });
      expect(received, what).toHaveLength(count);
    }
  });

  it('keeps a channel going when its handler throws, and reports the exception', async () => {
    const page = loadPage();
    const received: unknown[] = [];
    const progress = new page.ipc.Channel();
    progress.onmessage = (message) => {
      if (message === 'bad') throw new Error('handler failed');
      received.push(message);
    };
    void page.ipc.invoke('install_tool', { onProgress: progress });
    const channel = channelId(page.posted[0]);
    ['good', 'bad', 'still good'].forEach((message, seq) => page.receive({ kind: 'channel', channel, seq, message }));
    expect(received).toEqual(['good', 'still good']);
    expect(page.reported).toEqual([new Error('handler failed')]);
  });

  it('starts over on a reload: answers for the page before reach no call of the new one', async () => {
    const before = loadPage();
    const oldCall = before.ipc.invoke('install_tool', { onProgress: new before.ipc.Channel() });
    const old = before.posted[0];
    const oldChannel = channelId(old);

    const after = loadPage();
    const received: unknown[] = [];
    const progress = new after.ipc.Channel();
    progress.onmessage = (message) => received.push(message);
    const call = after.ipc.invoke('install_tool', { onProgress: progress });
    const fresh = after.posted[0];
    expect(fresh.id).not.toBe(old.id);
    expect(channelId(fresh)).not.toBe(oldChannel);

    // What the shell still had in flight for the old page arrives at the new one.
    after.receive({ kind: 'reply', id: old.id, ok: true, value: 'for the old page' });
    after.receive({ kind: 'channel', channel: oldChannel, seq: 0, message: 'old progress' });
    expect(await settled(call)).toBe('pending');
    expect(received).toEqual([]);

    after.receive({ kind: 'channel', channel: channelId(fresh), seq: 0, message: 'new progress' });
    after.receive({ kind: 'reply', id: fresh.id, ok: true, value: 'for the new page' });
    expect(received).toEqual(['new progress']);
    expect(await settled(call)).toEqual({ value: 'for the new page' });
    expect(await settled(oldCall)).toBe('pending');
  });

  it('keeps the first bridge when the script runs again in the same page, and nobody can replace it', () => {
    const page = loadPage();
    const first = page.window.__BRASSMOOR_IPC__;
    expect(() => page.inject()).not.toThrow();
    expect(page.window.__BRASSMOOR_IPC__).toBe(first);
    expect(() => {
      page.window.__BRASSMOOR_IPC__ = { invoke: async () => 'forged', Channel: first!.Channel };
    }).toThrow(TypeError);
    expect(Object.isFrozen(first)).toBe(true);
  });
});
