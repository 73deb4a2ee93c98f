// The profile picture: pick a file, zoom into its centre in the round crop dialog, and store the
// centred square as a 256 × 256 JPEG in the profile row.
(function () {
  'use strict';

  const MODAL_ID = 'avatar-crop-modal';
  const MAX_PICTURE_BYTES = 5242880;
  const ACCEPTED_NAME = /\.(png|jpe?g|webp)$/i;
  const MIN_ZOOM = 1;
  const MAX_ZOOM = 3;
  const AVATAR_SIDE = 256;
  const JPEG_QUALITY = 0.92;

  const cropState = { sourceDataUrl: null, zoom: MIN_ZOOM };

  const byId = (id) => document.getElementById(id);

  function triggerAvatarUpload() {
    byId('account-profile-avatar-input')?.click();
  }

  function openCropModal() {
    if (window.showCloudModalById) window.showCloudModalById(MODAL_ID);
    else window.showTransientSurface(byId(MODAL_ID), { display: 'flex' });
  }

  function closeAvatarCropModal() {
    const modal = byId(MODAL_ID);
    if (!modal || getComputedStyle(modal).display === 'none') return;
    if (window.closeCloudModalById) window.closeCloudModalById(MODAL_ID);
    else window.hideTransientSurface(modal, { display: 'none' });
  }

  function showZoom(zoom) {
    const image = byId('avatar-crop-image');
    if (image) image.style.transform = `scale(${zoom})`;
  }

  async function handleAvatarFilePicked(event) {
    const input = event?.target;
    const file = input?.files?.[0];
    if (input) input.value = '';
    if (!file) return;
    if (!String(file.type || '').startsWith('image/') && !ACCEPTED_NAME.test(file.name || '')) {
      window.notifyError('Please choose a PNG, JPG, or WEBP image');
      return;
    }
    if (file.size > MAX_PICTURE_BYTES) {
      window.notifyError('Profile picture must be 5MB or smaller');
      return;
    }
    const dataUrl = await window.readFileAsDataUrl(file).catch(() => '');
    if (!dataUrl) {
      window.notifyError('Unable to process selected image');
      return;
    }
    cropState.sourceDataUrl = dataUrl;
    cropState.zoom = MIN_ZOOM;
    const image = byId('avatar-crop-image');
    if (image) image.src = dataUrl;
    showZoom(MIN_ZOOM);
    const slider = byId('avatar-crop-zoom');
    if (slider) slider.value = String(MIN_ZOOM);
    openCropModal();
  }

  function updateAvatarCropZoom(value) {
    const number = Number(value);
    cropState.zoom = Number.isFinite(number) ? Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, number)) : MIN_ZOOM;
    showZoom(cropState.zoom);
  }

  async function decodedImage(dataUrl) {
    const image = new Image();
    image.src = dataUrl;
    await image.decode();
    return image;
  }

  // The centred square the round preview shows at this zoom.
  function cropSquare(width, height, zoom) {
    const side = Math.floor(Math.min(width, height) / zoom);
    return {
      side,
      left: Math.max(0, Math.floor((width - side) / 2)),
      top: Math.max(0, Math.floor((height - side) / 2)),
    };
  }

  function encodeAvatar(image, zoom) {
    const { side, left, top } = cropSquare(image.naturalWidth, image.naturalHeight, zoom);
    const canvas = document.createElement('canvas');
    canvas.width = AVATAR_SIDE;
    canvas.height = AVATAR_SIDE;
    const context = canvas.getContext('2d');
    context.imageSmoothingQuality = 'high';
    context.drawImage(image, left, top, side, side, 0, 0, AVATAR_SIDE, AVATAR_SIDE);
    const encoded = canvas.toDataURL('image/jpeg', JPEG_QUALITY);
    return encoded.startsWith('data:image/jpeg') ? encoded : null;
  }

  async function saveCroppedAvatar() {
    const client = window.getSupabase?.();
    const user = window.getUser?.();
    if (!client || !user || !cropState.sourceDataUrl) {
      window.notifyError('Unable to save profile picture');
      return;
    }
    let image;
    try {
      image = await decodedImage(cropState.sourceDataUrl);
    } catch {
      window.notifyError('Unable to process selected image');
      return;
    }
    if (!image.naturalWidth || !image.naturalHeight) {
      window.notifyError('Invalid image dimensions');
      return;
    }
    const avatar = encodeAvatar(image, cropState.zoom);
    if (!avatar) {
      window.notifyError('Failed to encode avatar image');
      return;
    }
    // A write that reaches no row is a failure too; the dialog stays open to try again.
    const { data, error } = await client.from('profiles')
      .update({ avatar_url: avatar, avatar_updated_at: new Date().toISOString() })
      .eq('id', user.id)
      .select('id');
    if (error || !Array.isArray(data) || data.length === 0) {
      window.notifyError('Unable to save profile picture');
      return;
    }
    await window.loadProfile();
    window.updateCloudUI?.();
    window.fillAccountIdentity();
    closeAvatarCropModal();
    window.showCloudSuccess?.('Profile picture updated');
  }

  function wire() {
    const modal = byId(MODAL_ID);
    if (!modal || modal.dataset.wired === '1') return;
    modal.dataset.wired = '1';
    byId('account-avatar-upload-btn')?.addEventListener('click', () => window.triggerAvatarUpload());
    byId('account-profile-avatar-input')?.addEventListener('change', (event) => window.handleAvatarFilePicked(event));
    byId('avatar-crop-zoom')?.addEventListener('input', (event) => window.updateAvatarCropZoom(event.target.value));
    modal.querySelector('.cloud-modal-close')?.addEventListener('click', () => window.closeAvatarCropModal());
    modal.querySelector('[data-avatar-crop="cancel"]')?.addEventListener('click', () => window.closeAvatarCropModal());
    modal.querySelector('[data-avatar-crop="save"]')?.addEventListener('click', () => window.saveCroppedAvatar());
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', wire, { once: true });
  else wire();

  Object.assign(window, {
    triggerAvatarUpload,
    handleAvatarFilePicked,
    updateAvatarCropZoom,
    saveCroppedAvatar,
    closeAvatarCropModal,
  });
})();
