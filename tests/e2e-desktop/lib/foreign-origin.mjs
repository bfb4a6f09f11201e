// A page server on another origin (loopback, free port) that records every request, so a
// test can tell whether the window ever asked it for anything.
import { createServer } from 'node:http';

const EVIL_PAGE = `<!doctype html><html><head><title>foreign</title></head><body>
<script>
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brassmoorIpc;
  if (handler) handler.postMessage(JSON.stringify({ id: 1, cmd: '__test_task_thread', args: {} }));
  fetch('/reached-bridge?' + (handler ? 'yes' : 'no'));
</script></body></html>`;

export async function startForeignOrigin() {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html', 'access-control-allow-origin': '*' });
    res.end(req.url.startsWith('/evil') ? EVIL_PAGE : 'ok');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
