// The Sound page of the settings window: the master switch and volume, one card per sound group
// and one row per sound, bound to the sound engine.
(function () {
  'use strict';

  const PLAY_ICON_PATH = 'M2 1.5v9l8-4.5z';

  const byId = (id) => document.getElementById(id);
  const percentOf = (volume) => Math.round(volume * 100);
  let masterBound = false;

  function element(tag, className, text) {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  }

  function volumeSlider(volume, label) {
    const slider = element('input');
    slider.type = 'range';
    slider.min = '0';
    slider.max = '100';
    slider.step = '1';
    slider.value = String(percentOf(volume));
    slider.setAttribute('aria-label', label);
    window.updateSliderFill(slider);
    const readout = element('span', 'sound-volume-label', `${percentOf(volume)}%`);
    return { slider, readout };
  }

  function switchInput(className, on, label) {
    const input = element('input', `settings-switch ${className}`);
    input.type = 'checkbox';
    input.checked = on;
    input.setAttribute('aria-label', label);
    return input;
  }

  // A slider whose label follows it while it moves and that reports its value as 0..1.
  function bindVolume({ slider, readout }, onMove, onRelease) {
    slider.addEventListener('input', () => {
      readout.textContent = `${slider.value}%`;
      onMove(Number(slider.value) / 100);
    });
    if (onRelease) slider.addEventListener('change', onRelease);
  }

  function buildSoundRow(sound, entry) {
    const row = element('div', 'sound-row');
    row.dataset.soundId = sound.id;
    const preview = element('button', 'sound-preview-btn');
    preview.type = 'button';
    preview.title = 'Preview';
    preview.setAttribute('aria-label', `Preview ${sound.label}`);
    const icon = window.createSvgElement('svg', { viewBox: '0 0 12 12', 'aria-hidden': 'true' });
    icon.appendChild(window.createSvgElement('path', { d: PLAY_ICON_PATH, fill: 'currentColor' }));
    preview.appendChild(icon);
    preview.addEventListener('click', () => window.SoundEngine.play(sound.id));
    const volume = volumeSlider(entry.volume, `${sound.label} volume`);
    bindVolume(volume, (value) => window.SoundEngine.setSoundVolume(sound.id, value), () => window.SoundEngine.play(sound.id));
    const toggle = switchInput('sound-row-toggle', entry.enabled, sound.label);
    toggle.addEventListener('change', () => {
      window.SoundEngine.setSoundEnabled(sound.id, toggle.checked);
      if (toggle.checked) window.SoundEngine.play(sound.id);
    });
    row.append(preview, element('span', 'sound-row-label', sound.label), volume.slider, volume.readout, toggle);
    return row;
  }

  function buildGroupCard(group, settings) {
    const entry = settings.groups[group.id] || { enabled: true, volume: 1 };
    const card = element('div', 'settings-card sound-group-card');
    card.dataset.group = group.id;
    const header = element('div', 'sound-group-header');
    const volume = volumeSlider(entry.volume, `${group.label} volume`);
    bindVolume(volume, (value) => window.SoundEngine.setGroupVolume(group.id, value));
    const toggle = switchInput('sound-group-toggle', entry.enabled, group.label);
    toggle.addEventListener('change', () => {
      window.SoundEngine.setGroupEnabled(group.id, toggle.checked);
      if (toggle.checked) window.SoundEngine.play('button-click');
    });
    header.append(element('span', 'sound-group-title', group.label), volume.slider, volume.readout, toggle);
    card.appendChild(header);
    for (const sound of group.sounds) {
      card.appendChild(buildSoundRow(sound, settings.sounds[sound.id] || { enabled: true, volume: 1 }));
    }
    return card;
  }

  function showMaster(settings) {
    const slider = byId('sound-master-volume');
    byId('sound-master-toggle').checked = settings.masterEnabled;
    slider.value = String(percentOf(settings.masterVolume));
    window.updateSliderFill(slider);
    const label = byId('sound-master-volume-label');
    if (label) label.textContent = `${percentOf(settings.masterVolume)}%`;
  }

  // Master and reset controls live in the markup: bound once, however often the page is rebuilt.
  function bindMaster() {
    if (masterBound) return;
    masterBound = true;
    const toggle = byId('sound-master-toggle');
    const slider = byId('sound-master-volume');
    toggle.addEventListener('change', () => {
      window.SoundEngine.setMasterEnabled(toggle.checked);
      if (toggle.checked) window.SoundEngine.play('button-click');
    });
    const label = byId('sound-master-volume-label') || element('span');
    bindVolume({ slider, readout: label }, (value) => window.SoundEngine.setMasterVolume(value),
      () => window.SoundEngine.play('button-click'));
    byId('sound-reset-btn')?.addEventListener('click', () => {
      window.SoundEngine.resetSettings();
      renderSoundSettings();
    });
  }

  function renderSoundSettings() {
    if (!window.SoundEngine) {
      console.warn('[AudioSettings] SoundEngine not loaded');
      return;
    }
    const host = byId('sound-groups-host');
    if (!byId('sound-master-toggle') || !byId('sound-master-volume') || !host) return;
    const settings = window.SoundEngine.getSettings();
    showMaster(settings);
    bindMaster();
    host.replaceChildren(...window.SoundEngine.getGroups().map((group) => buildGroupCard(group, settings)));
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', renderSoundSettings, { once: true });
  else renderSoundSettings();
})();
