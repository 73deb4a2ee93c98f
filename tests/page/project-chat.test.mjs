// Project chat against the real backend: messages posted from the panel and by other members, the
// backend's rate limit as the user hears it, who may delete which message, hostile text shown as
// text, the commands, and the panel's button, opening, closing and polling.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession, artifactPath } from '../support/page-harness.mjs';
import { clearToasts, nextToast, signInNewAccount, countRequests } from '../support/cloud-page.mjs';
import { signedInClient } from '../support/backend-harness.mjs';
import { makeProject } from '../support/channel-probe.mjs';

const session = pageSession({ backend: true });

// The page's user with the given role in a new team project of `owner` (the page's user when the
// role is "owner"), the project open and its collaboration session standing in as active.
async function openLiveProject(page, role, { members = {}, owner } = {}) {
  const { user } = await signInNewAccount(page);
  const ownerId = role === 'owner' ? user.id : owner.user.id;
  const projectId = makeProject(session.cluster, ownerId,
    { ...members, ...(role === 'owner' ? {} : { [user.id]: role }) }, { visibility: 'team' });
  await page.evaluate(([id, level]) => {
    window.Collaboration = { isActive: () => window.__live !== false };
    setCloudProject({ id, name: 'Board', visibility: 'team' });
    setCloudAccessLevel(level);
    syncProjectChatButtonVisibility();
  }, [projectId, role]);
  return { user, projectId };
}

const post = async (member, projectId, text) => {
  const { data, error } = await member.client.rpc('insert_project_message', { p_project_id: projectId, p_message_text: text });
  if (error) throw new Error(error.message);
  return data[0].id;
};

const shownMessages = (page) => page.$$eval('#project-chat-messages .project-chat-message', (items) => items.map((item) => ({
  author: item.querySelector('.project-chat-author').textContent,
  username: item.querySelector('.project-chat-username')?.textContent ?? null,
  text: item.querySelector('.project-chat-text').textContent,
  deletable: Boolean(item.querySelector('.project-chat-delete')),
  markup: item.querySelectorAll('.project-chat-text *, .project-chat-author *, .project-chat-username *').length,
})));

async function send(page, text) {
  await page.evaluate((value) => { document.getElementById('project-chat-input').value = value; }, text);
  await page.click('#project-chat-send-btn');
}

const waitForTexts = (page, texts) => page.waitForFunction((wanted) => JSON.stringify(
  [...document.querySelectorAll('#project-chat-messages .project-chat-text')].map((element) => element.textContent),
) === JSON.stringify(wanted), texts, { timeout: 15000 });

test('messages posted from the panel and by others are listed oldest first, with names and markup as text', async () => {
  const page = await session.openBoard();
  const other = await signedInClient(session.backend);
  const hostileName = '<img src=x id=name-injected>Mallory';
  session.cluster.sql(`update public.profiles set display_name = '${hostileName}', username = 'mallory_x' where id = '${other.user.id}'`);
  const { projectId } = await openLiveProject(page, 'editor', { members: { [other.user.id]: 'editor' }, owner: await signedInClient(session.backend) });
  const hostileText = '<img src=x id=text-injected onerror="window.__ran=1"><b>bold</b> & <script>window.__ran=1</script>';
  await post(other, projectId, 'first from Mallory');
  await post(other, projectId, hostileText);

  await page.click('#project-chat-btn');
  await page.waitForSelector('#project-chat-panel', { state: 'visible' });
  await waitForTexts(page, ['first from Mallory', hostileText]);
  await send(page, 'my own words');
  await waitForTexts(page, ['first from Mallory', hostileText, 'my own words']);
  assert.equal(await page.inputValue('#project-chat-input'), '', 'the input is cleared after sending');

  const messages = await shownMessages(page);
  assert.deepEqual(messages.map(({ author, username, markup }) => [author, username, markup]), [
    [hostileName, '@mallory_x', 0],
    [hostileName, '@mallory_x', 0],
    [messages[2].author, null, 0],
  ]);
  assert.equal(await page.evaluate(() => [window.__ran, document.getElementById('text-injected'), document.getElementById('name-injected')]
    .every((value) => value === undefined || value === null)), true, 'no markup of theirs became page content');
  const times = await page.$$eval('.project-chat-time', (spans) => spans.map((span) => span.textContent));
  assert.ok(times.every((time) => /\d{2}:\d{2}/.test(time)), `times shown: ${times}`);
  await page.waitForFunction(() => {
    const list = document.getElementById('project-chat-messages');
    return list.scrollHeight - list.clientHeight - list.scrollTop < 2;
  });
  await page.screenshot({ path: artifactPath('project-chat-panel.png') });

  // A message of exactly the limit goes; one more character is refused on the page.
  const cases = [
    { text: 'x'.repeat(2000), toast: null },
    { text: 'y'.repeat(2001), toast: 'Message exceeds 2000 characters' },
    { text: '   ', toast: null, ignored: true },
  ];
  for (const { text, toast, ignored } of cases) {
    await clearToasts(page);
    const before = Number(session.cluster.sql(`select count(*) from public.project_messages where project_id = '${projectId}'`));
    await send(page, text);
    if (toast) assert.deepEqual(await nextToast(page), { type: 'error', text: toast }, `${text.length} characters`);
    else if (!ignored) await waitForTexts(page, ['first from Mallory', hostileText, 'my own words', text]);
    const after = Number(session.cluster.sql(`select count(*) from public.project_messages where project_id = '${projectId}'`));
    assert.equal(after - before, toast || ignored ? 0 : 1, `${text.length} characters`);
  }
  assert.equal(await page.getAttribute('#project-chat-input', 'maxlength'), '2000');
});

