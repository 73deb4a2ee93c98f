// Voice memo colours: the pill's fill, and black or white for its button, bars and times,
// whichever reads better on that fill.
(function () {
  'use strict';

  const DEFAULT_FILL = '#007ACC';
  const HEX_COLOR = /^#?([0-9a-f]{6})$/i;
  const LIGHT_FILL_BRIGHTNESS = 128;

  function voiceTextColor(fill) {
    const hex = HEX_COLOR.exec(String(fill ?? '').trim());
    if (!hex) return null;
    return perceivedBrightness(`#${hex[1]}`) > LIGHT_FILL_BRIGHTNESS ? '#000000' : '#ffffff';
  }

  function setVoiceNoteColor(noteId, bgColor) {
    const note = document.getElementById(noteId);
    const container = note?.querySelector('.voice-note-container');
    if (!container) return;
    const fill = typeof bgColor === 'string' && bgColor.trim() ? bgColor.trim() : DEFAULT_FILL;
    container.style.setProperty('--voice-bg', fill);
    const text = voiceTextColor(fill);
    if (!text) return;
    container.style.setProperty('--voice-text', text);
    const waveform = container.querySelector('.voice-waveform');
    if (waveform) waveform.style.color = text;
  }

  Object.assign(window, { setVoiceNoteColor });
})();
