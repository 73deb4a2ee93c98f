// The touch composer: a short form for the simple note types, creating the note through the
// desktop's createNote; every other type gets the desktop composer itself, inside a sheet.
(function () {
  'use strict';

  const SHEET_ID = 'm-composer-sheet';
  const DESKTOP_SHEET_ID = 'm-adapter-modal-create';
  const MOBILE_NATIVE_TYPES = ['regular', 'checklist', 'sticky', 'plaintext', 'code', 'image'];
  const DEFAULT_POINT = { x: 500, y: 500 };

  const STICKY_SHAPES = [
    ['square', 'Square'], ['heart', 'Heart'], ['diamond', 'Diamond'], ['hexagon', 'Hexagon'],
    ['speech-bubble', 'Speech Bubble'],
  ];
  const CODE_LANGUAGES = [
    ['javascript', 'JavaScript'], ['python', 'Python'], ['html', 'HTML'], ['css', 'CSS'], ['json', 'JSON'],
    ['sql', 'SQL'], ['bash', 'Bash'], ['default', 'Plain'],
  ];

  const field = {
    title: (placeholder = 'Title...', label = 'Title') => ({ label, control: 'text', id: 'm-composer-title', placeholder }),
    body: (label, placeholder, rows) => ({ label, control: 'textarea', id: 'm-composer-body', placeholder, rows }),
    color: (value, label = 'Color') => ({ label, control: 'color', id: 'm-composer-color', value }),
  };

  // Per type: the form's title, its fields and what createNote receives besides the title.
  const FORMS = {
    regular: {
      title: 'Text Note',
      fields: [field.title(), field.body('Content', 'Your text...', 6), field.color('#bcd9ff')],
      extra: (values) => ({ content: plainText(values.body), bg: values.color, bodyBg: values.color }),
    },
    checklist: {
      title: 'Checklist',
      fields: [field.title(), field.body('Items (one per line)', 'One item per line...'), field.color('#e0e7ff')],
      extra: (values) => ({ content: checklistMarkup(values.body), bg: values.color, bodyBg: values.color }),
    },
    sticky: {
      title: 'Sticky Note',
      fields: [field.title('Sticky text', 'Text'), field.color('#fff176'),
        { label: 'Shape', control: 'select', id: 'm-composer-shape', options: STICKY_SHAPES }],
      extra: (values) => ({ content: plainText(values.title), bg: values.color, bodyBg: values.color, shape: values.shape }),
    },
    plaintext: {
      title: 'Plain Text',
      fields: [field.body('Text', 'Plain text...'), field.color('#111111', 'Text Color')],
      extra: (values) => ({ content: plainText(values.body), textColor: values.color }),
    },
    code: {
      title: 'Code Snippet',
      fields: [field.title(), { label: 'Language', control: 'select', id: 'm-composer-lang', options: CODE_LANGUAGES },
        field.body('Code', 'code here...')],
      // The code note keeps its text as text.
      extra: (values) => ({ content: values.body, lang: values.lang }),
    },
    image: {
      title: 'Image',
      fields: [field.title('Alt text / caption', 'Caption'), { label: 'Image', control: 'image' }],
      extra: (values) => (values.image ? { content: values.image } : {}),
    },
  };

  const FALLBACK_FORM = {
    fields: [field.title(), field.body('Content', 'Content...'), field.color('#e0e7ff')],
    extra: (values) => ({ content: plainText(values.body), bg: values.color, bodyBg: values.color }),
  };

  const capitalise = (name) => String(name).split(/[\s-]+/).filter(Boolean)
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1)).join(' ');

  // Typed text is text: markup characters show as typed.
  function plainText(text) {
    return window.NoteSecurity.escapeHtml(text || '');
  }

  // One unchecked item per non-blank line.
  function checklistMarkup(text) {
    const holder = document.createElement('div');
    for (const line of String(text || '').split(/\r?\n/)) {
      if (!line.trim()) continue;
      const item = document.createElement('div');
      item.className = 'chk-item';
      item.dataset.checked = 'false';
      const box = document.createElement('div');
      box.className = 'chk-checkbox';
      const label = document.createElement('div');
      label.className = 'chk-text';
      label.setAttribute('contenteditable', 'true');
      label.textContent = line;
      item.append(box, label);
      holder.appendChild(item);
    }
    return holder.innerHTML;
  }

  // ---- the form ----

  const element = (tag, className, text) => window.MobileDom.element(tag, className, text);

  // The file chooser and its preview; the image read so far lives in `form.image`.
  function imageControl(form) {
    const holder = element('div', 'm-composer-image');
    const input = element('input');
    input.type = 'file';
    input.accept = 'image/*';
    input.id = 'm-composer-file';
    input.hidden = true;
    const choose = element('button', 'm-btn m-btn-block m-composer-file-btn', 'Choose file...');
    choose.type = 'button';
    choose.addEventListener('click', () => input.click());
    const previewGroup = element('div', 'm-form-group');
    const preview = element('div', 'm-composer-preview', 'No image selected');
    previewGroup.append(element('label', 'm-form-label', 'Preview'), preview);
    input.addEventListener('change', () => {
      const file = input.files?.[0];
      if (!file || !String(file.type).startsWith('image/')) return;
      choose.textContent = file.name;
      window.readFileAsDataUrl(file).then((dataUrl) => {
        form.image = dataUrl;
        const image = element('img');
        image.alt = '';
        image.src = dataUrl;
        preview.replaceChildren(image);
        preview.classList.add('has-image');
      }, (error) => console.warn('[MobileComposer] The image could not be read:', error));
    });
    holder.append(input, choose);
    return [holder, previewGroup];
  }

  function buildControl(spec) {
    if (spec.control === 'select') {
      const select = element('select', 'm-input');
      for (const [value, label] of spec.options) {
        const option = element('option', '', label);
        option.value = value;
        select.appendChild(option);
      }
      return select;
    }
    const control = element(spec.control === 'textarea' ? 'textarea' : 'input', 'm-input');
    if (spec.control === 'textarea') {
      if (spec.rows) control.rows = spec.rows;
    } else {
      control.type = spec.control;
    }
    if (spec.placeholder) control.placeholder = spec.placeholder;
    if (spec.value) control.value = spec.value;
    return control;
  }

  function buildForm(spec, form) {
    const root = element('form', 'm-composer-form');
    root.noValidate = true;
    root.addEventListener('submit', (event) => event.preventDefault());
    for (const fieldSpec of spec.fields) {
      const group = element('div', 'm-form-group');
      const label = element('label', 'm-form-label', fieldSpec.label);
      if (fieldSpec.control === 'image') {
        const [chooser, preview] = imageControl(form);
        label.htmlFor = 'm-composer-file';
        group.append(label, chooser);
        root.append(group, preview);
        continue;
      }
      const control = buildControl(fieldSpec);
      control.id = fieldSpec.id;
      label.htmlFor = fieldSpec.id;
      group.append(label, control);
      root.appendChild(group);
    }
    return root;
  }

  function readValues(root, form) {
    const value = (id) => root.querySelector(`#${id}`)?.value;
    return {
      title: value('m-composer-title'),
      body: value('m-composer-body'),
      color: value('m-composer-color'),
      shape: value('m-composer-shape'),
      lang: value('m-composer-lang'),
      image: form.image,
    };
  }

  // The centre of the visible board, in board coordinates.
  function viewCentre() {
    const view = typeof window.getVisibleViewport === 'function' ? window.getVisibleViewport() : null;
    if (!view || !(view.width > 0) || !(view.height > 0)) return DEFAULT_POINT;
    return { x: view.x + view.width / 2, y: view.y + view.height / 2 };
  }

  function submit(type, spec, root, form, atPoint) {
    const values = readValues(root, form);
    let title = values.title || '';
    if (type === 'plaintext' && !title) title = String(values.body || '').split(/\r?\n/)[0];
    const extra = spec.extra(values);
    const point = atPoint || viewCentre();
    if (typeof window.createNote !== 'function') {
      console.error('[MobileComposer] window.createNote is not available');
      return;
    }
    try {
      window.createNote(point.x, point.y, title, type, extra);
      if (typeof window.markProjectDirty === 'function') window.markProjectDirty();
    } catch (error) {
      console.error('[MobileComposer] createNote failed:', error);
    }
  }

  function openForm(type, spec, title, atPoint) {
    if (window.MobileSheets.isOpen(SHEET_ID)) return window.MobileSheets.get(SHEET_ID);
    const form = { image: null };
    const root = buildForm(spec, form);
    return window.MobileSheets.open(SHEET_ID, {
      type: window.MobileSheets.TYPES.FULL,
      title: `New ${title}`,
      noPadding: true,
      content: root,
      actions: [
        { label: 'Cancel', variant: 'ghost', block: true },
        { label: 'Create', variant: 'primary', block: true, onTap: () => submit(type, spec, root, form, atPoint) },
      ],
    });
  }

  // ---- the desktop composer ----

  function openDesktopComposer(type, atPoint) {
    const show = typeof window.__desktopShowStandardModalById === 'function'
      ? window.__desktopShowStandardModalById : window.showStandardModalById;
    if (typeof show !== 'function') return false;
    if (atPoint) window.state.tempCreatePos = { x: atPoint.x, y: atPoint.y };
    try {
      window.resetNoteCreationForm();
    } catch (error) {
      // The form is reset again by its own type switch below.
    }
    window.__mobileBypassCreateRedirect = true;
    try {
      show('modal-create');
    } finally {
      window.__mobileBypassCreateRedirect = false;
    }
    const select = document.getElementById('new-note-type');
    if (select) {
      select.value = type;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }
    try {
      window.toggleExtraInputs();
    } catch (error) {
      // Without the desktop's type switch the composer shows its default form.
    }
    window.MobileSheets.wrapDesktopModal('#modal-create', {
      id: DESKTOP_SHEET_ID, type: window.MobileSheets.TYPES.FULL, title: `New ${capitalise(type)}`,
    });
    return true;
  }

  function openForType(type, options = {}) {
    const name = String(type || '').trim().toLowerCase();
    const atPoint = options.atPoint || null;
    if (MOBILE_NATIVE_TYPES.includes(name)) return openForm(name, FORMS[name], FORMS[name].title, atPoint);
    if (openDesktopComposer(name, atPoint)) return window.MobileSheets.get(DESKTOP_SHEET_ID);
    console.warn('[MobileComposer] No desktop composer; using the touch form for', name);
    return openForm(name, FALLBACK_FORM, capitalise(name), atPoint);
  }

  function close() {
    return window.MobileSheets.close(SHEET_ID);
  }

  window.MobileComposer = { openForType, close, MOBILE_NATIVE_TYPES };
})();
