// Support and legal pages: document links and version lines from the legal list, the
// "On this page" contents and the highlight of the section being read.
(function () {
  'use strict';

  const SPY_MARGIN = '-100px 0px -60% 0px';

  function formatEffectiveDate(text) {
    const date = new Date(`${text}T00:00:00Z`);
    if (Number.isNaN(date.getTime())) return text;
    return date.toLocaleDateString('en-GB', { day: 'numeric', month: 'long', year: 'numeric', timeZone: 'UTC' });
  }

  function applyLegalList() {
    const legal = window.QuorvaneLegal;
    const manifest = window.QuorvaneLegalManifest;
    if (!legal || !manifest) return;
    for (const link of document.querySelectorAll('[data-legal-link]')) {
      link.setAttribute('href', legal.getPolicyPath(link.dataset.legalLink));
    }
    const doc = legal.getDocument(document.body.dataset.legalDoc);
    const line = `Effective from ${formatEffectiveDate(manifest.effectiveFrom)} | ${doc.version} | Bundle ${manifest.bundleVersion}`;
    for (const el of document.querySelectorAll('[data-legal-version]')) el.textContent = line;
  }

  function headingText(heading) {
    return heading.textContent.replace(/^\s*\d+\.\s*/, '').trim();
  }

  function setActive(links, id) {
    for (const link of links) link.classList.toggle('active', link.dataset.tocTarget === id);
  }

  function buildContents() {
    const sections = [...document.querySelectorAll('.legal-section')];
    const toc = document.querySelector('nav.legal-toc');
    const sidebar = document.querySelector('.legal-sidebar');
    if (sections.length < 2) {
      if (sidebar) sidebar.hidden = true;
      return;
    }
    if (!toc) return;
    const title = document.createElement('p');
    title.className = 'legal-toc-title';
    title.textContent = 'On this page';
    toc.append(title);
    const links = [];
    const listed = [];
    sections.forEach((section, index) => {
      const heading = section.querySelector('h2');
      if (!heading) return;
      if (!section.id) section.id = `section-${index + 1}`;
      const link = document.createElement('a');
      link.href = `#${section.id}`;
      link.textContent = headingText(heading);
      link.dataset.tocTarget = section.id;
      link.addEventListener('click', (event) => {
        event.preventDefault();
        section.scrollIntoView({ behavior: 'smooth', block: 'start' });
        history.replaceState(null, '', `#${section.id}`);
      });
      toc.append(link);
      links.push(link);
      listed.push(section);
    });
    if (!listed.length) return;
    setActive(links, listed[0].id);
    watchSections(listed, links);
  }

  function watchSections(sections, links) {
    if (typeof IntersectionObserver !== 'function') return;
    const showing = new Set();
    const observer = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (entry.isIntersecting) showing.add(entry.target);
        else showing.delete(entry.target);
      }
      let top = null;
      for (const section of showing) {
        if (!top || section.getBoundingClientRect().top < top.getBoundingClientRect().top) top = section;
      }
      if (top) setActive(links, top.id);
    }, { rootMargin: SPY_MARGIN, threshold: 0 });
    for (const section of sections) observer.observe(section);
  }

  function init() {
    applyLegalList();
    buildContents();
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', init, { once: true });
  else init();
})();
