// Support and legal links open the product web site's pages in a new browser window, cut off from
// the board (no opener, no referrer); the cookie banner asks once and comes back on request.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();
// The support folder of the product web site the build names.
const { productWebOrigin } = JSON.parse(readFileSync(new URL('../../manifest/app.json', import.meta.url))).settings;
const SUPPORT = `${productWebOrigin}/support/`;

// The product web site, answered here so that nothing leaves the machine.
async function openBoardWithSite(options = {}) {
  const page = await session.openBoard(options);
  await page.context().route(`${productWebOrigin}/**`, (route) => route.fulfill({
    contentType: 'text/html', body: '<!DOCTYPE html><title>site</title>',
  }));
  return page;
}

// What a step opens: the address the new window settles on, and whether it can reach the board.
async function openedBy(page, action) {
  const [popup, result] = await Promise.all([
    page.context().waitForEvent('page'),
    action(),
  ]);
  await popup.waitForURL(/^https:/);
  const seen = await popup.evaluate(() => ({ url: location.href, opener: window.opener === null, referrer: document.referrer }));
  await popup.close();
  return { result, ...seen };
}

test('legal keys open their page on the web site, with or without the legal list', async () => {
  const page = await openBoardWithSite();
  const cases = [
    { key: 'Privacy', expect: 'privacy.html' },
    { key: 'cookies', expect: 'cookies.html' },
    { key: 'tos', expect: 'terms.html' },
    { key: 'refunds', expect: 'agreements.html' },
    { key: 'tos', withoutList: true, expect: 'agreements.html' },
    { key: 'SECURITY', withoutList: true, expect: 'security.html' },
    { key: 42, withoutList: true, expect: 'agreements.html' },
  ];
  for (const entry of cases) {
    const seen = await openedBy(page, () => page.evaluate(({ key, withoutList }) => {
      if (withoutList) delete window.QuorvaneLegal;
      return window.openLegalPage(key);
    }, entry));
    assert.deepEqual(seen, { result: true, url: `${SUPPORT}${entry.expect}`, opener: true, referrer: '' }, JSON.stringify(entry));
  }
  const hub = await openedBy(page, () => page.evaluate(() => window.openSupportHub()));
  assert.equal(hub.url, SUPPORT);
});

test('the help button and the settings legal rows open the pages by real clicks', async () => {
  const page = await openBoardWithSite();
  assert.equal((await openedBy(page, () => page.click('#btn-help'))).url, SUPPORT);
  await page.evaluate(() => window.openSettings());
  await page.click('.settings-nav-item[data-settings-page="privacy"]');
  assert.equal((await openedBy(page, () => page.click('[data-legal-page="privacy"]'))).url, `${SUPPORT}privacy.html`);
  assert.equal((await openedBy(page, () => page.click('[data-legal-page="cookies"]'))).url, `${SUPPORT}cookies.html`);
});

test('a refused window gives false, and a failing system opener falls back to a window', async () => {
  const page = await openBoardWithSite();
  const blocked = await page.evaluate(async () => {
    window.open = () => null;
    return window.openLegalPage('privacy');
  });
  assert.equal(blocked, false);

  const page2 = await openBoardWithSite();
  const fallback = await openedBy(page2, () => page2.evaluate(() => {
    window.__HOST__ = { opener: { openUrl: () => Promise.reject(new Error('no handler')) } };
    return window.openLegalPage('terms');
  }));
  assert.deepEqual([fallback.result, fallback.url], [true, `${SUPPORT}terms.html`]);
  // Inside the desktop program there is no cookie policy to open.
  assert.equal(await page2.evaluate(() => window.openLegalPage('Cookies')), false);
});

test('the cookie banner asks on the first visit only and comes back from the settings', async () => {
  const page = await session.openBoard({ firstVisit: true, storage: {
    'quorvane.onboarding.v1': JSON.stringify({ completed: true, version: 1, completedAt: '2026-01-01T00:00:00.000Z' }),
  } });
  await page.waitForSelector('.cookie-banner', { state: 'visible' });
  await page.click('.cookie-banner [data-cookie-choice="reject_non_essential"]');
  assert.equal(await page.locator('.cookie-banner').count(), 0);
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quorvane.cookieConsent.v1')));
  assert.deepEqual([stored.version, stored.choice, Number.isNaN(Date.parse(stored.updatedAt))], [1, 'reject_non_essential', false]);

  await page.reload();
  await page.waitForFunction(() => document.readyState === 'complete');
  assert.equal(await page.locator('.cookie-banner').count(), 0, 'a stored choice is not asked again');

  await page.waitForFunction(() => !document.getElementById('boot-loading-overlay'));
  await page.evaluate(() => window.openSettings());
  await page.click('.settings-nav-item[data-settings-page="privacy"]');
  await page.click('#settings-cookie-settings-btn');
  await page.click('.cookie-banner [data-cookie-choice="accept_all"]');
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('quorvane.cookieConsent.v1')).choice), 'accept_all');
});
