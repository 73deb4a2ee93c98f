// The touch layout coming up: the boot shim's decision, the device classification, the injected
// touch layer, and the desktop page untouched when the touch layout is not chosen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';
import { DEVICES, openTouchBoard } from '../support/touch-input.mjs';

const session = pageSession();

test('a phone boots the touch layer with its scaffold under the production policy', async () => {
  const page = await openTouchBoard(session, 'phonePortrait');
  const seen = await page.evaluate(() => ({
    boot: window.QuorvaneMobileBootstrap,
    body: ['is-mobile', 'is-phone', 'is-phone-large', 'is-portrait', 'is-tablet', 'is-landscape']
      .filter((name) => document.body.classList.contains(name)),
    html: document.documentElement.className,
    sheets: document.querySelectorAll('link[data-mobile-asset="1"]').length,
    scripts: document.querySelectorAll('script[data-mobile-asset="1"]').length,
    topbar: Boolean(document.getElementById('m-topbar')),
  }));
  assert.deepEqual(seen.boot, { enabled: true, hostRuntime: false, mobileRoot: './mobile/' });
  assert.deepEqual(seen.body, ['is-mobile', 'is-phone', 'is-phone-large', 'is-portrait']);
  assert.match(seen.html, /mobile-runtime-ready/);
  assert.doesNotMatch(seen.html, /mobile-runtime-pending/);
  assert.deepEqual([seen.sheets, seen.scripts, seen.topbar], [13, 21, true]);
  await page.screenshot({ path: '/tmp/tb/phone.png' });
});
