// Small helpers every subsystem uses: colour parsing and mixing, caret positions, pointer positions.

function parseColorToRgb(color) {
  if (typeof color !== 'string') return null;
  const text = color.trim().toLowerCase();
  if (!text || text === 'transparent') return null;
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6}|[0-9a-f]{8})$/.exec(text);
  if (hex) {
    let digits = hex[1];
    if (digits.length === 3) digits = digits.split('').map((d) => d + d).join('');
    return {
      r: parseInt(digits.slice(0, 2), 16),
      g: parseInt(digits.slice(2, 4), 16),
      b: parseInt(digits.slice(4, 6), 16),
    };
  }
  const functional = /^rgba?\(\s*([-+\d.]+)\s*,\s*([-+\d.]+)\s*,\s*([-+\d.]+)\s*(?:,\s*[-+\d.]+%?\s*)?\)$/.exec(text);
  if (functional) {
    const channel = (value) => Math.min(255, Math.max(0, Math.round(Number(value))));
    const [r, g, b] = functional.slice(1, 4).map(channel);
    if ([r, g, b].some(Number.isNaN)) return null;
    return { r, g, b };
  }
  return null;
}

function rgbToHex(col, fallback = '') {
  const rgb = parseColorToRgb(col);
  if (!rgb) return fallback;
  return `#${[rgb.r, rgb.g, rgb.b].map((c) => c.toString(16).padStart(2, '0')).join('')}`;
}

// A negative percent mixes toward black, zero or positive toward white.
function darkenColor(color, percent, fallback = '') {
  const rgb = parseColorToRgb(color);
  if (!rgb) return rgbToHex(fallback, fallback);
  const amount = Number(percent);
  if (typeof percent !== 'number' || !Number.isFinite(amount)) return rgbToHex(color);
  const ratio = Math.min(1, Math.max(0, Math.abs(amount)));
  const target = amount < 0 ? 0 : 255;
  const mix = (c) => Math.round(c + (target - c) * ratio);
  return rgbToHex(`rgb(${mix(rgb.r)}, ${mix(rgb.g)}, ${mix(rgb.b)})`);
}

// Perceived brightness (0 dark to 255 light) by the weights that pick black or white text on a
// colour; null when it does not parse.
function perceivedBrightness(color) {
  const rgb = parseColorToRgb(color);
  return rgb ? (299 * rgb.r + 587 * rgb.g + 114 * rgb.b) / 1000 : null;
}

// Relative luminance (0 dark to 1 light) of a colour, with the sRGB channels linearised; null when
// it does not parse.
function relativeLuminance(color) {
  const rgb = parseColorToRgb(color);
  if (!rgb) return null;
  const linear = (channel) => {
    const c = channel / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(rgb.r) + 0.7152 * linear(rgb.g) + 0.0722 * linear(rgb.b);
}

// Hue in degrees (0-360), saturation and lightness (0-1) of a colour; null when it does not parse.
function colorToHsl(color) {
  const rgb = parseColorToRgb(color);
  if (!rgb) return null;
  const [r, g, b] = [rgb.r / 255, rgb.g / 255, rgb.b / 255];
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  const d = max - min;
  if (d === 0) return { h: 0, s: 0, l };
  const s = d / (1 - Math.abs(2 * l - 1));
  let h;
  if (max === r) h = ((g - b) / d) % 6;
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  return { h: (h * 60 + 360) % 360, s, l };
}

// The hex colour of a hue in degrees and saturation and lightness (0-1).
function hslToHex(h, s, l) {
  const k = (n) => (n + h / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const channel = (n) => Math.round(255 * (l - a * Math.max(-1, Math.min(k(n) - 3, 9 - k(n), 1))));
  return `#${[channel(0), channel(8), channel(4)].map((c) => c.toString(16).padStart(2, '0')).join('')}`;
}

function getCaretIndex(element) {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return 0;
  const range = selection.getRangeAt(0);
  if (!element.contains(range.endContainer)) return 0;
  const before = range.cloneRange();
  before.selectNodeContents(element);
  before.setEnd(range.endContainer, range.endOffset);
  return before.toString().length;
}

function setCaretIndex(element, index) {
  const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  let remaining = index;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (remaining <= node.length) {
      const range = document.createRange();
      range.setStart(node, remaining);
      range.collapse(true);
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      return;
    }
    remaining -= node.length;
  }
}

function getPointerPos(event) {
  const touch = event.touches && event.touches[0];
  if (touch) return { x: touch.clientX, y: touch.clientY };
  return { x: event.clientX, y: event.clientY };
}

// An SVG element with the given attributes.
function createSvgElement(tag, attributes = {}) {
  const element = document.createElementNS('http://www.w3.org/2000/svg', tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, String(value));
  return element;
}

// Offers a blob as a download. The address is released after the click has been handled.
function downloadBlob(blob, fileName) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

// A moment as the text of a datetime-local field: local date and time to the minute.
function localMinuteText(date) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

// Named timers per element: restarting one replaces its pending call (typing pauses and the like).
const elementTimers = new WeakMap();

function restartElementTimer(element, name, delay, fn) {
  let entry = elementTimers.get(element);
  if (!entry) {
    entry = {};
    elementTimers.set(element, entry);
  }
  clearTimeout(entry[name]);
  entry[name] = setTimeout(() => {
    entry[name] = null;
    fn();
  }, delay);
}

function cancelElementTimer(element, name) {
  const entry = elementTimers.get(element);
  if (entry?.[name]) {
    clearTimeout(entry[name]);
    entry[name] = null;
  }
}

// A file's bytes as a data URL.
function readFileAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result || ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

Object.assign(window, { parseColorToRgb, rgbToHex, darkenColor, perceivedBrightness, relativeLuminance, colorToHsl, hslToHex, getCaretIndex, setCaretIndex, restartElementTimer, cancelElementTimer, localMinuteText, getPointerPos, createSvgElement, downloadBlob, readFileAsDataUrl });