test('a fourth message within ten seconds is refused with the rate limit', async () => {
  const page = await session.openBoard({ expectProblems: [/^HTTP 4\d\d: .*\/rpc\/insert_project_message$/] });
  const { projectId } = await openLiveProject(page, 'owner');
  await page.click('#project-chat-btn');
  const sent = [];
  for (const text of ['one', 'two', 'three']) {
    await send(page, text);
    sent.push(text);
    await waitForTexts(page, sent);
  }
  await clearToasts(page);
  await send(page, 'four');
  assert.deepEqual(await nextToast(page), { type: 'error', text: 'Rate limit: max 3 messages every 10 seconds' });
  assert.equal(await page.inputValue('#project-chat-input'), 'four', 'the refused message stays in the input');
  assert.equal(session.cluster.sql(`select count(*) from public.project_messages where project_id = '${projectId}'`), '3');
});

test('a member deletes their own messages; only the owner deletes others\'', async () => {
  const owner = await signedInClient(session.backend);
  const cases = [
    { role: 'owner', own: true, others: true },
    { role: 'editor', own: true, others: false },
    { role: 'viewer', own: true, others: false },
  ];
  for (const { role, own, others } of cases) {
    const page = await session.openBoard();
    const other = await signedInClient(session.backend);
    const { projectId } = await openLiveProject(page, role, { members: { [other.user.id]: 'viewer' }, owner });
    await post(other, projectId, `theirs ${role}`);
    await page.click('#project-chat-btn');
    await waitForTexts(page, [`theirs ${role}`]);
    await send(page, `mine ${role}`);
    await waitForTexts(page, [`theirs ${role}`, `mine ${role}`]);
    assert.deepEqual((await shownMessages(page)).map((message) => message.deletable), [others, own], role);

    const remaining = [`theirs ${role}`, `mine ${role}`].filter((text, index) => !(index === 0 ? others : own));
    // Each deletion redraws the list: the next button is looked up anew.
    for (let left = (await page.$$('.project-chat-delete')).length; left > 0; left -= 1) {
      await page.click('.project-chat-delete >> nth=0');
      await page.waitForFunction((count) => document.querySelectorAll('.project-chat-delete').length === count, left - 1);
    }
    await waitForTexts(page, remaining);
    const stored = session.cluster.sql(`select message_text from public.project_messages where project_id = '${projectId}' order by created_at`);
    assert.deepEqual(stored ? stored.split('\n') : [], remaining, role);
    assert.equal(await page.isVisible('#project-chat-panel'), true, `${role}: deleting keeps the panel open`);
  }
});

