// The start-up trace's document-start points, for the bench builds' pages (the launcher's
// trace build and the bare window it is measured against): the document's start and its first
// frames, sent to the `brassmoorTrace` handler as {name, at} JSON text.
(() => {
  const handler = window.webkit.messageHandlers.brassmoorTrace;
  const point = (name) => handler.postMessage(JSON.stringify({ name, at: performance.timeOrigin + performance.now() }));
  point('document started');
  // The first frames the page gets: when rendering updates begin is WebKit's, not the page's.
  let frame = 0;
  const tick = () => {
    frame += 1;
    point(`frame ${frame}`);
    if (frame < 6) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})();
