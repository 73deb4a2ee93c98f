// Support site and legal pages: builds their addresses on the product web site and opens them
// outside the program (the system browser in the desktop program, a new tab elsewhere). In a
// plain browser it also keeps the cookie preference asked for by a banner on the first visit.
(function () {
  'use strict';

  // Used when the legal page list is not loaded; it carries the same address.
  const SUPPORT_BASE_URL = 'https://quorvane.app/support/';
  const POLICY_FILES = {
    agreements: 'agreements.html',
    privacy: 'privacy.html',
    terms: 'terms.html',
    cookies: 'cookies.html',
    rights: 'rights.html',
    dpa: 'dpa.html',
    subprocessors: 'subprocessors.html',
    security: 'security.html',
  };
  const DEFAULT_POLICY_FILE = POLICY_FILES.agreements;
  const COOKIE_CONSENT_KEY = 'quorvane.cookieConsent.v1';
  const COOKIE_CHOICES = ['accept_all', 'reject_non_essential'];

  function runsInHost() {
    return window.location.protocol === 'host:' || Boolean(window.__HOST__) || document.body.classList.contains('host-app');
  }

  function supportBaseUrl() {
    return window.QuorvaneLegal?.SUPPORT_BASE_URL || SUPPORT_BASE_URL;
  }

  function buildSupportUrl(relativePath) {
    return new URL(String(relativePath ?? '').replace(/^\/+/, ''), supportBaseUrl()).href;
  }

  async function openExternalUrl(url) {
    if (!url) return false;
    const opener = window.__HOST__?.opener?.openUrl;
    if (typeof opener === 'function') {
      try {
        await opener(url);
        return true;
      } catch (error) {
        console.warn('[Links] The system could not open the address:', error);
      }
    }
    const shellOpen = window.__HOST__?.shell?.open;
    if (typeof shellOpen === 'function') {
      try {
        await shellOpen(url);
        return true;
      } catch (error) {
        console.warn('[Links] The shell could not open the address:', error);
      }
    }
    return openInNewBrowsingContext(url);
  }

  // A window opened with "noopener" is never handed back, so a blocked one could not be told apart:
  // open an empty one, cut it loose, and let its own empty document go on, which sends no referrer.
  function openInNewBrowsingContext(url) {
    try {
      const opened = window.open('', '_blank');
      if (!opened) return false;
      opened.opener = null;
      const forward = opened.document.createElement('meta');
      forward.httpEquiv = 'refresh';
      forward.content = `0;url=${new URL(url).href}`;
      opened.document.head.append(forward);
      return true;
    } catch {
      return false;
    }
  }

  function resolveLegalPolicyPath(policyKey) {
    if (window.QuorvaneLegal) return window.QuorvaneLegal.getPolicyPath(policyKey);
    return Object.prototype.hasOwnProperty.call(POLICY_FILES, policyKey) ? POLICY_FILES[policyKey] : DEFAULT_POLICY_FILE;
  }

  function openSupportHub() {
    return openExternalUrl(supportBaseUrl());
  }

  function openLegalPage(policyKey) {
    const key = typeof policyKey === 'string' ? policyKey.toLowerCase() : '';
    // The desktop program keeps no cookies to have a policy about.
    if (key === 'cookies' && runsInHost()) return false;
    return openExternalUrl(buildSupportUrl(resolveLegalPolicyPath(key)));
  }

  function openAgreementsHub() {
    return openLegalPage('agreements');
  }

  // ---- Cookie preference (plain browser only) ----

  function readCookieChoice() {
    try {
      const record = JSON.parse(localStorage.getItem(COOKIE_CONSENT_KEY));
      return record && COOKIE_CHOICES.includes(record.choice) ? record.choice : null;
    } catch {
      return null;
    }
  }

  function storeCookieChoice(choice) {
    try {
      localStorage.setItem(COOKIE_CONSENT_KEY, JSON.stringify({ version: 1, choice, updatedAt: new Date().toISOString() }));
    } catch (error) {
      console.warn('[Links] Could not store the cookie preference:', error);
    }
  }

  function removeCookieBanner() {
    document.querySelector('.cookie-banner')?.remove();
  }

  function buildCookieBanner() {
    const banner = document.createElement('div');
    banner.className = 'cookie-banner';
    banner.setAttribute('role', 'dialog');
    banner.setAttribute('aria-label', 'Cookie preferences');
    const text = document.createElement('p');
    text.className = 'cookie-banner-text';
    text.textContent = 'Quorvane keeps your settings and unsaved work in this browser. Optional cookies are used only if you accept them. ';
    const policy = document.createElement('button');
    policy.type = 'button';
    policy.className = 'cookie-banner-link';
    policy.textContent = 'Cookie Policy';
    policy.addEventListener('click', () => openLegalPage('cookies'));
    text.append(policy);
    const actions = document.createElement('div');
    actions.className = 'cookie-banner-actions';
    for (const [choice, label, style] of [['reject_non_essential', 'Reject Non-Essential', 'btn-secondary'], ['accept_all', 'Accept All', 'btn-primary']]) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = `btn ${style}`;
      button.dataset.cookieChoice = choice;
      button.textContent = label;
      button.addEventListener('click', () => {
        storeCookieChoice(choice);
        removeCookieBanner();
      });
      actions.append(button);
    }
    banner.append(text, actions);
    return banner;
  }

  function showCookieConsentBanner(force = false) {
    if (runsInHost()) {
      removeCookieBanner();
      return false;
    }
    if (!force && readCookieChoice()) return false;
    if (!document.querySelector('.cookie-banner')) document.body.append(buildCookieBanner());
    return true;
  }

  // Asked from a dialog (the settings), which would cover the banner: that dialog closes first.
  function openCookieSettings() {
    if (runsInHost()) return false;
    window.closeAllWindows();
    return showCookieConsentBanner(true);
  }

  document.addEventListener('DOMContentLoaded', () => showCookieConsentBanner(), { once: true });

  Object.assign(window, {
    buildSupportUrl,
    openExternalUrl,
    resolveLegalPolicyPath,
    openSupportHub,
    openLegalPage,
    openAgreementsHub,
    showCookieConsentBanner,
    openCookieSettings,
  });
})();
