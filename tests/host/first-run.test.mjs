// A first-time user of the desktop program: the welcome and the tutorial walked by real input in
// the program's own layout (title bar in place of the page header), every coach mark's target on
// screen there; legal links go to the system's browser, and there is no cookie banner or policy.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, startHostWithStandIns, waitFor, waitForShell, watchHostPage } from '../support/host-harness.mjs';
import { press, walkOnboarding, walkTutorial } from '../support/tutorial-walk.mjs';

let screen;
before(async () => { screen = await startDisplay({ width: 1920, height: 1080 }); });
after(() => screen?.stop());

const TITLES = ['Select the Note tool', 'Create a note', 'Edit the title', 'Finish editing', 'Switch to Move tool', 'Drag your note',
  'Right-click to create', 'Try the Annotate tool', 'Layers panel', 'Customise everything'];

test('the welcome and the tutorial in the desktop layout, each target on screen', async () => {
  const { host, handlers } = await startHostWithStandIns({ display: screen.display, firstRun: true });
  try {
    const problems = await watchHostPage(host.page);
    await waitForShell(host.page);
    await walkOnboarding(host.page);
    assert.equal(await host.page.evaluate(() => document.body.classList.contains('host-app')), true);
    const steps = await walkTutorial(host.page, { headerTarget: '#cloud-account-btn' });
    assert.deepEqual(steps.map((step) => step.title), TITLES);
    for (const step of steps) {
      assert.deepEqual([step.shown, step.onTop, step.lit], [true, true, true], `${step.title}: ${JSON.stringify(step)}`);
    }
    await press(host.page, '.tutorial-got-it-btn');
    await waitFor(() => host.page.evaluate(() => !document.getElementById('tutorial-overlay')), { what: 'the tutorial to end' });

    // The settings step names a way to Settings that exists here, and it works.
    assert.equal(steps.at(-1).body,
      "Themes, hotkeys, layout - it's all in Settings. Open it any time from the account menu or with CTRL+,.");
    await host.page.keyboard.down('Control');
    await host.page.keyboard.press('Comma');
    await host.page.keyboard.up('Control');
    await waitFor(() => host.page.evaluate(() => getComputedStyle(document.getElementById('modal-settings')).display !== 'none'),
      { what: 'Settings from its shortcut' });
    await host.page.evaluate(() => window.closeAllWindows());

    // Support and legal pages open in the system's browser; there is no cookie policy here.
    const before = handlers.opened().length;
    assert.equal(await host.page.evaluate(() => window.openLegalPage('Privacy')), true);
    await press(host.page, '#btn-help');
    await waitFor(() => handlers.opened().length === before + 2, { what: 'two hand-overs to the system' });
    assert.deepEqual(handlers.opened().slice(before), ['https://quorvane.app/support/privacy.html', 'https://quorvane.app/support/']);
    const cookies = await host.page.evaluate(() => [window.openLegalPage('cookies'), window.openCookieSettings(),
      document.querySelectorAll('.cookie-banner').length]);
    assert.deepEqual(cookies, [false, false, 0]);
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(handlers.opened().length, before + 2, 'the cookie policy was not handed over');
    assert.deepEqual(problems, []);
  } finally {
    await host.stop();
  }
});
