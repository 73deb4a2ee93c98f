// Note sanitiser: every note field and HTML fragment from a file, the clipboard, the cloud or a
// peer passes here. DOMPurify does the first pass; our own allow-lists then trim attributes and
// inline styles. Markup is only ever parsed in an inert document, so nothing in it loads or runs.
(function () {
  'use strict';

  if (window.NoteSecurity) return;

  const TITLE_MAX_LENGTH = 300;
  const LAYER_NAME_MAX_LENGTH = 120;
  const FONT_FAMILY_MAX_LENGTH = 120;
  // Ids from outside keep the product's shape, a word, a hyphen, then more ("note-1712-42"). No
  // script name holds a hyphen, so such an element never shadows a page global through the
  // browser's named access (an element "clearCurrentProject" would stand in for that function).
  const SAFE_ID = /^(?=.{2,180}$)[A-Za-z0-9_]+-[A-Za-z0-9_-]*$/;
  const ID_PREFIX = /^[A-Za-z0-9_-]{1,40}$/;
  // Layer ids only ever name a layer in data attributes, never an element: the wider older form.
  const SAFE_LAYER_ID = /^[A-Za-z0-9_-]{1,180}$/;
  const SAFE_REF = /^ref:[A-Za-z0-9._-]+$/;
  const TEXT_ALIGNS = ['left', 'right', 'center', 'justify'];
  const STICKY_SHAPES = ['square', 'rounded', 'circle', 'diamond', 'heart', 'hexagon', 'speech-bubble'];
  const BORDER_STYLES = ['solid', 'dashed'];
  const BORDER_WIDTH_MAX = 24;
  const TEXT_DECORATIONS = ['none', 'underline', 'line-through'];
  const FONT_STYLES = ['normal', 'italic', 'oblique'];
  const FONT_WEIGHTS = ['normal', 'bold', 'bolder', 'lighter', '100', '200', '300', '400', '500', '600', '700', '800', '900'];
  const LEGACY_FONT_SIZES = { 1: '13px', 2: '16px', 3: '17px', 4: '20px', 5: '24px', 6: '32px', 7: '48px' };

  const FORBIDDEN_TAGS = ['script', 'style', 'iframe', 'object', 'embed', 'svg', 'math', 'form', 'input', 'button', 'textarea', 'select'];
  const RICH_TAGS = ['br', 'div', 'p', 'span', 'b', 'strong', 'i', 'em', 'u', 's', 'strike', 'sub', 'sup', 'ul', 'ol', 'li', 'font'];
  // A title's only block is the one the editor wraps an aligned line in; it is kept for its alignment.
  const TITLE_TAGS = ['br', 'div', 'span', 'b', 'strong', 'i', 'em', 'u', 's', 'strike', 'sub', 'sup', 'font'];
  const ALLOWED_ATTRIBUTES = ['style', 'color', 'face', 'size'];
  // Font elements always change (they become spans), and list elements do in checklist rows.
  const PLAIN_RICH_TAGS = RICH_TAGS.filter((tag) => tag !== 'font');
  const PLAIN_CHECKLIST_TAGS = PLAIN_RICH_TAGS.filter((tag) => !['ul', 'ol', 'li'].includes(tag));
  // A title's block stays only with an alignment, which a plain block lacks.
  const PLAIN_TITLE_TAGS = TITLE_TAGS.filter((tag) => tag !== 'font' && tag !== 'div');

  const UNSAFE_CSS_FUNCTION = /(url|expression)\s*\(/i;
  const FONT_SIZE = /^(\d{1,3}(?:\.\d{1,2})?)(px|rem|em|%)$/i;
  // The rich-text toolbar offers exactly the sizes kept here.
  const FONT_SIZE_MIN = 2;
  const FONT_SIZE_MAX = 256;

  // One inert document for all our own parsing: images in it never load, handlers never fire.
  let inertDocument = null;
  function inertDoc() {
    if (!inertDocument) inertDocument = document.implementation.createHTMLDocument('');
    return inertDocument;
  }

  function parseFragment(html) {
    const holder = inertDoc().createElement('div');
    holder.innerHTML = html;
    return holder;
  }

  function escapeHtml(text) {
    return String(text)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;')
      .replace(/'/g, '&#39;');
  }

  function toText(value) {
    return value === null || value === undefined ? '' : String(value);
  }

  function collapseWhitespace(text) {
    return text.replace(/\s+/g, ' ').trim();
  }

  function stripToText(value) {
    const text = toText(value);
    if (!/[<&]/.test(text)) return text;
    return parseFragment(text).textContent || '';
  }

  function isSafeColor(value) {
    if (typeof value !== 'string') return false;
    const text = value.trim();
    if (!text || UNSAFE_CSS_FUNCTION.test(text)) return false;
    return typeof CSS !== 'undefined' && CSS.supports('color', text);
  }

  function isSafeFontFamily(value) {
    if (typeof value !== 'string') return false;
    const text = value.trim();
    return Boolean(text) && !/[<>]/.test(text) && !/url\s*\(/i.test(text) && text.length <= FONT_FAMILY_MAX_LENGTH;
  }

  function isSafeFontSize(value) {
    const match = FONT_SIZE.exec(String(value).trim());
    if (!match) return false;
    const size = Number(match[1]);
    return size >= FONT_SIZE_MIN && size <= FONT_SIZE_MAX;
  }

  function isSafeDomId(value) {
    return typeof value === 'string' && SAFE_ID.test(value);
  }

  function freshId(fallbackPrefix) {
    const prefix = toText(fallbackPrefix).trim().toLowerCase().slice(0, 40);
    const safePrefix = ID_PREFIX.test(prefix) ? prefix : 'item';
    return `${safePrefix}-${Date.now()}-${Math.floor(Math.random() * 1000000)}`;
  }

  function sanitizeDomId(value, fallbackPrefix = 'item') {
    const text = toText(value).trim();
    return SAFE_ID.test(text) ? text : freshId(fallbackPrefix);
  }

  function isSafeLayerId(value) {
    return typeof value === 'string' && SAFE_LAYER_ID.test(value);
  }

  function sanitizeLayerId(value) {
    const text = toText(value).trim();
    return SAFE_LAYER_ID.test(text) ? text : freshId('layer');
  }

  function pickFrom(list, value, fallback) {
    const text = toText(value).trim().toLowerCase();
    return list.includes(text) ? text : fallback;
  }

  const sanitizeAlign = (value) => pickFrom(TEXT_ALIGNS, value, 'center');
  const sanitizeStickyShape = (value) => pickFrom(STICKY_SHAPES, value, 'square');
  const sanitizeBorderStyle = (value) => pickFrom(BORDER_STYLES, value, 'solid');

  function sanitizeBorderWidth(value, fallback = 0) {
    const clampWidth = (n) => Math.min(BORDER_WIDTH_MAX, Math.max(0, Math.round(n)));
    const parse = (v) => (typeof v === 'number' ? v : (typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN));
    const number = parse(value);
    if (Number.isFinite(number)) return clampWidth(number);
    const backup = parse(fallback);
    return Number.isFinite(backup) ? clampWidth(backup) : 0;
  }

  function sanitizeBorderColor(value) {
    return isSafeColor(value) ? value.trim() : '';
  }

  function sanitizeLayerName(value) {
    const text = collapseWhitespace(stripToText(value));
    return (text || 'Layer').slice(0, LAYER_NAME_MAX_LENGTH);
  }

  function titleLimit(options) {
    const limit = Math.floor(Number(options && options.maxLength));
    return Number.isFinite(limit) && limit >= 1 ? limit : TITLE_MAX_LENGTH;
  }

  function sanitizeTitleText(value, options = {}) {
    const text = collapseWhitespace(stripToText(value)).slice(0, titleLimit(options));
    return text || (options.allowBlank ? '' : 'Untitled');
  }

  // Keeps only the inline styles of the allow-list, set through the style API on a fresh element.
  function filterStyle(element) {
    const source = element.style;
    const kept = [];
    for (const property of ['color', 'background-color']) {
      const value = source.getPropertyValue(property);
      if (value && isSafeColor(value)) kept.push([property, value]);
    }
    const family = source.getPropertyValue('font-family');
    if (family && isSafeFontFamily(family)) kept.push(['font-family', family]);
    const size = source.getPropertyValue('font-size');
    if (size && isSafeFontSize(size)) kept.push(['font-size', size.trim()]);
    const align = source.getPropertyValue('text-align');
    if (align && TEXT_ALIGNS.includes(align.trim().toLowerCase())) kept.push(['text-align', align.trim().toLowerCase()]);
    const decoration = (source.getPropertyValue('text-decoration-line') || source.getPropertyValue('text-decoration')).trim().toLowerCase();
    if (decoration) {
      let line = TEXT_DECORATIONS.includes(decoration) ? decoration : '';
      if (!line && /\bunderline\b/.test(decoration)) line = 'underline';
      else if (!line && /\bline-through\b/.test(decoration)) line = 'line-through';
      if (line) kept.push(['text-decoration', line]);
    }
    const fontStyle = source.getPropertyValue('font-style').trim().toLowerCase();
    if (FONT_STYLES.includes(fontStyle)) kept.push(['font-style', fontStyle]);
    const weight = source.getPropertyValue('font-weight').trim().toLowerCase();
    if (FONT_WEIGHTS.includes(weight)) kept.push(['font-weight', weight]);

    element.removeAttribute('style');
    for (const [property, value] of kept) element.style.setProperty(property, value);
    if (!element.getAttribute('style')) element.removeAttribute('style');
  }

  function fontToSpan(font) {
    const span = font.ownerDocument.createElement('span');
    const color = font.getAttribute('color');
    if (color && isSafeColor(color)) span.style.color = color.trim();
    const face = font.getAttribute('face');
    if (face && isSafeFontFamily(face)) span.style.fontFamily = face.trim();
    const size = LEGACY_FONT_SIZES[toText(font.getAttribute('size')).trim()];
    if (size) span.style.fontSize = size;
    const ownStyle = font.getAttribute('style');
    if (ownStyle) {
      // Inline styles of the font element win over its attributes, as in the browser.
      const probe = font.ownerDocument.createElement('span');
      probe.setAttribute('style', ownStyle);
      for (let i = 0; i < probe.style.length; i += 1) {
        const property = probe.style[i];
        span.style.setProperty(property, probe.style.getPropertyValue(property));
      }
    }
    while (font.firstChild) span.appendChild(font.firstChild);
    font.replaceWith(span);
  }

  function renameElement(element, tagName) {
    const replacement = element.ownerDocument.createElement(tagName);
    for (const attribute of Array.from(element.attributes)) replacement.setAttribute(attribute.name, attribute.value);
    while (element.firstChild) replacement.appendChild(element.firstChild);
    element.replaceWith(replacement);
  }

  // DOMPurify's pass, then the font conversion and the attribute and style allow-lists.
  function cleanMarkup(html, tags, context) {
    const purified = window.DOMPurify.sanitize(html, {
      ALLOWED_TAGS: tags,
      ALLOWED_ATTR: ALLOWED_ATTRIBUTES,
      FORBID_TAGS: FORBIDDEN_TAGS,
      KEEP_CONTENT: true,
      ALLOW_DATA_ATTR: false,
    });
    const holder = parseFragment(purified);
    for (const font of Array.from(holder.querySelectorAll('font'))) fontToSpan(font);
    for (const element of Array.from(holder.querySelectorAll('*'))) {
      for (const attribute of Array.from(element.attributes)) {
        if (attribute.name !== 'style') element.removeAttribute(attribute.name);
      }
      if (element.hasAttribute('style')) filterStyle(element);
    }
    if (context === 'checklist-item') {
      for (const list of Array.from(holder.querySelectorAll('ul, ol, li'))) renameElement(list, 'span');
    }
    return holder;
  }

  // Markup the cleaner gives back as it is: text without characters that serialising changes, the
  // few entities that survive it, and elements of the allow-list without attributes, closed in
  // order and nested as the parser keeps them (no block inside a paragraph, no list item directly
  // inside another). Most notes are such markup: they skip the parse and the purifier. Returns the
  // plain text of the markup, or null when it is not of that shape.
  const PLAIN_TOKEN = /<(\/?)([a-z]+)>|&(amp|lt|gt|nbsp);|[^<>&\u00a0\r\u0000]+/y;
  const PLAIN_ENTITIES = { amp: '&', lt: '<', gt: '>', nbsp: '\u00a0' };
  const CLOSES_PARAGRAPH = ['div', 'p', 'ul', 'ol', 'li'];

  function plainMarkupText(html, tags) {
    const open = [];
    const text = [];
    PLAIN_TOKEN.lastIndex = 0;
    while (PLAIN_TOKEN.lastIndex < html.length) {
      const match = PLAIN_TOKEN.exec(html);
      if (!match) return null;
      const [token, closing, tag, entity] = match;
      if (entity) text.push(PLAIN_ENTITIES[entity]);
      else if (!tag) text.push(token);
      else if (!tags.includes(tag)) return null;
      else if (closing) {
        if (open.pop() !== tag) return null;
      } else if (tag !== 'br') {
        if (CLOSES_PARAGRAPH.includes(tag) && open.includes('p')) return null;
        if (tag === 'li') {
          const list = Math.max(open.lastIndexOf('ul'), open.lastIndexOf('ol'));
          if (open.lastIndexOf('li') > list) return null;
        }
        open.push(tag);
      }
    }
    return open.length === 0 ? text.join('') : null;
  }

  function hasPurifier() {
    return Boolean(window.DOMPurify && typeof window.DOMPurify.sanitize === 'function');
  }

  // Opening or pasting a board cleans each note's markup as its record is read, again as the note
  // is built from the clean record, and once more as the note is read back (its undo step, each
  // save). Markup cleaned before gives the same result, and markup this cleaner gave out comes
  // back as it is: it is what the board already holds. Bounded by the characters kept, so it holds
  // a board at the open limits; longer markup is cleaned every time.
  const MEMO_MAX_CHARS = 16 * 1024 * 1024;
  const MEMO_MAX_LENGTH = 65536;
  const cleaned = new Map();
  let cleanedChars = 0;

  function remember(key, clean) {
    const cost = key.length + clean.length;
    if (cleanedChars + cost > MEMO_MAX_CHARS) {
      cleaned.clear();
      cleanedChars = 0;
    }
    if (!cleaned.has(key)) cleanedChars += cost;
    cleaned.set(key, clean);
  }

  // `clean(html)` once per markup and `kind` (the use and its options).
  function cleanOnce(kind, html, clean) {
    if (html.length > MEMO_MAX_LENGTH) return clean(html);
    const key = `${kind}\u0000${html}`;
    const known = cleaned.get(key);
    if (known !== undefined) return known;
    const result = clean(html);
    remember(key, result);
    if (result !== html && result.length <= MEMO_MAX_LENGTH) remember(`${kind}\u0000${result}`, result);
    return result;
  }

  function sanitizeRichHtml(value, context = 'default') {
    const html = toText(value);
    if (!html) return '';
    if (!hasPurifier()) return escapeHtml(html);
    const tags = context === 'checklist-item' ? PLAIN_CHECKLIST_TAGS : PLAIN_RICH_TAGS;
    if (plainMarkupText(html, tags) !== null) return html;
    return cleanOnce(`rich:${context}`, html, (raw) => cleanMarkup(raw, RICH_TAGS, context).innerHTML);
  }

  function cleanTitleHtml(html, limit, empty) {
    const plainText = plainMarkupText(html, PLAIN_TITLE_TAGS);
    const holder = plainText === null ? cleanMarkup(html, TITLE_TAGS, 'title') : null;
    for (const block of holder ? Array.from(holder.querySelectorAll('div')) : []) {
      if (!block.style.textAlign) block.replaceWith(...block.childNodes);
    }
    const plain = collapseWhitespace(holder ? holder.textContent || '' : plainText);
    if (plain.length > limit) return escapeHtml(plain.slice(0, limit));
    if (!plain) return empty;
    return holder ? holder.innerHTML : html;
  }

  function sanitizeTitleHtml(value, options = {}) {
    const html = toText(value);
    const limit = titleLimit(options);
    const empty = options.allowBlank ? '' : escapeHtml('Untitled');
    if (!html) return empty;
    if (!hasPurifier()) {
      const text = sanitizeTitleText(html, { allowBlank: true, maxLength: limit });
      return text ? escapeHtml(text) : empty;
    }
    return cleanOnce(`title:${limit}:${Boolean(options.allowBlank)}`, html, (raw) => cleanTitleHtml(raw, limit, empty));
  }

  function sanitizeMediaSource(value, kind) {
    const text = toText(value).trim();
    if (!text) return '';
    const lower = text.toLowerCase();
    if (lower.startsWith('ref:')) return SAFE_REF.test(text) ? text : '';
    if (lower.startsWith('blob:')) return text;
    if (lower.startsWith('data:')) {
      const wanted = kind === 'voice' ? 'data:audio/' : kind === 'video' ? 'data:video/' : 'data:image/';
      return lower.startsWith(wanted) ? text : '';
    }
    try {
      const url = new URL(text, window.location.origin);
      return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : '';
    } catch {
      return '';
    }
  }

  function buildChecklistRow(doc, checked, textHtml) {
    const row = doc.createElement('div');
    row.className = checked ? 'chk-item completed' : 'chk-item';
    const box = doc.createElement('input');
    box.type = 'checkbox';
    box.className = 'chk-checkbox';
    if (checked) {
      box.checked = true;
      box.setAttribute('checked', '');
    }
    const text = doc.createElement('span');
    text.className = 'chk-text';
    text.setAttribute('contenteditable', 'true');
    text.innerHTML = sanitizeRichHtml(textHtml, 'checklist-item');
    const remove = doc.createElement('button');
    remove.type = 'button';
    remove.className = 'chk-delete-btn';
    remove.title = 'Delete item';
    remove.textContent = '×';
    row.append(box, text, remove);
    return row;
  }

  function normalizeChecklistHtml(value) {
    const source = parseFragment(toText(value));
    const scope = source.querySelector('.checklist-container') || source;
    const rows = Array.from(scope.querySelectorAll('.chk-item'));
    const out = inertDoc().createElement('div');
    if (rows.length) {
      for (const row of rows) {
        const box = row.querySelector('input[type="checkbox"], .chk-checkbox');
        const checked = Boolean(box && (box.checked || box.hasAttribute('checked'))) || row.classList.contains('completed');
        const textEl = row.querySelector('.chk-text');
        out.appendChild(buildChecklistRow(out.ownerDocument, checked, textEl ? textEl.innerHTML : escapeHtml(row.textContent || '')));
      }
    } else {
      for (const control of Array.from(source.querySelectorAll('.chk-delete-btn, button, input'))) control.remove();
      for (const br of Array.from(source.querySelectorAll('br'))) br.replaceWith('\n');
      for (const block of Array.from(source.querySelectorAll('div, p, li'))) block.append('\n');
      const lines = (source.textContent || '').split(/\r?\n/).map((line) => line.trim()).filter(Boolean);
      if (!lines.length) lines.push('');
      for (const line of lines) out.appendChild(buildChecklistRow(out.ownerDocument, false, escapeHtml(line)));
    }
    return out.innerHTML;
  }

  function bindOnce(element, event, handler) {
    if (element.dataset.nsBound === '1') return;
    element.dataset.nsBound = '1';
    element.addEventListener(event, handler);
  }

  function callIfDefined(name, ...args) {
    if (typeof window[name] === 'function') window[name](...args);
  }

  function bindChecklistInteractions(noteEl) {
    if (!noteEl) return;
    const container = noteEl.querySelector('.checklist-container');
    if (container) {
      for (const box of container.querySelectorAll('.chk-checkbox')) {
        box.removeAttribute('onchange');
        bindOnce(box, 'change', () => callIfDefined('handleChkChange', box));
      }
      for (const span of container.querySelectorAll('.chk-text')) {
        span.removeAttribute('onkeydown');
        span.setAttribute('contenteditable', 'true');
        bindOnce(span, 'keydown', (event) => callIfDefined('handleChkKeydown', event, span));
      }
      for (const button of container.querySelectorAll('.chk-delete-btn')) {
        button.removeAttribute('onclick');
        button.type = 'button';
        bindOnce(button, 'click', () => callIfDefined('deleteChkItem', button));
      }
    }
    const add = noteEl.querySelector('.chk-add-btn');
    if (add) {
      add.removeAttribute('onclick');
      add.type = 'button';
      bindOnce(add, 'click', () => callIfDefined('addChkItem', add));
    }
  }

  function sanitizeContentForType(type, value) {
    const kind = toText(type).trim().toLowerCase();
    switch (kind) {
      case 'checklist': return normalizeChecklistHtml(value);
      case 'voice': return sanitizeMediaSource(value, 'voice');
      case 'video': return sanitizeMediaSource(value, 'video');
      case 'image': case 'gif': case 'pdf': return sanitizeMediaSource(value, 'image');
      case 'code': return toText(value);
      default: break;
    }
    const registry = window.NoteTypeRegistry;
    if (registry && registry.isCustomType?.(kind)) {
      const definition = registry.get(kind);
      return typeof definition?.sanitizeContent === 'function' ? toText(definition.sanitizeContent(value)) : toText(value);
    }
    return sanitizeRichHtml(value, kind || 'default');
  }

  window.NoteSecurity = {
    sanitizeDomId,
    isSafeDomId,
    sanitizeLayerId,
    isSafeLayerId,
    sanitizeAlign,
    sanitizeStickyShape,
    sanitizeBorderStyle,
    sanitizeBorderWidth,
    sanitizeBorderColor,
    sanitizeLayerName,
    sanitizeTitleText,
    sanitizeTitleHtml,
    sanitizeRichHtml,
    normalizeChecklistHtml,
    sanitizeMediaSource,
    bindChecklistInteractions,
    sanitizeContentForType,
    // Shared checks for colours and fonts that arrive from outside.
    isSafeColor,
    isSafeFontFamily,
    escapeHtml,
    fontSizeLimits: Object.freeze({ min: FONT_SIZE_MIN, max: FONT_SIZE_MAX }),
  };
})();
