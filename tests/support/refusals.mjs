// What the page says when it refuses something: an error toast, or the in-page alert where the
// toasts are not loaded. Waits for one, takes it away and gives its text (null after `timeout`).
export async function takeRefusal(page, { timeout = 10000 } = {}) {
  const shown = await page.waitForFunction(() => document.querySelector('.cloud-toast-error')
    || document.getElementById('app-dialog-overlay').style.display === 'flex', null, { timeout }).catch(() => null);
  if (!shown) return null;
  const toast = await page.evaluate(() => {
    const error = document.querySelector('.cloud-toast-error');
    if (!error) return null;
    document.querySelectorAll('.cloud-toast').forEach((each) => each.remove());
    return error.textContent;
  });
  if (toast !== null) return toast;
  const message = await page.evaluate(() => document.getElementById('app-dialog-message').textContent);
  await page.click('#app-dialog-actions button');
  await page.waitForFunction(() => document.getElementById('app-dialog-overlay').style.display === 'none');
  return message;
}
