// The touch note picker: a searchable grid of every note type, in place of the desktop
// composer's first step. A tile hands its type to the touch composer.
(function () {
  'use strict';

  const SHEET_ID = 'm-note-picker';
  const ALL = 'all';
  const TILE_ICON_PX = 24;
  const SEARCH_ICON_PX = 18;
  const EMPTY_TEXT = 'No note types match.';

  // Used when the page has no type registry.
  const FALLBACK_CATEGORIES = [
    {
      category: 'basics',
      label: 'Basics',
      types: [
        { name: 'regular', label: 'Text Note', description: 'Rich text note with title' },
        { name: 'checklist', label: 'Checklist', description: 'Todo list with checkboxes' },
        { name: 'sticky', label: 'Sticky Note', description: 'Colorful shaped note' },
        { name: 'plaintext', label: 'Plain Text', description: 'Clean text with custom font' },
        { name: 'code', label: 'Code Snippet', description: 'Syntax-highlighted code' },
      ],
    },
    {
      category: 'media',
      label: 'Media',
      types: [
        { name: 'image', label: 'Image', description: 'Image from file or clipboard' },
        { name: 'voice', label: 'Voice Note', description: 'Audio recording with waveform' },
      ],
    },
  ];

  const TYPE_ICONS = {
    regular: 'toolNote',
    checklist: 'listBullet',
    sticky: 'toolNote',
    plaintext: 'toolPen',
    code: 'toolSquare',
    markdown: 'document',
    image: 'background',
    voice: 'volume',
    embed: 'link',
    moodboard: 'layers',
    bookmark: 'link',
    kanban: 'layers',
    planner: 'newPage',
    poll: 'listNumber',
    table: 'layers',
    timeline: 'centerView',
    countdown: 'rotateReset',
    chart: 'layers',
    'color-palette': 'palette',
    diff: 'copy',
    'math-latex': 'star',
  };
  const DEFAULT_ICON = 'toolNote';

  function categories() {
    const registry = window.NoteTypeRegistry;
    if (typeof registry?.getCategoryList !== 'function') return FALLBACK_CATEGORIES;
    try {
      return registry.getCategoryList();
    } catch (error) {
      console.warn('[MobileNotePicker] The type registry failed:', error);
      return FALLBACK_CATEGORIES;
    }
  }

  // By type name, else the type's own icon when the registry has a drawing for it.
  function iconKey(type) {
    if (TYPE_ICONS[type.name]) return TYPE_ICONS[type.name];
    const icons = window.MobileIcons;
    const own = type.icon;
    const known = own && (Object.prototype.hasOwnProperty.call(icons.ASSET_PATHS || {}, own)
      || Object.prototype.hasOwnProperty.call(icons.INLINE_SVGS || {}, own));
    return known ? own : DEFAULT_ICON;
  }

  function matchingTypes(groups, category, query) {
    const needle = query.trim().toLowerCase();
    const chosen = category === ALL ? groups : groups.filter((group) => group.category === category);
    return chosen.flatMap((group) => group.types).filter((type) => {
      if (!needle) return true;
      return [type.name, type.label, type.description].join(' ').toLowerCase().includes(needle);
    });
  }

  const element = (tag, className, text) => window.MobileDom.element(tag, className, text);

  function buildTile(type, onChoose) {
    const tile = element('button', 'm-note-picker-tile');
    tile.type = 'button';
    tile.dataset.type = type.name;
    const icon = element('div', 'm-note-picker-tile-icon');
    icon.appendChild(window.MobileIcons.element(iconKey(type), { size: TILE_ICON_PX }));
    tile.append(icon, element('div', 'm-note-picker-tile-label', type.label || type.name));
    if (type.description) tile.appendChild(element('div', 'm-note-picker-tile-desc', type.description));
    // The press shows on touch at once, before the browser decides it was a tap.
    tile.addEventListener('touchstart', () => tile.classList.add('is-pressed'), { passive: true });
    for (const name of ['touchend', 'touchcancel']) {
      tile.addEventListener(name, () => tile.classList.remove('is-pressed'), { passive: true });
    }
    tile.addEventListener('click', () => onChoose(type.name));
    return tile;
  }

  function open(options = {}) {
    if (window.MobileSheets.isOpen(SHEET_ID)) return window.MobileSheets.get(SHEET_ID);
    const atPoint = options.atPoint || null;
    const groups = categories();
    let category = ALL;

    const content = element('div', 'm-note-picker');
    const searchRow = element('div', 'm-note-picker-search');
    const searchIcon = element('span', 'm-note-picker-search-icon');
    searchIcon.appendChild(window.MobileIcons.element('search', { size: SEARCH_ICON_PX }));
    const search = element('input', 'm-input');
    search.type = 'search';
    search.placeholder = 'Search note types...';
    search.setAttribute('aria-label', 'Search note types');
    searchRow.append(searchIcon, search);
    const chips = element('div', 'm-note-picker-chips');
    const grid = element('div', 'm-note-picker-grid');

    const choose = (name) => {
      close();
      if (typeof window.MobileComposer?.openForType === 'function') {
        window.MobileComposer.openForType(name, atPoint ? { atPoint } : {});
      }
    };

    const render = () => {
      const types = matchingTypes(groups, category, search.value);
      grid.replaceChildren(...types.map((type) => buildTile(type, choose)));
      if (!types.length) grid.appendChild(element('div', 'm-note-picker-empty', EMPTY_TEXT));
      for (const chip of chips.children) chip.classList.toggle('is-active', chip.dataset.category === category);
    };

    for (const { category: id, label } of [{ category: ALL, label: 'All' }, ...groups]) {
      const chip = element('button', 'm-chip', label);
      chip.type = 'button';
      chip.dataset.category = id;
      chip.addEventListener('click', () => {
        category = id;
        render();
      });
      chips.appendChild(chip);
    }
    search.addEventListener('input', render);
    render();

    content.append(searchRow, chips, grid);
    return window.MobileSheets.open(SHEET_ID, {
      type: window.MobileSheets.TYPES.FULL, title: 'Add Note', noPadding: true, content,
    });
  }

  function close() {
    return window.MobileSheets.close(SHEET_ID);
  }

  window.MobileNotePicker = { open, close };
})();
