// The profile picture: picking a file, cropping its centre at the chosen zoom, and the 256 × 256
// JPEG the profile row then holds.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { artifactPath, pageSession } from '../support/page-harness.mjs';
import { clearToasts, nextToast, signInNewAccount } from '../support/cloud-page.mjs';

const session = pageSession({ backend: true });

const MAX_PICTURE_BYTES = 5242880;
const quote = (text) => `'${String(text).replace(/'/g, "''")}'`;

// A 4000 × 3000 photo: blue, with a green band 40 px wide around the centred 1500 square, which
// is red. Only a crop of exactly that square comes out red to its edges.
async function photo(page) {
  const base64 = await page.evaluate(async () => {
    const canvas = document.createElement('canvas');
    canvas.width = 4000;
    canvas.height = 3000;
    const context = canvas.getContext('2d');
    context.fillStyle = '#0000ff';
    context.fillRect(0, 0, 4000, 3000);
    context.fillStyle = '#00ff00';
    context.fillRect(1210, 710, 1580, 1580);
    context.fillStyle = '#ff0000';
    context.fillRect(1250, 750, 1500, 1500);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return { name: 'photo.png', mimeType: 'image/png', buffer: Buffer.from(base64, 'base64') };
}

// The stored picture's size and the colour near its corners and at its centre.
async function storedPicture(page, dataUrl) {
  return page.evaluate(async (url) => {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const colour = (x, y) => {
      const [r, g, b] = context.getImageData(x, y, 1, 1).data;
      if (r > 180 && g < 80 && b < 80) return 'red';
      if (g > 180 && r < 80 && b < 80) return 'green';
      if (b > 180 && r < 80 && g < 80) return 'blue';
      return `rgb(${r},${g},${b})`;
    };
    const far = image.naturalWidth - 3;
    return {
      width: image.naturalWidth,
      height: image.naturalHeight,
      corners: [colour(2, 2), colour(far, 2), colour(2, far), colour(far, far)],
      centre: colour(128, 128),
    };
  }, dataUrl);
}

test('the saved picture is the centred square the zoom frames, as a 256 × 256 JPEG', async () => {
  const page = await session.openBoard();
  const file = await photo(page);
  const cases = [
    { zoom: '2', corners: ['red', 'red', 'red', 'red'] },
    // The whole height: 3000 square from x 500, blue at the corners.
    { zoom: '1', corners: ['blue', 'blue', 'blue', 'blue'] },
  ];
  for (const { zoom, corners } of cases) {
    const { user } = await signInNewAccount(page);
    await page.evaluate(() => window.openAccountSettings());
    await page.setInputFiles('#account-profile-avatar-input', file);
    await page.waitForSelector('#avatar-crop-modal', { state: 'visible' });
    await page.fill('#avatar-crop-zoom', zoom);
    if (zoom === '2') await page.screenshot({ path: artifactPath('avatar-crop.png') });
    await clearToasts(page);
    await page.click('[data-avatar-crop="save"]');
    assert.deepEqual(await nextToast(page), { type: 'success', text: 'Profile picture updated' });
    await page.waitForSelector('#avatar-crop-modal', { state: 'hidden' });

    const [url, updated] = session.cluster.sql(
      `select avatar_url || ' ' || (now() - avatar_updated_at < interval '1 minute') from public.profiles where id = ${quote(user.id)}`).split(' ');
    assert.match(url, /^data:image\/jpeg;base64,/, `zoom ${zoom}`);
    assert.equal(updated, 'true', `zoom ${zoom}: the picture's time is set`);
    assert.deepEqual(await storedPicture(page, url), { width: 256, height: 256, corners, centre: 'red' }, `zoom ${zoom}`);
    assert.equal(await page.getAttribute('#account-profile-avatar-preview', 'src'), url, `zoom ${zoom}: the page shows it`);
  }
});

test('a picked file must be an image of at most 5 MB', async () => {
  const page = await session.openBoard();
  await signInNewAccount(page);
  await page.evaluate(() => window.openAccountSettings());
  const cases = [
    { name: 'a text file', file: { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') },
      refusal: 'Please choose a PNG, JPG, or WEBP image' },
    { name: 'one byte over 5 MB', file: { name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(MAX_PICTURE_BYTES + 1) },
      refusal: 'Profile picture must be 5MB or smaller' },
    { name: 'exactly 5 MB', file: { name: 'edge.png', mimeType: 'image/png', buffer: Buffer.alloc(MAX_PICTURE_BYTES) },
      refusal: null },
    { name: 'a .jpeg name without a type', file: { name: 'photo.jpeg', mimeType: '', buffer: Buffer.from('jpeg') },
      refusal: null },
  ];
  for (const { name, file, refusal } of cases) {
    await page.evaluate(() => window.closeAvatarCropModal());
    await page.waitForSelector('#avatar-crop-modal', { state: 'hidden' });
    await clearToasts(page);
    await page.setInputFiles('#account-profile-avatar-input', file);
    if (refusal) {
      assert.deepEqual(await nextToast(page), { type: 'error', text: refusal }, name);
      assert.equal(await page.isVisible('#avatar-crop-modal'), false, name);
    } else {
      await page.waitForSelector('#avatar-crop-modal', { state: 'visible' });
      assert.equal(await page.locator('.cloud-toast').count(), 0, name);
    }
    assert.equal(await page.inputValue('#account-profile-avatar-input'), '', `${name}: the picker is cleared`);
  }
});

test('saving a picture that does not decode, that reaches no profile row, or with no one signed in, says so', async () => {
  const page = await session.openBoard();
  const { user } = await signInNewAccount(page);
  await page.evaluate(() => window.openAccountSettings());
  await page.setInputFiles('#account-profile-avatar-input', { name: 'broken.png', mimeType: 'image/png', buffer: Buffer.from('not a picture') });
  await page.waitForSelector('#avatar-crop-modal', { state: 'visible' });
  await clearToasts(page);
  await page.click('[data-avatar-crop="save"]');
  assert.deepEqual(await nextToast(page), { type: 'error', text: 'Unable to process selected image' });

  // A write that reaches no row (the row is gone) fails like any other.
  const readable = await photo(page);
  await page.evaluate(() => window.closeAvatarCropModal());
  await page.setInputFiles('#account-profile-avatar-input', readable);
  await page.waitForSelector('#avatar-crop-modal', { state: 'visible' });
  session.cluster.sql(`delete from public.profiles where id = ${quote(user.id)}`);
  await clearToasts(page);
  await page.click('[data-avatar-crop="save"]');
  assert.deepEqual(await nextToast(page), { type: 'error', text: 'Unable to save profile picture' });
  assert.equal(await page.isVisible('#avatar-crop-modal'), true);

  await page.evaluate(() => window.setUser(null));
  await clearToasts(page);
  await page.click('[data-avatar-crop="save"]');
  assert.deepEqual(await nextToast(page), { type: 'error', text: 'Unable to save profile picture' });
  assert.equal(await page.isVisible('#avatar-crop-modal'), true);
});

test('the zoom stays between 1 and 3 and scales the preview about its centre', async () => {
  const page = await session.openBoard();
  const cases = [['2.5', 'scale(2.5)'], ['7', 'scale(3)'], ['0.2', 'scale(1)'], ['wide', 'scale(1)']];
  for (const [value, transform] of cases) {
    const shown = await page.evaluate((v) => {
      window.updateAvatarCropZoom(v);
      return document.getElementById('avatar-crop-image').style.transform;
    }, value);
    assert.equal(shown, transform, value);
  }
});
