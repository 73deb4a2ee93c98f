// The list of legal documents: their files, titles and versions, and how a key names one of them.
// Loaded by the support pages and by the main page, which opens the web site's copies.
(function () {
  'use strict';

  const SUPPORT_BASE_URL = 'https://quorvane.app/support/';

  const freeze = Object.freeze;
  const QuorvaneLegalManifest = freeze({
    bundleVersion: 'legal-2026-03-05-v2',
    effectiveFrom: '2026-03-05',
    documents: freeze({
      agreements: freeze({ path: 'agreements.html', title: 'Agreements Hub', version: 'agreements-2026-03-05-v1' }),
      terms: freeze({ path: 'terms.html', title: 'Terms Of Service', version: 'terms-2026-03-05-v2' }),
      privacy: freeze({ path: 'privacy.html', title: 'Privacy Policy', version: 'privacy-2026-03-05-v2' }),
      cookies: freeze({ path: 'cookies.html', title: 'Cookie Policy', version: 'cookies-2026-03-05-v2' }),
      rights: freeze({ path: 'rights.html', title: 'Privacy Rights (UK + US/CA)', version: 'rights-2026-03-05-v2' }),
      dpa: freeze({ path: 'dpa.html', title: 'Data Processing Addendum', version: 'dpa-2026-03-05-v2' }),
      subprocessors: freeze({ path: 'subprocessors.html', title: 'Subprocessors', version: 'subprocessors-2026-03-05-v2' }),
      security: freeze({ path: 'security.html', title: 'Security & Service Commitments', version: 'security-2026-03-05-v2' }),
    }),
  });

  const ALIASES = freeze({ tos: 'terms', privacyrights: 'rights', subprocessor: 'subprocessors' });
  const DEFAULT_KEY = 'agreements';
  const has = (record, key) => Object.prototype.hasOwnProperty.call(record, key);

  function normalizePolicyKey(key) {
    const wanted = String(key ?? '').trim().toLowerCase();
    if (has(QuorvaneLegalManifest.documents, wanted)) return wanted;
    if (has(ALIASES, wanted)) return ALIASES[wanted];
    return DEFAULT_KEY;
  }

  function getDocument(key) {
    return QuorvaneLegalManifest.documents[normalizePolicyKey(key)];
  }

  function getPolicyPath(key) {
    return getDocument(key).path;
  }

  function getPolicyUrl(key) {
    return new URL(getPolicyPath(key), SUPPORT_BASE_URL).href;
  }

  window.QuorvaneLegalManifest = QuorvaneLegalManifest;
  window.QuorvaneLegal = freeze({ SUPPORT_BASE_URL, normalizePolicyKey, getDocument, getPolicyPath, getPolicyUrl });
})();
