// Touch top bar: takes over the desktop's project title and sync chip, and shows touch-sized
// chat and account buttons that follow the desktop buttons' visibility.
(function () {
  'use strict';

  const SLOT_RETRY_MS = 100;
  const BUTTON_ICON_PX = 22;

  const byId = (id) => document.getElementById(id);

  function iconButton(id, label, iconKey) {
    const button = document.createElement('button');
    button.type = 'button';
    button.id = id;
    button.className = 'm-icon-btn m-tap';
    button.setAttribute('aria-label', label);
    const icons = window.MobileIcons;
    if (icons && typeof icons.html === 'function') button.innerHTML = icons.html(iconKey, { size: BUTTON_ICON_PX });
    return button;
  }

  function run(paths) {
    window.MobileDom.runOperation(paths);
  }

  // Re-checked whenever the desktop code restyles its button (sign-in, project sharing).
  function mirror(desktop, button, hidden, { atStart = true } = {}) {
    const apply = () => { button.hidden = hidden(desktop); };
    if (atStart) apply();
    new MutationObserver(apply).observe(desktop, { attributes: true, attributeFilter: ['style', 'class'] });
  }

  function moveTitle(slot) {
    const chip = byId('project-title-chip');
    if (!chip) return;
    slot.append(chip);
    const sync = byId('sync-status-btn');
    if (sync) chip.after(sync);
  }

  function addChatButton(slot) {
    const desktop = byId('project-chat-btn');
    if (!desktop || byId('m-project-chat-btn')) return;
    const button = iconButton('m-project-chat-btn', 'Project chat', 'chat');
    button.addEventListener('click', () => run(['toggleProjectChatPanel']));
    slot.append(button);
    mirror(desktop, button, (element) => element.style.display === 'none');
  }

  function openAccount() {
    if (typeof window.MobileCloud?.openAccount === 'function') run(['MobileCloud.openAccount']);
    else run(['toggleAccountMenu']);
  }

  function addAccountButton(slot) {
    const desktop = byId('cloud-account-btn');
    if (!desktop || byId('m-cloud-account-btn')) return;
    const button = iconButton('m-cloud-account-btn', 'Account', 'user');
    button.addEventListener('click', (event) => {
      // The desktop account menu closes on any click that reaches the document.
      event.stopPropagation();
      openAccount();
    });
    slot.append(button);
    // Shown at start: the cloud code settles the desktop button's state later and restyles it then.
    mirror(desktop, button, (element) => element.getClientRects().length === 0 && element.style.display === 'none',
      { atStart: false });
  }

  let installed = false;

  function install() {
    if (installed) return;
    const title = byId('m-topbar-title-slot');
    const right = byId('m-topbar-right-slot');
    if (!title || !right) {
      setTimeout(install, SLOT_RETRY_MS);
      return;
    }
    installed = true;
    moveTitle(title);
    addChatButton(right);
    addAccountButton(right);
  }

  window.addEventListener('quorvane-mobile-ready', install);
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', install);
  else install();
})();
