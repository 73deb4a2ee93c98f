// The Project Fonts window: the font files the open project carries, added from a file chooser and
// removed again, each shown in its own face.
(function () {
  'use strict';

  const MODAL_ID = 'project-fonts-modal';
  const MAX_FILE_BYTES = 10485760;
  const MAX_FAMILY_CHARS = 80;
  const DEFAULT_FAMILY = 'Custom Font';
  const FONT_NAME = /\.(woff2|ttf|otf)$/i;
  const FONT_TYPES = ['font/woff2', 'font/ttf', 'font/otf', 'font/sfnt', 'application/font-woff2', 'application/x-font-ttf',
    'application/x-font-truetype', 'application/x-font-opentype', 'application/octet-stream'];

  const byId = (id) => document.getElementById(id);

  function acceptedFile(file) {
    if (!file || file.size < 1 || file.size > MAX_FILE_BYTES) return false;
    return FONT_TYPES.includes(String(file.type || '').toLowerCase()) || FONT_NAME.test(String(file.name || ''));
  }

  const singleSpaced = (text) => String(text ?? '').trim().replace(/\s+/g, ' ').slice(0, MAX_FAMILY_CHARS).trim();

  // The typed name, else the file's name without its font extension, else a stand-in.
  function familyFor(file) {
    const typed = singleSpaced(byId('project-font-family-input')?.value);
    if (typed) return typed;
    const fromName = singleSpaced(String(file.name || '').replace(FONT_NAME, '').replace(/[_-]+/g, ' '));
    return fromName || DEFAULT_FAMILY;
  }

  // ---- the list ----

  function fontRow({ id, fontFamily, fileName }) {
    const row = document.createElement('div');
    row.className = 'project-font-row';
    row.dataset.fontId = id;
    const text = document.createElement('div');
    text.className = 'project-font-text';
    const family = document.createElement('div');
    family.className = 'project-font-family';
    family.textContent = fontFamily;
    family.style.fontFamily = `${window.QuorvaneFonts.quoteFamily(fontFamily)}, "Inter", sans-serif`;
    const file = document.createElement('div');
    file.className = 'project-font-file';
    file.textContent = fileName;
    text.append(family, file);
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.className = 'btn btn-secondary project-font-remove';
    remove.textContent = 'Remove';
    remove.addEventListener('click', () => {
      window.removeLocalFont(id);
      renderProjectFontsList();
    });
    row.append(text, remove);
    return row;
  }

  function renderProjectFontsList() {
    const list = byId('project-fonts-list');
    if (!list) return;
    const fonts = Object.values(window.getLocalFontsManifest?.() || {});
    if (fonts.length === 0) {
      const empty = document.createElement('div');
      empty.className = 'project-fonts-empty';
      empty.textContent = 'No project fonts uploaded yet.';
      list.replaceChildren(empty);
      return;
    }
    list.replaceChildren(...fonts.map(fontRow));
  }

  // ---- the window ----

  function openProjectFontsModal() {
    window.closeAllWindows();
    const modal = window.showCloudModalById ? window.showCloudModalById(MODAL_ID) : window.showStandardModalById(MODAL_ID);
    renderProjectFontsList();
    return modal;
  }

  function closeProjectFontsModal() {
    if (window.closeCloudModalById) window.closeCloudModalById(MODAL_ID);
    else window.hideTransientSurface(byId(MODAL_ID), { display: 'none' });
  }

  function triggerProjectFontUpload() {
    byId('project-font-file-input')?.click();
  }

  async function handleProjectFontPicked(event) {
    const input = event?.target;
    const file = input?.files?.[0];
    if (input) input.value = '';
    if (!file) return;
    if (!acceptedFile(file)) {
      window.notifyError('Only WOFF2/TTF/OTF files up to 10MB are allowed');
      return;
    }
    const family = familyFor(file);
    if (typeof window.addLocalFont !== 'function') {
      window.notifyError('Local font support is unavailable');
      return;
    }
    const added = await window.addLocalFont(file, family);
    if (!added) return;
    window.showCloudSuccess?.('Font added to project');
    renderProjectFontsList();
  }

  function wire() {
    const modal = byId(MODAL_ID);
    if (!modal || modal.dataset.wired === '1') return;
    modal.dataset.wired = '1';
    modal.querySelector('.cloud-modal-close')?.addEventListener('click', closeProjectFontsModal);
    byId('project-font-upload-btn')?.addEventListener('click', triggerProjectFontUpload);
    byId('project-font-file-input')?.addEventListener('change', handleProjectFontPicked);
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire);
  else wire();

  Object.assign(window, {
    openProjectFontsModal,
    closeProjectFontsModal,
    triggerProjectFontUpload,
    handleProjectFontPicked,
  });
})();
