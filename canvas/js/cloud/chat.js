// Project chat: the panel beside the board where the members of a live project talk. Messages are
// rows on the backend, read and written through its procedures and polled while the panel is open;
// text starting with "/" is a command.
(function () {
  'use strict';

  const BUTTON_SYNC_MS = 1200;
  const POLL_MS = 5000;
  const PAGE_SIZE = 100;
  const MAX_MESSAGE_CHARS = 2000;
  const DEFAULT_AVATAR = '../assets/person.svg';
  const MISSING_MIGRATION_REASON = 'Project chat requires the latest database migration. Apply supabase/migrations/20260307_identity_chat_fonts.sql.';
  const UNAVAILABLE_MESSAGE = 'Project chat is unavailable until database migration is applied';
  const EMPTY_TEXT = 'No messages yet. Start the conversation.';
  const DELETING_LEVELS = ['owner', 'admin'];

  const chat = {
    open: false,
    tab: 'project',
    pollTimer: null,
    loading: false,
    unavailable: false,
    reason: '',
  };

  const byId = (id) => document.getElementById(id);
  const isLive = () => Boolean(window.isLiveProjectSession?.());
  const projectId = () => window.getCloudProject?.()?.id || null;

  // A procedure the backend does not have yet: its schema lacks the migration that adds it.
  function isMissingProcedure(error, name) {
    if (!error) return false;
    if (error.code === 'PGRST202') return true;
    const details = String(error.details || '').toLowerCase();
    if (details.includes('schema cache') || (name && details.includes(name))) return true;
    const message = String(error.message || '').toLowerCase();
    return Boolean(name) && message.includes(name) && message.includes('schema');
  }

  // ---- the title-bar button ----

  function syncProjectChatButtonVisibility() {
    const button = byId('project-chat-btn');
    if (button) button.style.display = isLive() ? 'inline-flex' : 'none';
  }

  // ---- unavailable ----

  function markUnavailable() {
    chat.unavailable = true;
    chat.reason = MISSING_MIGRATION_REASON;
    stopPolling();
    const input = byId('project-chat-input');
    if (input) input.disabled = true;
    showNotice(chat.reason);
  }

  // ---- the list ----

  function showNotice(text) {
    const list = byId('project-chat-messages');
    if (!list) return;
    const notice = document.createElement('div');
    notice.className = 'project-chat-notice';
    notice.textContent = text;
    list.replaceChildren(notice);
  }

  function formatTime(value) {
    const date = new Date(value);
    if (Number.isNaN(date.getTime())) return '';
    return date.toLocaleString(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
  }

  function avatarOf(row) {
    const image = document.createElement('img');
    image.className = 'project-chat-avatar';
    image.alt = '';
    image.draggable = false;
    image.referrerPolicy = 'no-referrer';
    image.addEventListener('error', () => { image.src = DEFAULT_AVATAR; }, { once: true });
    image.src = typeof row.avatar_url === 'string' && row.avatar_url ? row.avatar_url : DEFAULT_AVATAR;
    return image;
  }

  function span(className, text) {
    const element = document.createElement('span');
    element.className = className;
    element.textContent = text;
    return element;
  }

  function mayDelete(row) {
    const userId = window.getUser?.()?.id;
    return (userId && row.user_id === userId) || DELETING_LEVELS.includes(window.getCloudAccessLevel?.());
  }

  function messageElement(row) {
    const item = document.createElement('div');
    item.className = 'project-chat-message';
    item.dataset.messageId = String(row.id ?? '');
    const body = document.createElement('div');
    body.className = 'project-chat-message-body';
    const meta = document.createElement('div');
    meta.className = 'project-chat-meta';
    meta.appendChild(span('project-chat-author', row.display_name || row.username || 'User'));
    if (row.username) meta.appendChild(span('project-chat-username', `@${row.username}`));
    meta.appendChild(span('project-chat-time', formatTime(row.created_at)));
    if (mayDelete(row)) {
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'project-chat-delete';
      remove.textContent = 'Delete';
      remove.addEventListener('click', () => deleteMessage(row.id));
      meta.appendChild(remove);
    }
    const text = document.createElement('div');
    text.className = 'project-chat-text';
    text.textContent = String(row.message_text ?? '');
    body.append(meta, text);
    item.append(avatarOf(row), body);
    return item;
  }

  function renderMessages(rows) {
    const list = byId('project-chat-messages');
    if (!list) return;
    if (rows.length === 0) {
      showNotice(EMPTY_TEXT);
      return;
    }
    list.replaceChildren(...rows.slice().reverse().map(messageElement));
    list.scrollTop = list.scrollHeight;
  }

  async function loadMessages() {
    if (chat.loading || !isLive()) return;
    if (chat.unavailable) {
      showNotice(chat.reason);
      return;
    }
    const client = window.getSupabase?.();
    if (!client || !window.getUser?.()) return;
    chat.loading = true;
    try {
      const { data, error } = await client.rpc('list_project_messages', { p_project_id: projectId(), p_limit: PAGE_SIZE, p_before: null });
      if (isMissingProcedure(error, 'list_project_messages')) markUnavailable();
      else if (error) console.warn('[Chat] Messages could not be loaded:', error.message || error);
      else if (chat.open) renderMessages(Array.isArray(data) ? data : []);
    } catch (error) {
      console.warn('[Chat] Messages could not be loaded:', error?.message || error);
    } finally {
      chat.loading = false;
    }
  }

  // ---- polling ----

  function stopPolling() {
    clearInterval(chat.pollTimer);
    chat.pollTimer = null;
  }

  function restartPolling() {
    stopPolling();
    if (chat.open && chat.tab === 'project' && !chat.unavailable) chat.pollTimer = setInterval(loadMessages, POLL_MS);
  }

  // ---- the panel ----

  function switchProjectChatTab(tab) {
    chat.tab = tab === 'ai' ? 'ai' : 'project';
    const panel = byId('project-chat-panel');
    for (const element of panel?.querySelectorAll('[data-chat-tab]') || []) {
      const active = element.dataset.chatTab === chat.tab;
      element.classList.toggle('active', active);
      if (element.getAttribute('role') === 'tab') element.setAttribute('aria-selected', String(active));
    }
    if (chat.tab === 'project') loadMessages();
    restartPolling();
  }

  function openPanel() {
    if (!isLive()) {
      window.showCloudError('Open a live project to use chat');
      return;
    }
    const panel = byId('project-chat-panel');
    if (!panel) return;
    chat.open = true;
    panel.style.display = 'flex';
    byId('project-chat-btn')?.setAttribute('aria-expanded', 'true');
    switchProjectChatTab('project');
    if (chat.unavailable) showNotice(chat.reason);
  }

  function closeProjectChatPanel() {
    chat.open = false;
    stopPolling();
    const panel = byId('project-chat-panel');
    if (panel) panel.style.display = 'none';
    byId('project-chat-btn')?.setAttribute('aria-expanded', 'false');
    clearCommandCard();
  }

  function toggleProjectChatPanel() {
    if (chat.open) closeProjectChatPanel();
    else openPanel();
  }

  // ---- the command card ----

  function clearCommandCard() {
    const card = byId('project-chat-command-card');
    if (!card) return;
    card.replaceChildren();
    card.hidden = true;
  }

  // lines: [text] or [[command, description]] rows, each shown as text.
  function showCommandCard(title, lines) {
    const card = byId('project-chat-command-card');
    if (!card) return;
    const heading = document.createElement('div');
    heading.className = 'project-chat-card-title';
    heading.textContent = title;
    const rows = lines.map((line) => {
      const row = document.createElement('div');
      row.className = 'project-chat-card-row';
      if (Array.isArray(line)) row.append(span('project-chat-card-command', line[0]), span('project-chat-card-text', line[1]));
      else row.textContent = line;
      return row;
    });
    card.replaceChildren(heading, ...rows);
    card.hidden = false;
  }

  async function invite(identifier) {
    clearCommandCard();
    if (!isLive()) {
      window.showCloudError('Open a live project to invite collaborators');
      return;
    }
    if (!identifier) {
      showCommandCard('Usage', ['/invite name@example.com', '/invite @username']);
      return;
    }
    try {
      await window.invokeSecureFunction('invite-member', { body: { projectId: projectId(), identifier, role: 'viewer' } });
    } catch (error) {
      console.warn('[Chat] Invite failed:', error?.message || error);
    }
    // The same answer whether or not the address belongs to anyone.
    window.showCloudSuccess('Invite request received');
  }

  async function runCommand(text) {
    const body = text.slice(1);
    const space = body.indexOf(' ');
    const command = (space < 0 ? body : body.slice(0, space)).toLowerCase();
    const argument = space < 0 ? '' : body.slice(space + 1).trim();
    if (command === 'help') {
      showCommandCard('Available commands', [['/help', 'Show commands'], ['/invite email or @username', 'Send project invite']]);
    } else if (command === 'invite') {
      await invite(argument);
    } else {
      showCommandCard(`Unknown command: ${command}`, ['Try /help.']);
    }
  }

  // ---- sending and deleting ----

  async function sendProjectChatMessage() {
    if (!isLive()) {
      window.showCloudError('Chat is available in live projects only');
      return;
    }
    const client = window.getSupabase?.();
    if (!client || !window.getUser?.()) {
      window.showCloudError('Sign in to post messages');
      return;
    }
    const input = byId('project-chat-input');
    const text = String(input?.value ?? '').trim();
    if (!text) return;
    if (chat.unavailable) {
      window.showCloudError(UNAVAILABLE_MESSAGE);
      return;
    }
    if (text.startsWith('/')) {
      await runCommand(text);
      if (input) input.value = '';
      return;
    }
    if (text.length > MAX_MESSAGE_CHARS) {
      window.showCloudError(`Message exceeds ${MAX_MESSAGE_CHARS} characters`);
      return;
    }
    const { error } = await client.rpc('insert_project_message', { p_project_id: projectId(), p_message_text: text });
    if (isMissingProcedure(error, 'insert_project_message')) {
      markUnavailable();
    } else if (error) {
      const rateLimited = String(error.message || '').toLowerCase().includes('rate');
      window.showCloudError(rateLimited ? 'Rate limit: max 3 messages every 10 seconds' : 'Unable to send message');
    } else {
      // What was typed while the message was on its way stays.
      if (input && input.value.trim() === text) input.value = '';
      clearCommandCard();
      await loadMessages();
    }
  }

  async function deleteMessage(messageId) {
    const client = window.getSupabase?.();
    if (!client) return;
    const { error } = await client.rpc('delete_project_message', { p_message_id: messageId });
    if (isMissingProcedure(error, 'delete_project_message')) markUnavailable();
    else if (error) window.showCloudError('Unable to delete message');
    else await loadMessages();
  }

  // ---- wiring ----

  function onDocumentClick(event) {
    if (!chat.open) return;
    const panel = byId('project-chat-panel');
    const button = byId('project-chat-btn');
    if (panel?.contains(event.target) || button?.contains(event.target)) return;
    closeProjectChatPanel();
  }

  function wire() {
    const panel = byId('project-chat-panel');
    const button = byId('project-chat-btn');
    if (!panel || !button || panel.dataset.wired === '1') return;
    panel.dataset.wired = '1';
    button.addEventListener('click', () => window.toggleProjectChatPanel());
    panel.querySelector('.cloud-modal-close')?.addEventListener('click', () => window.closeProjectChatPanel());
    for (const tab of panel.querySelectorAll('[role="tab"][data-chat-tab]')) {
      tab.addEventListener('click', () => window.switchProjectChatTab(tab.dataset.chatTab));
    }
    panel.querySelector('.project-chat-form')?.addEventListener('submit', (event) => {
      event.preventDefault();
      window.sendProjectChatMessage();
    });
    document.addEventListener('click', onDocumentClick);
    document.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && chat.open) closeProjectChatPanel();
    });
    syncProjectChatButtonVisibility();
    setInterval(syncProjectChatButtonVisibility, BUTTON_SYNC_MS);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire, { once: true });
  else wire();

  Object.assign(window, {
    toggleProjectChatPanel,
    closeProjectChatPanel,
    switchProjectChatTab,
    sendProjectChatMessage,
    syncProjectChatButtonVisibility,
    isMissingCloudProcedure: isMissingProcedure,
  });
})();