test('commands: help, invite with and without someone, and unknown words shown as text', async () => {
  const page = await session.openBoard();
  const invited = await signedInClient(session.backend);
  const { projectId } = await openLiveProject(page, 'owner');
  await page.click('#project-chat-btn');
  const card = () => page.$eval('#project-chat-command-card', (element) => (element.hidden ? null : element.innerText.replace(/\s+/g, ' ').trim()));
  const cases = [
    ['/help', 'Available commands /help Show commands /invite email or @username Send project invite'],
    ['/HeLP', 'Available commands /help Show commands /invite email or @username Send project invite'],
    ['/invite', 'Usage /invite name@example.com /invite @username'],
    ['/<b>shout</b> now', 'Unknown command: <b>shout</b> Try /help.'],
  ];
  for (const [typed, shown] of cases) {
    await send(page, typed);
    await page.waitForFunction((text) => !document.getElementById('project-chat-command-card').hidden
      && document.getElementById('project-chat-command-card').innerText.replace(/\s+/g, ' ').trim() === text, shown);
    assert.equal(await card(), shown, typed);
    assert.equal(await page.$$eval('#project-chat-command-card b', (bold) => bold.length), 0, typed);
    assert.equal(await page.inputValue('#project-chat-input'), '', `${typed}: input cleared`);
  }
  assert.equal(session.cluster.sql(`select count(*) from public.project_messages where project_id = '${projectId}'`), '0',
    'no command is posted as a message');

  // An invite in capitals reaches the backend and is answered the same for anyone or no one.
  for (const identifier of [invited.email, 'nobody-at-all@example.test']) {
    await clearToasts(page);
    await send(page, `/INVITE   ${identifier}  `);
    assert.deepEqual(await nextToast(page), { type: 'success', text: 'Invite request received' }, identifier);
    assert.equal(await card(), null);
  }
  assert.equal(session.cluster.sql(`select role from public.project_members where project_id = '${projectId}'`), 'viewer',
    'the known address became a viewer; the unknown one added no one');
});

test('the button follows the live session; the panel opens, closes and polls only while open', async () => {
  const page = await session.openBoard();
  const other = await signedInClient(session.backend);
  const button = () => page.$eval('#project-chat-btn', (element) => element.style.display);
  assert.equal(await button(), 'none', 'no project: no button');
  await clearToasts(page);
  await page.evaluate(() => toggleProjectChatPanel());
  assert.deepEqual(await nextToast(page), { type: 'error', text: 'Open a live project to use chat' });
  assert.equal(await page.isVisible('#project-chat-panel'), false);

  const { projectId } = await openLiveProject(page, 'owner', { members: { [other.user.id]: 'editor' } });
  assert.equal(await button(), 'inline-flex');
  await page.evaluate(() => { window.__live = false; });
  await page.waitForFunction(() => document.getElementById('project-chat-btn').style.display === 'none');
  await page.evaluate(() => { window.__live = true; });
  await page.waitForFunction(() => document.getElementById('project-chat-btn').style.display === 'inline-flex');

  // From here the page's new timers run on a fake clock, the poll's among them.
  await page.clock.install();
  const lists = countRequests(page, /\/rpc\/list_project_messages$/);
  await page.click('#project-chat-btn');
  await page.waitForFunction(() => document.getElementById('project-chat-messages').textContent === 'No messages yet. Start the conversation.');
  await post(other, projectId, 'arrives by polling');
  await page.clock.runFor(5000);
  await waitForTexts(page, ['arrives by polling']);

  // The AI tab holds its notice.
  await page.click('.project-chat-tab[data-chat-tab="ai"]');
  assert.equal(await page.isVisible('.project-chat-tab-body[data-chat-tab="ai"] .project-chat-notice'), true);
  assert.equal(await page.isVisible('#project-chat-messages'), false);
  await page.click('.project-chat-tab[data-chat-tab="project"]');

  // Closed by each way out; no list is asked for while closed, and reopening asks at once.
  const closers = [
    ['the close button', () => page.click('#project-chat-panel .cloud-modal-close')],
    ['the chat button', () => page.click('#project-chat-btn')],
    ['Escape', () => page.keyboard.press('Escape')],
    ['a click on the board', () => page.mouse.click(400, 500)],
  ];
  for (const [way, close] of closers) {
    if (!(await page.isVisible('#project-chat-panel'))) await page.click('#project-chat-btn');
    await page.waitForSelector('#project-chat-panel', { state: 'visible' });
    await close();
    assert.equal(await page.isVisible('#project-chat-panel'), false, way);
  }
  await post(other, projectId, 'sent while closed');
  const beforeClosed = lists.length;
  await page.clock.runFor(11000);
  await page.click('#project-chat-btn');
  await waitForTexts(page, ['arrives by polling', 'sent while closed']);
  // Polls while closed would have been asked for before the reopening's own load.
  assert.equal(lists.length - beforeClosed, 1, 'only the reopening asked for the list');
});
