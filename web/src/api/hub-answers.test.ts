import { describe, expect, it, vi } from 'vitest';
import { ApiClient } from './api-client';
import { authErrorMessage, showcaseErrorMessage } from './error-messages';
import { unreadableAnswerMessage } from './hub-answers';
import { failureMessage } from '../stores/failure-message';

const user = { id: 'u1', email: 'a@b.test', displayName: 'Ada Quill', role: 'CREATOR' };
const tool = { slug: 'quarn', name: 'Quarn', status: 'RELEASED', category: '3D', blurb: '', latestReleases: [{ platform: 'WINDOWS_X64', version: '1.0.0' }] };
const submission = { id: 's1', title: 'Lamp', createdAt: '2026-08-10T00:00:00Z', status: 'PENDING' };
const target = { kind: 'glb', url: 'https://hub.test/up', contentType: 'model/gltf-binary', sizeBytes: 3 };

function clientAnswering(body: unknown): ApiClient {
  const text = body === undefined ? '' : JSON.stringify(body);
  return new ApiClient({
    baseUrl: 'http://hub.test',
    token: 't',
    fetch: async () => ({
      ok: true,
      status: 200,
      statusText: '',
      url: '',
      headers: new Headers(),
      text: async () => text,
      json: async () => JSON.parse(text) as unknown,
    }),
  });
}

type Call = (client: ApiClient) => Promise<unknown>;
const me: Call = (client) => client.getCurrentUser();
const tools: Call = (client) => client.listTools();
const download: Call = (client) => client.createToolDownload('quarn', 'WINDOWS_X64');
const upload: Call = (client) => client.createShowcaseUpload({ qrn: 1, glb: 2, thumbnail: 3 });
const submit: Call = (client) => client.createShowcaseSubmission('up-1', 'Lamp');
const mine: Call = (client) => client.listShowcaseSubmissions();

// Which words the screen that shows each endpoint's failure uses: the sign-in forms have
// their own generic line; the showcase screens and the tool card show the failure's text.
const signInForm = authErrorMessage;
const showcaseScreen = showcaseErrorMessage;
const toolCard = failureMessage;
const generic = 'Something went wrong. Try again.';

describe('answers the hub sends wrong are refused where they arrive', () => {
  it.each([
    ['me: no user', me, {}, signInForm, generic],
    ['me: displayName a number', me, { user: { ...user, displayName: 42 } }, signInForm, generic],
    ['me: displayName an object', me, { user: { ...user, displayName: { first: 'Ada' } } }, signInForm, generic],
    ['me: id missing', me, { user: { ...user, id: undefined } }, signInForm, generic],
    ['me: empty answer', me, undefined, signInForm, generic],
    ['tools: list null', tools, { tools: null }, signInForm, generic],
    ['tools: list an object', tools, { tools: { quarn: tool } }, signInForm, generic],
    ['tools: name an object', tools, { tools: [{ ...tool, name: { en: 'Quarn' } }] }, signInForm, generic],
    ['tools: slug missing', tools, { tools: [{ ...tool, slug: undefined }] }, signInForm, generic],
    ['tools: blurb a number', tools, { tools: [{ ...tool, blurb: 7 }] }, signInForm, generic],
    ['tools: release version a number', tools, { tools: [{ ...tool, latestReleases: [{ platform: 'WINDOWS_X64', version: 1 }] }] }, signInForm, generic],
    ['tools: releases an object', tools, { tools: [{ ...tool, latestReleases: { platform: 'WINDOWS_X64' } }] }, signInForm, generic],
    ['tools: entry null', tools, { tools: [null] }, signInForm, generic],
    ['download: url missing', download, { version: '1.0.0', sha256: 'ab' }, toolCard, unreadableAnswerMessage],
    ['download: sha256 a number', download, { version: '1.0.0', url: 'https://hub.test/b.zip', sha256: 12 }, toolCard, unreadableAnswerMessage],
    ['uploads: targets null', upload, { uploadId: 'up-1', targets: null }, showcaseScreen, unreadableAnswerMessage],
    ['uploads: size a text', upload, { uploadId: 'up-1', targets: [{ ...target, sizeBytes: '3' }] }, showcaseScreen, unreadableAnswerMessage],
    ['uploads: uploadId missing', upload, { targets: [target] }, showcaseScreen, unreadableAnswerMessage],
    ['submit: submission missing', submit, {}, showcaseScreen, unreadableAnswerMessage],
    ['submissions: list null', mine, { submissions: null }, showcaseScreen, unreadableAnswerMessage],
    ['submissions: title an object', mine, { submissions: [{ ...submission, title: { text: 'Lamp' } }] }, showcaseScreen, unreadableAnswerMessage],
    ['submissions: status an object', mine, { submissions: [{ ...submission, status: { code: 'PENDING' } }] }, showcaseScreen, unreadableAnswerMessage],
    ['submissions: createdAt a number', mine, { submissions: [{ ...submission, createdAt: 1754784000 }] }, showcaseScreen, unreadableAnswerMessage],
    ['submissions: reviewNote a list', mine, { submissions: [{ ...submission, reviewNote: ['x'] }] }, showcaseScreen, unreadableAnswerMessage],
  ])('%s', async (_row, call, body, shownBy, shown) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const failure = await call(clientAnswering(body)).then(
      () => null,
      (caught: unknown) => caught,
    );
    warn.mockRestore();
    expect(failure).toMatchObject({ name: 'HubAnswerError' });
    expect(shownBy(failure)).toBe(shown);
  });

  it('reads what a well-behaved hub sends, nulls for optional texts included', async () => {
    const answer = await clientAnswering({ tools: [{ ...tool, category: null, blurb: null, latestReleases: null, extra: 1 }] }).listTools();
    expect(answer.tools[0]).toEqual({ ...tool, category: null, blurb: null, latestReleases: null, extra: 1 });
    const list = await clientAnswering({ submissions: [{ ...submission, status: 'ARCHIVED', reviewNote: null }] }).listShowcaseSubmissions();
    expect(list.submissions[0].status).toBe('ARCHIVED');
  });
});
