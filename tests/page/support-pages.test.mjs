// The support centre and legal documents as the web server sends them: under the production
// policy, every link leading to a served file or an allowed outside address, their contents lists,
// version lines and the legal list's key rules.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

// Document key, file, and how many numbered sections it has.
const DOCUMENTS = [
  ['agreements', 'agreements.html', 3],
  ['terms', 'terms.html', 15],
  ['privacy', 'privacy.html', 13],
  ['cookies', 'cookies.html', 7],
  ['rights', 'rights.html', 7],
  ['dpa', 'dpa.html', 11],
  ['subprocessors', 'subprocessors.html', 6],
  ['security', 'security.html', 7],
];
const OUTSIDE_ALLOWED = [/^mailto:support@quorvane\.app$/];
const { productWebOrigin } = JSON.parse(readFileSync(new URL('../../manifest/app.json', import.meta.url))).settings;

async function openSupportPage(file, options = {}) {
  const page = await session.open({ path: `/support/${file}`, ...options });
  await page.waitForFunction(() => document.querySelector('[data-legal-version]')?.textContent.length > 0);
  return page;
}

test('every page loads under the policy and each of its links resolves to a served file', async () => {
  const checked = new Set();
  for (const file of ['index.html', ...DOCUMENTS.map(([, name]) => name)]) {
    const page = await openSupportPage(file);
    const links = await page.evaluate(() => [...document.querySelectorAll('a[href]')].map((a) => a.href));
    assert.ok(links.length > 8, `${file} has its document links`);
    for (const href of links) {
      const url = new URL(href);
      if (url.origin !== session.url('')) {
        assert.ok(OUTSIDE_ALLOWED.some((allowed) => allowed.test(href)), `${file} links outside: ${href}`);
        continue;
      }
      url.hash = '';
      if (checked.has(url.href)) continue;
      checked.add(url.href);
      const response = await fetch(url);
      assert.equal(response.status, 200, `${file} links to ${href}`);
    }
  }
  assert.ok(checked.has(session.url('/canvas/')), 'the app link is among them');
});

test('each document has its numbered sections, a contents entry per section and its version line', async () => {
  for (const [key, file, sections] of DOCUMENTS) {
    const page = await openSupportPage(file);
    const seen = await page.evaluate(() => ({
      key: document.body.dataset.legalDoc,
      headings: [...document.querySelectorAll('.legal-section > h2')].map((h) => h.textContent),
      entries: [...document.querySelectorAll('nav.legal-toc a')].map((a) => [a.textContent, a.getAttribute('href')]),
      ids: [...document.querySelectorAll('.legal-section')].map((s) => s.id),
      version: document.querySelector('[data-legal-version]').textContent,
      manifestVersion: window.QuorvaneLegalManifest.documents[document.body.dataset.legalDoc].version,
    }));
    assert.equal(seen.key, key);
    assert.equal(seen.headings.length, sections, `${file} sections`);
    seen.headings.forEach((heading, i) => assert.ok(heading.startsWith(`${i + 1}. `), `${file}: ${heading}`));
    assert.deepEqual(seen.entries, seen.headings.map((heading, i) => [heading.replace(/^\d+\.\s*/, ''), `#section-${i + 1}`]));
    assert.deepEqual(seen.ids, seen.headings.map((_, i) => `section-${i + 1}`));
    assert.equal(seen.version, `Effective from 5 March 2026 | ${seen.manifestVersion} | Bundle legal-2026-03-05-v2`);
  }
});

test('privacy reads its exact version line and a contents link scrolls without a history entry', async () => {
  const page = await openSupportPage('privacy.html');
  assert.equal(await page.textContent('[data-legal-version]'),
    'Effective from 5 March 2026 | privacy-2026-03-05-v2 | Bundle legal-2026-03-05-v2');
  assert.equal(await page.getAttribute('nav.legal-toc a.active', 'data-toc-target'), 'section-1');
  const before = await page.evaluate(() => history.length);
  await page.click('nav.legal-toc a[data-toc-target="section-5"]');
  await page.waitForFunction(() => document.getElementById('section-5').getBoundingClientRect().top < 150);
  await page.waitForFunction(() => document.querySelector('nav.legal-toc a.active')?.dataset.tocTarget === 'section-5');
  assert.equal(await page.evaluate(() => location.hash), '#section-5');
  assert.equal(await page.evaluate(() => history.length), before);
});

test('a document with a single section shows no contents column', async () => {
  const page = await session.open({
    path: '/support/agreements.html',
    beforeLoad: (p) => p.route('**/support/agreements.html', async (route) => {
      const response = await route.fetch();
      const body = (await response.text()).replace(/<section class="legal-section">[\s\S]*?<\/section>/g,
        (section, offset, whole) => (whole.indexOf('<section class="legal-section">') === offset ? section : ''));
      await route.fulfill({ response, body });
    }),
  });
  await page.waitForFunction(() => document.querySelector('[data-legal-version]')?.textContent.length > 0);
  const seen = await page.evaluate(() => ({
    sections: document.querySelectorAll('.legal-section').length,
    sidebar: getComputedStyle(document.querySelector('.legal-sidebar')).display,
    entries: document.querySelectorAll('nav.legal-toc a').length,
  }));
  assert.deepEqual(seen, { sections: 1, sidebar: 'none', entries: 0 });
});

test('policy keys: document keys, aliases in any case, and anything else naming the agreements', async () => {
  const page = await openSupportPage('index.html');
  const cases = [
    ['privacy', 'privacy'], ['  TOS ', 'terms'], ['PrivacyRights', 'rights'], ['subprocessor', 'subprocessors'],
    ['', 'agreements'], [null, 'agreements'], ['refunds', 'agreements'], ['constructor', 'agreements'], ['__proto__', 'agreements'],
  ];
  const seen = await page.evaluate((keys) => keys.map((key) => [QuorvaneLegal.normalizePolicyKey(key),
    QuorvaneLegal.getPolicyUrl(key)]), cases.map(([key]) => key));
  // The pages' addresses are the copies on the web site the build names.
  assert.deepEqual(seen, cases.map(([, key]) => [key, `${productWebOrigin}/support/${key}.html`]));
  assert.ok(await page.evaluate(() => Object.isFrozen(QuorvaneLegalManifest.documents.terms) && Object.isFrozen(QuorvaneLegal)));
});
