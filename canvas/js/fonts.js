// The fonts a note's text can use: a fixed catalogue of system and served families plus the open
// project's own fonts, and the look-up between the font-family values notes store and the entries
// the font pickers show.
(function () {
  'use strict';

  const CHOOSE_FONT_LABEL = 'Choose Font';
  // After a project font's own family, the stack falls back to the served Inter.
  const PROJECT_FALLBACK = '"Inter", "Segoe UI", sans-serif';

  // [id, label, kind, cssStack, aliases]
  const FONT_CATALOG = [
    ['segoe-ui', 'Segoe UI', 'system', '"Segoe UI", "Inter", "Roboto", "Helvetica Neue", Arial, sans-serif', ['segoe ui', 'segoeui']],
    ['arial', 'Arial', 'system', 'Arial, "Helvetica Neue", "Inter", sans-serif', ['arial']],
    ['helvetica-neue', 'Helvetica Neue', 'system', '"Helvetica Neue", Helvetica, Arial, "Inter", sans-serif', ['helvetica neue', 'helvetica']],
    ['tahoma', 'Tahoma', 'system', 'Tahoma, "Segoe UI", "Inter", sans-serif', ['tahoma']],
    ['trebuchet-ms', 'Trebuchet MS', 'system', '"Trebuchet MS", "Segoe UI", "Inter", sans-serif', ['trebuchet ms']],
    ['verdana', 'Verdana', 'system', 'Verdana, "Segoe UI", "Inter", sans-serif', ['verdana']],
    ['georgia', 'Georgia', 'system', 'Georgia, "Times New Roman", serif', ['georgia']],
    ['times-new-roman', 'Times New Roman', 'system', '"Times New Roman", Georgia, serif', ['times new roman', 'times']],
    ['courier-new', 'Courier New', 'system', '"Courier New", "JetBrains Mono", "Fira Code", Consolas, monospace', ['courier new', 'courier']],
    ['consolas', 'Consolas', 'system', 'Consolas, "JetBrains Mono", "Fira Code", "Courier New", monospace', ['consolas']],
    ['inter', 'Inter', 'hosted', '"Inter", "Segoe UI", "Roboto", "Helvetica Neue", Arial, sans-serif', ['inter']],
    ['roboto', 'Roboto', 'hosted', '"Roboto", "Inter", "Segoe UI", Arial, sans-serif', ['roboto']],
    ['open-sans', 'Open Sans', 'hosted', '"Open Sans", "Inter", "Segoe UI", Arial, sans-serif', ['open sans']],
    ['lato', 'Lato', 'hosted', '"Lato", "Inter", "Segoe UI", Arial, sans-serif', ['lato']],
    ['montserrat', 'Montserrat', 'hosted', '"Montserrat", "Inter", "Segoe UI", Arial, sans-serif', ['montserrat']],
    ['poppins', 'Poppins', 'hosted', '"Poppins", "Inter", "Segoe UI", Arial, sans-serif', ['poppins']],
    ['nunito-sans', 'Nunito Sans', 'hosted', '"Nunito Sans", "Inter", "Segoe UI", Arial, sans-serif', ['nunito sans']],
    ['source-sans-3', 'Source Sans 3', 'hosted', '"Source Sans 3", "Inter", "Segoe UI", Arial, sans-serif', ['source sans 3', 'source sans']],
    ['work-sans', 'Work Sans', 'hosted', '"Work Sans", "Inter", "Segoe UI", Arial, sans-serif', ['work sans']],
    ['dm-sans', 'DM Sans', 'hosted', '"DM Sans", "Inter", "Segoe UI", Arial, sans-serif', ['dm sans']],
    ['manrope', 'Manrope', 'hosted', '"Manrope", "Inter", "Segoe UI", Arial, sans-serif', ['manrope']],
    ['rubik', 'Rubik', 'hosted', '"Rubik", "Inter", "Segoe UI", Arial, sans-serif', ['rubik']],
    ['ubuntu', 'Ubuntu', 'hosted', '"Ubuntu", "Inter", "Segoe UI", Arial, sans-serif', ['ubuntu']],
    ['oswald', 'Oswald', 'hosted', '"Oswald", "Inter", "Segoe UI", Arial, sans-serif', ['oswald']],
    ['raleway', 'Raleway', 'hosted', '"Raleway", "Inter", "Segoe UI", Arial, sans-serif', ['raleway']],
    ['merriweather', 'Merriweather', 'hosted', '"Merriweather", Georgia, "Times New Roman", serif', ['merriweather']],
    ['lora', 'Lora', 'hosted', '"Lora", Georgia, "Times New Roman", serif', ['lora']],
    ['playfair-display', 'Playfair Display', 'hosted', '"Playfair Display", Georgia, "Times New Roman", serif', ['playfair display']],
    ['jetbrains-mono', 'JetBrains Mono', 'hosted', '"JetBrains Mono", "Fira Code", Consolas, "Courier New", monospace', ['jetbrains mono']],
    ['fira-code', 'Fira Code', 'hosted', '"Fira Code", "JetBrains Mono", Consolas, "Courier New", monospace', ['fira code']],
  ].map(([id, label, kind, cssStack, aliases]) => Object.freeze({
    id, label, cssStack, previewStack: cssStack, kind, aliases: Object.freeze(aliases),
  }));

  let projectFonts = [];
  let valueTable = new Map();
  let nameTable = new Map();

  const copy = (entry) => ({ ...entry, aliases: entry.aliases.slice() });
  const combined = () => FONT_CATALOG.concat(projectFonts);

  // A family name as the tables hold it: no quotes, trimmed, lower case.
  const normaliseName = (name) => String(name ?? '').replace(/["']/g, '').trim().toLowerCase();
  const familiesOf = (stack) => String(stack ?? '').split(',').map(normaliseName).filter(Boolean);

  // A family as a CSS string: the name may come from a file or another user, so it is escaped
  // rather than spliced between quotes.
  function quoteFamily(family) {
    return `"${String(family ?? '').replace(/[\r\n\f]/g, '').replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
  }

  // The stack of a project's own font: its family, then the served fallbacks.
  const projectFontStack = (family) => `${quoteFamily(family)}, ${PROJECT_FALLBACK}`;

  function rebuildTables() {
    const entries = combined();
    valueTable = new Map();
    nameTable = new Map();
    const ownNames = new Set();
    for (const entry of entries) {
      valueTable.set(entry.cssStack, entry);
      for (const name of [entry.label, ...entry.aliases]) ownNames.add(normaliseName(name));
    }
    // A family that names no entry goes to the last entry whose stack lists it.
    for (const entry of entries) {
      for (const family of [...familiesOf(entry.cssStack), ...familiesOf(entry.previewStack)]) {
        if (!ownNames.has(family)) nameTable.set(family, entry);
      }
    }
    for (const entry of entries) {
      for (const name of [entry.label, ...entry.aliases]) nameTable.set(normaliseName(name), entry);
    }
  }

  function projectEntry(input, index) {
    if (!input || typeof input !== 'object') return null;
    const family = String(input.label ?? input.family ?? input.fontFamily ?? '').trim();
    const cssStack = typeof input.cssStack === 'string' ? input.cssStack.trim() : '';
    if (!family || !cssStack) return null;
    const id = typeof input.id === 'string' && input.id ? input.id : `project-font-${index}`;
    return Object.freeze({
      id, label: family, cssStack, previewStack: cssStack, kind: 'project', aliases: Object.freeze([family.toLowerCase()]),
    });
  }

  function setProjectFonts(entries) {
    const list = Array.isArray(entries) ? entries : [];
    projectFonts = list.map(projectEntry).filter(Boolean);
    rebuildTables();
  }

  // Two modules hold project fonts (the project file's and the cloud project's): each swaps only
  // the entries it registered, the other's stay. Gives the ids now registered.
  function replaceProjectFonts(previousIds, entries) {
    const previous = new Set(previousIds || []);
    const kept = projectFonts.filter((entry) => !previous.has(entry.id));
    const added = (Array.isArray(entries) ? entries : []).map((entry, index) => projectEntry(entry, kept.length + index)).filter(Boolean);
    projectFonts = kept.concat(added);
    rebuildTables();
    return new Set(added.map((entry) => entry.id));
  }

  function findByValue(value) {
    const text = String(value ?? '').trim();
    if (!text) return null;
    const exact = valueTable.get(text);
    if (exact) return copy(exact);
    const first = familiesOf(text)[0];
    const named = first ? nameTable.get(first) : null;
    return named ? copy(named) : null;
  }

  const capitalise = (name) => name.replace(/(^|\s)(\S)/g, (match, space, letter) => space + letter.toUpperCase());

  function getLabelForValue(value, fallback = CHOOSE_FONT_LABEL) {
    const entry = findByValue(value);
    if (entry) return entry.label;
    const first = familiesOf(value)[0];
    return first ? capitalise(first) : fallback;
  }

  function matchOptionFromComputedFamily(family) {
    for (const name of familiesOf(family)) {
      const entry = nameTable.get(name);
      if (entry) return copy(entry);
    }
    return null;
  }

  const getDefaultFontValue = () => FONT_CATALOG[0].cssStack;

  function populateSelect(selectEl) {
    if (!selectEl) return getDefaultFontValue();
    const remembered = findByValue(selectEl.value);
    selectEl.replaceChildren(...combined().map((entry) => {
      const option = new Option(entry.label, entry.cssStack);
      option.dataset.fontId = entry.id;
      option.dataset.fontKind = entry.kind;
      option.style.fontFamily = entry.previewStack;
      return option;
    }));
    const chosen = remembered ? remembered.cssStack : getDefaultFontValue();
    selectEl.value = chosen;
    return chosen;
  }

  // Starts loading every face the elements' text is set in and resolves once all have arrived
  // (or failed, or `capMs` passed). The browser asks for a face only when it lays out text in it:
  // a board shown before then is drawn in a stand-in font and laid out again when the face comes.
  // Only the first served family of each stack is asked for: the later ones are fallbacks.
  function loadFontsOf(elements, capMs = 3000) {
    if (!document.fonts) return Promise.resolve();
    const served = new Set();
    for (const face of document.fonts) served.add(normaliseName(face.family));
    const stacks = new Map();
    const fonts = new Set();
    for (const element of elements) {
      if (!(element instanceof HTMLElement)) continue;
      const style = getComputedStyle(element);
      const stack = style.fontFamily;
      if (!stacks.has(stack)) stacks.set(stack, familiesOf(stack).find((family) => served.has(family)) || null);
      const family = stacks.get(stack);
      if (family) fonts.add(`${style.fontStyle} ${style.fontWeight} 16px ${quoteFamily(family)}`);
    }
    if (fonts.size === 0) return Promise.resolve();
    const loads = Array.from(fonts, (font) => document.fonts.load(font).catch(() => []));
    let timer = null;
    const cap = new Promise((resolve) => { timer = setTimeout(resolve, capMs); });
    return Promise.race([Promise.all(loads), cap]).finally(() => clearTimeout(timer));
  }

  rebuildTables();

  window.QuorvaneFonts = {
    loadFontsOf,
    getCatalog: () => FONT_CATALOG.map(copy),
    getProjectFonts: () => projectFonts.map(copy),
    getCombinedCatalog: () => combined().map(copy),
    getDefaultFontValue,
    findByValue,
    getLabelForValue,
    matchOptionFromComputedFamily,
    populateSelect,
    setProjectFonts,
    replaceProjectFonts,
    quoteFamily,
    projectFontStack,
  };
})();
