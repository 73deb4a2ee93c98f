// Bodies of the basic note kinds: the markup each kind is built with, its wiring, and the
// deferred work after the note is on the board (code text, lazy media, the voice player).
(function () {
  'use strict';

  const MEDIA_PLACEHOLDER = 'data:image/svg+xml,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 width=%221%22 height=%221%22%3E%3Crect width=%221%22 height=%221%22 fill=%22%23e5e5e5%22/%3E%3C/svg%3E';
  const PLAY_ICON_PATH = 'M8 5v14l11-7z';

  function contentText(extra) {
    return typeof extra.content === 'string' ? extra.content : '';
  }

  function editable(element) {
    element.setAttribute('contenteditable', 'true');
    return element;
  }

  function textEditorBody(body, type, extra) {
    const editor = editable(document.createElement('div'));
    editor.className = 'text-editor';
    editor.innerHTML = NoteSecurity.sanitizeRichHtml(contentText(extra), type);
    if (type === 'plaintext') editor.dataset.placeholder = 'Type here...';
    body.appendChild(editor);
  }

  // The alignment is a data attribute of the note (what readers look at first) and of its text,
  // which the style rules align by.
  function stickyBody(note, body, extra) {
    const handle = document.createElement('div');
    handle.className = 'sticky-drag-handle';
    handle.setAttribute('aria-hidden', 'true');
    const content = editable(document.createElement('div'));
    content.className = 'sticky-content';
    const align = NoteSecurity.sanitizeAlign(extra.align);
    note.dataset.align = align;
    content.dataset.align = align;
    content.style.textAlign = align;
    content.innerHTML = NoteSecurity.sanitizeRichHtml(contentText(extra), 'sticky');
    body.append(handle, content);
  }

  function codeBody(body) {
    const container = document.createElement('div');
    container.className = 'code-container';
    const gutter = document.createElement('div');
    gutter.className = 'line-numbers';
    gutter.textContent = '1';
    const editor = document.createElement('div');
    editor.className = 'code-editor';
    // Plain text only: pasted or dropped markup never becomes part of the code.
    editor.setAttribute('contenteditable', 'plaintext-only');
    editor.setAttribute('spellcheck', 'false');
    container.append(gutter, editor);
    body.appendChild(container);
  }

  function checklistBody(body, extra) {
    const progress = document.createElement('div');
    progress.className = 'chk-progress';
    const fill = document.createElement('div');
    fill.className = 'chk-progress-fill';
    fill.style.width = '0%';
    progress.appendChild(fill);
    const container = document.createElement('div');
    container.className = 'checklist-container';
    const seed = contentText(extra) || (extra.allowEmptyChecklist ? '' : 'New item');
    container.innerHTML = NoteSecurity.normalizeChecklistHtml(seed);
    const add = document.createElement('button');
    add.type = 'button';
    add.className = 'chk-add-btn';
    add.textContent = '+ Add Item';
    body.append(progress, container, add);
  }

  function setMediaSource(element, source) {
    if (source.startsWith('ref:')) element.dataset.resId = source.slice(4);
    else if (source) element.dataset.src = source;
  }

  function imageBody(body, type, extra) {
    const wrapper = document.createElement('div');
    wrapper.className = type === 'gif' ? 'gif-wrapper' : (type === 'pdf' ? 'img-wrapper pdf-image' : 'img-wrapper');
    const image = document.createElement('img');
    image.src = MEDIA_PLACEHOLDER;
    image.alt = '';
    image.loading = 'lazy';
    image.draggable = false;
    setMediaSource(image, NoteSecurity.sanitizeMediaSource(contentText(extra), 'image'));
    wrapper.appendChild(image);
    body.appendChild(wrapper);
  }

  function videoBody(body, extra) {
    const wrapper = document.createElement('div');
    wrapper.className = 'video-wrapper';
    const video = document.createElement('video');
    video.controls = true;
    video.preload = 'metadata';
    video.style.backgroundColor = '#000';
    setMediaSource(video, NoteSecurity.sanitizeMediaSource(contentText(extra), 'video'));
    wrapper.appendChild(video);
    body.appendChild(wrapper);
  }

  function voiceBody(body, extra) {
    const container = document.createElement('div');
    container.className = 'voice-note-container';
    const play = document.createElement('button');
    play.type = 'button';
    play.className = 'voice-play-btn';
    play.setAttribute('aria-label', 'Play');
    const icon = window.createSvgElement('svg', { viewBox: '0 0 24 24', width: 24, height: 24, fill: 'currentColor' });
    icon.appendChild(window.createSvgElement('path', { d: PLAY_ICON_PATH }));
    play.appendChild(icon);
    const waveform = window.createSvgElement('svg', { class: 'voice-waveform', viewBox: '0 0 300 48', preserveAspectRatio: 'none' });
    waveform.dataset.audioSrc = NoteSecurity.sanitizeMediaSource(contentText(extra), 'voice');
    const duration = document.createElement('span');
    duration.className = 'voice-duration';
    duration.textContent = '00:00';
    container.append(play, waveform, duration);
    body.appendChild(container);
  }

  function registeredBody(body, type, extra) {
    const definition = NoteTypeRegistry.get(type);
    if (typeof definition?.createBody === 'function') {
      // A registered kind builds its own body and is responsible for escaping what it shows.
      body.innerHTML = definition.createBody(extra);
      return;
    }
    const custom = editable(document.createElement('div'));
    custom.className = 'custom-type-body';
    custom.innerHTML = NoteSecurity.sanitizeContentForType(type, contentText(extra));
    body.appendChild(custom);
  }

  function build(note, body, type, extra, isRegistered) {
    if (isRegistered) return registeredBody(body, type, extra);
    switch (type) {
      case 'sticky': return stickyBody(note, body, extra);
      case 'code': return codeBody(body);
      case 'checklist': return checklistBody(body, extra);
      case 'image': case 'pdf': case 'gif': return imageBody(body, type, extra);
      case 'video': return videoBody(body, extra);
      case 'voice': return voiceBody(body, extra);
      default: return textEditorBody(body, type, extra);
    }
  }

  function wire(note, type) {
    const editors = note.querySelectorAll('.text-editor, .sticky-content');
    for (const editor of editors) {
      editor.addEventListener('focus', () => { editor.dataset.historyStart = editor.innerHTML; });
      editor.addEventListener('input', () => window.handleNoteInput(editor));
      editor.addEventListener('blur', () => window.handleNoteBlur(editor));
    }
    const code = note.querySelector('.code-editor');
    if (code) {
      const gutter = note.querySelector('.line-numbers');
      code.addEventListener('focus', () => { code.dataset.historyStart = window.codeEditorText(code); });
      code.addEventListener('input', () => window.handleCodeInput(code));
      code.addEventListener('keydown', (event) => window.handleCodeKey(event));
      code.addEventListener('scroll', () => { if (gutter) gutter.scrollTop = code.scrollTop; });
    }
    if (type === 'voice') {
      note.querySelector('.voice-play-btn')?.addEventListener('click', (event) => {
        event.stopPropagation();
        window.toggleVoicePlayback?.(note.id);
      });
    }
    if (type === 'checklist') {
      NoteSecurity.bindChecklistInteractions(note);
      window.updateChecklistProgress(note);
    }
  }

  function fillCodeEditor(note, extra) {
    const id = note.id;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const current = document.getElementById(id);
      const editor = current?.querySelector('.code-editor');
      if (!editor) {
        console.warn(`[Notes] Code editor of ${id} is missing`);
        return;
      }
      editor.textContent = window.normalizeCodeText(contentText(extra));
      window.highlightSyntax(editor, current.dataset.lang || 'javascript');
      window.handleCodeInput(editor);
      editor.dataset.historyStart = window.codeEditorText(editor);
    }));
  }

  function refreshGizmoFor(id) {
    if (state.selectedNoteId === id) window.updateGizmo();
  }

  function mountMedia(note, type, extra, options) {
    const id = note.id;
    const content = contentText(extra);
    requestAnimationFrame(() => {
      if (document.getElementById(id) !== note) return;
      const culling = window.visibilityManager;
      if (!note.querySelector('video') && !note.querySelector('img')) return;
      culling.observeNote(note);
      if (type === 'image' || type === 'pdf') culling.prepareImageForLazyLoad(note, content);
      else culling.prepareMediaForLazyLoad(note, content);
    });
    if (type === 'video' && !options.sizeGiven) {
      const video = note.querySelector('video');
      video?.addEventListener('loadedmetadata', () => {
        if (!video.videoWidth || !video.videoHeight) return;
        note.style.width = `${video.videoWidth}px`;
        note.style.height = `${video.videoHeight}px`;
        refreshGizmoFor(id);
        window.announceNoteChange(id, { w: note.style.width, h: note.style.height });
      }, { once: true });
    }
    const resId = note.querySelector('[data-res-id]')?.dataset.resId;
    downloadMissingMedia(note, resId);
  }

  // A reference whose bytes are not here yet comes from the open cloud project's storage.
  function downloadMissingMedia(note, resId) {
    const projectId = window.getCloudProject?.()?.id;
    if (!resId || !projectId || typeof window.downloadProjectAsset !== 'function') return;
    if (window.ResourceManager.getRuntimeBlob(resId)) return;
    Promise.resolve(window.downloadProjectAsset(projectId, resId, { kind: 'asset' })).then((result) => {
      const url = result?.success ? window.ResourceManager.getOrCreateObjectURL(resId) : null;
      const media = note.querySelector('[data-res-id]');
      if (url && media) {
        media.src = url;
        media.dataset.src = url;
      }
    }).catch(() => {});
  }

  function mount(note, type, extra, options) {
    if (type === 'code') fillCodeEditor(note, extra);
    if (['image', 'pdf', 'gif', 'video'].includes(type)) mountMedia(note, type, extra, options);
    if (type === 'voice') {
      const id = note.id;
      const source = note.querySelector('.voice-waveform')?.dataset.audioSrc || '';
      requestAnimationFrame(() => {
        if (!document.getElementById(id)) return;
        window.setVoiceNoteColor?.(id, options.bg);
        if (source) window.initVoiceNotePlayer?.(id, source);
      });
    }
  }

  window.NoteBodies = { build, wire, mount, MEDIA_PLACEHOLDER };
})();
