// Note-type registry: the rich note kinds plug into the note layer through one definition each.
// The basic kinds are built by the note layer itself; their stubs here only feed lists of kinds.
(function () {
  'use strict';

  const CATEGORIES = [
    { category: 'basics', label: 'Basics' },
    { category: 'media', label: 'Media' },
    { category: 'advanced', label: 'Advanced' },
    { category: 'productivity', label: 'Productivity' },
  ];
  const DEFAULT_CATEGORY = 'basics';
  const OPERATIONS = ['createBody', 'initAfterMount', 'serializeContent', 'sanitizeContent', 'applyContent',
    'onDestroy', 'onResize', 'getContextActions', 'getModalControls', 'applyModalChanges'];

  const BASIC_STUBS = [
    ['regular', 'Text Note', 'basics', true, '200px', 'auto', 'note', 'Rich text note with title', 'html'],
    ['checklist', 'Checklist', 'basics', true, '200px', 'auto', 'checklist', 'Todo list with checkboxes', 'html'],
    ['sticky', 'Sticky Note', 'basics', true, '150px', '150px', 'sticky', 'Colorful shaped note', 'html'],
    ['plaintext', 'Plain Text', 'basics', false, '260px', '90px', 'plaintext', 'Clean text with custom font', 'text'],
    ['code', 'Code Snippet', 'basics', true, '400px', '300px', 'code', 'Syntax-highlighted code', 'text'],
    ['image', 'Image', 'media', false, '300px', 'auto', 'image', 'Image from file or clipboard', 'media-ref'],
    ['voice', 'Voice Note', 'media', false, '320px', '64px', 'voice', 'Audio recording with waveform', 'media-ref'],
  ];

  // Insertion order of a Map is registration order; replacing a key keeps its place.
  const types = new Map();

  function normalizeName(name) {
    return typeof name === 'string' ? name.trim().toLowerCase() : '';
  }

  // Why a definition cannot be registered, or '' when it can. Callers invoke the operations
  // without checking their type, so a member that is present but not a function is refused here.
  function definitionFault(typeDef) {
    if (!typeDef || typeof typeDef !== 'object' || Array.isArray(typeDef)) return 'Cannot register a type that is not an object';
    if (!normalizeName(typeDef.name)) return 'Cannot register type without a name';
    const badMember = OPERATIONS.find((member) => typeDef[member] !== undefined && typeof typeDef[member] !== 'function');
    if (badMember) return `Cannot register type "${normalizeName(typeDef.name)}": ${badMember} is not a function`;
    return '';
  }

  function register(typeDef) {
    const fault = definitionFault(typeDef);
    if (fault) {
      console.error(`[NoteTypeRegistry] ${fault}`);
      return false;
    }
    const name = normalizeName(typeDef.name);
    if (types.has(name)) console.warn(`[NoteTypeRegistry] Type "${name}" is already registered and is being overwritten`);
    types.set(name, { ...typeDef, name });
    return true;
  }

  function get(typeName) {
    const name = normalizeName(typeName);
    return (name && types.get(name)) || null;
  }

  function isRegistered(typeName) {
    return get(typeName) !== null;
  }

  function isCustomType(typeName) {
    const definition = get(typeName);
    return Boolean(definition) && !definition.builtin;
  }

  function isBorderCapable(typeName) {
    return Boolean(get(typeName)?.borderCapable);
  }

  function categoryOf(definition) {
    return definition.category || DEFAULT_CATEGORY;
  }

  function getCategoryList() {
    const all = [...types.values()];
    return CATEGORIES
      .map(({ category, label }) => ({ category, label, types: all.filter((definition) => categoryOf(definition) === category) }))
      .filter((group) => group.types.length > 0);
  }

  function getAll() {
    return Object.fromEntries(types);
  }

  function getTypeNames() {
    return [...types.keys()];
  }

  function search(query) {
    const all = [...types.values()];
    if (typeof query !== 'string' || !query.trim()) return all;
    const needle = query.trim().toLowerCase();
    const has = (text) => typeof text === 'string' && text.toLowerCase().includes(needle);
    return all.filter((definition) => definition.name.includes(needle) || has(definition.label) || has(definition.description));
  }

  for (const [name, label, category, borderCapable, defaultWidth, defaultHeight, icon, description, contentFormat] of BASIC_STUBS) {
    register({ name, label, icon, category, description, borderCapable, builtin: true, defaultWidth, defaultHeight, contentFormat });
  }
  console.log(`[NoteTypeRegistry] ${types.size} note types registered`);

  window.NoteTypeRegistry = {
    register, get, isRegistered, isCustomType, isBorderCapable, getCategoryList, getAll, getTypeNames, search,
  };
})();
