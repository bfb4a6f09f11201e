// The entry point the desktop shell injects before any page script runs.

export const IPC_PROPERTY = '__BRASSMOOR_IPC__';

export interface IpcChannel<T = unknown> {
  onmessage?: (message: T) => void;
}

export interface BrassmoorIpc {
  /** Resolves with the parsed JSON answer; rejects with the one-line error text. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  Channel: new () => IpcChannel;
}

declare global {
  interface Window {
    __BRASSMOOR_IPC__?: BrassmoorIpc;
  }
}
