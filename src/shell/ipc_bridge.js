// The page's side of the desktop IPC, injected by the shell before any page script runs.
//
//   window.__BRASSMOOR_IPC__.invoke(command, args) -> Promise: resolves with the command's JSON
//     answer, rejects with its one line of text (a plain string, never an Error).
//   new window.__BRASSMOOR_IPC__.Channel(): put it anywhere in `args`; it travels as
//     "__CHANNEL__:<n>" and its `onmessage` gets each message once, in the order sent. The
//     bridge lets go of it at its end marker, or when its call settles before it heard anything.
//
// Calls go to the shell's script message handler as JSON text {id, cmd, args}; answers and channel messages come back through
// window.__BRASSMOOR_IPC_RECEIVE__ as one value each: the shell writes the JSON text into its
// delivery script as an object literal, so nothing is decoded twice.
(() => {
  'use strict';

  if (Object.prototype.hasOwnProperty.call(window, '__BRASSMOOR_IPC__')) return;

  const CHANNEL_PREFIX = '__CHANNEL__:';
  const handler = window.webkit?.messageHandlers?.brassmoorIpc;
  const post = handler ? handler.postMessage.bind(handler) : null;

  // Numbers start at a random point, so an answer still in flight for the page this one
  // replaced can never match one of our calls or channels.
  const randomStart = () => Math.floor(Math.random() * 2 ** 40) * 1024 + 1;
  let nextRequest = randomStart();
  let nextChannel = randomStart();

  const pending = new Map(); // request id -> { resolve, reject, carried }
  const channels = new Map(); // channel id -> { id, channel, next, early, calls }
  // While a call's arguments are written out: the records of the channels they carry.
  let carrying = null;

  const report = (error) => {
    // A handler's exception must not stop the channel; it still reaches the console.
    queueMicrotask(() => {
      throw error;
    });
  };

  class Channel {
    #id = nextChannel++;

    constructor() {
      this.onmessage = undefined;
    }

    get id() {
      return this.#id;
    }

    // Called by JSON.stringify when the channel sits in a call's arguments.
    toJSON() {
      if (carrying !== null) {
        let entry = channels.get(this.#id);
        if (!entry) {
          entry = { id: this.#id, channel: this, next: 0, early: new Map(), calls: 0 };
          channels.set(this.#id, entry);
        }
        if (!carrying.includes(entry)) {
          carrying.push(entry);
          entry.calls += 1;
        }
      }
      return CHANNEL_PREFIX + this.#id;
    }
  }

  // A call has settled. A command lets go of its channels before it answers, so an opened
  // channel has sent at least its end marker by then; one that has heard nothing was never
  // opened (the call was refused first) and nothing will come for it. One that has heard
  // something keeps its record until its end marker, so no message of it is lost.
  const release = (carried) => {
    for (const entry of carried) {
      entry.calls -= 1;
      if (entry.calls > 0 || entry.next > 0 || entry.early.size > 0) continue;
      // Ended meanwhile and perhaps recorded anew for a later call: that record is not ours.
      if (channels.get(entry.id) === entry) channels.delete(entry.id);
    }
  };

  const deliverChannel = (message) => {
    const entry = channels.get(message.channel);
    if (!entry || typeof message.seq !== 'number') return;
    if (message.seq < entry.next || entry.early.has(message.seq)) return; // each message once
    entry.early.set(message.seq, message);
    while (entry.early.has(entry.next)) {
      const current = entry.early.get(entry.next);
      entry.early.delete(entry.next);
      entry.next += 1;
      if (current.end === true) {
        channels.delete(message.channel);
        return;
      }
      const onmessage = entry.channel.onmessage;
      if (typeof onmessage === 'function') {
        try {
          onmessage.call(entry.channel, current.message);
        } catch (error) {
          report(error);
        }
      }
    }
  };

  const receive = (message) => {
    if (message?.kind === 'reply') {
      const call = pending.get(message.id);
      if (!call) return;
      pending.delete(message.id);
      release(call.carried);
      if (message.ok === true) call.resolve(message.value);
      else call.reject(String(message.error));
    } else if (message?.kind === 'channel') {
      deliverChannel(message);
    }
  };

  const invoke = (command, args = {}) =>
    new Promise((resolve, reject) => {
      if (!post) {
        reject('the desktop IPC is not available on this page');
        return;
      }
      const id = nextRequest++;
      const carried = [];
      // Saved and put back: an argument's own toJSON may start a call of its own.
      const outer = carrying;
      let body;
      try {
        carrying = carried;
        body = JSON.stringify({ id, cmd: String(command), args: args ?? {} });
      } catch (error) {
        release(carried);
        reject(String(error?.message ?? error));
        return;
      } finally {
        carrying = outer;
      }
      pending.set(id, { resolve, reject, carried });
      try {
        post(body);
      } catch (error) {
        pending.delete(id);
        release(carried);
        reject(String(error?.message ?? error));
      }
    });

  const fixed = (value) => ({ value, writable: false, enumerable: false, configurable: false });
  Object.defineProperty(window, '__BRASSMOOR_IPC_RECEIVE__', fixed(receive));
  Object.defineProperty(window, '__BRASSMOOR_IPC__', { ...fixed(Object.freeze({ invoke, Channel })), enumerable: true });
})();
