// The page's HTTP client as the desktop bridge drives it: the five plugin:http commands run
// inside the page.
//
// Answers {ok: true, status, statusText, url, headers, text}, or {ok: false, error} with the
// bridge's rejection as it came (a plain string).
export function pageFetch(session, url, init = {}) {
  return session.executeAsync(
    `const [url, init, done] = arguments;
     const { invoke } = window.__BRASSMOOR_IPC__;
     (async () => {
       const body = init.body == null ? null : Array.from(new TextEncoder().encode(init.body));
       const rid = await invoke('plugin:http|fetch', { method: init.method || 'GET', url, headers: Object.entries(init.headers || {}), body });
       const head = await invoke('plugin:http|fetch_send', { rid });
       let text = '';
       for (;;) {
         const next = await invoke('plugin:http|fetch_read_body', { rid: head.rid });
         text += atob(next.chunk);
         if (next.done) break;
       }
       return { ok: true, status: head.status, statusText: head.statusText, url: head.url, headers: head.headers, text };
     })().then(done, (error) => done({ ok: false, error }));`,
    url,
    init,
  );
}
