// Imported first by main.tsx, so it runs before every other module of the main script: the
// start-up timeline's mark of the moment the script began to run (see start-up-trace.ts; this
// module imports nothing, so nothing runs before it). Without the trace handler it does nothing.
const trace = (globalThis as { webkit?: { messageHandlers?: { brassmoorTrace?: { postMessage(text: string): void } } } })
  .webkit?.messageHandlers?.brassmoorTrace;
trace?.postMessage(JSON.stringify({ name: 'script started', at: performance.timeOrigin + performance.now() }));

export {};
