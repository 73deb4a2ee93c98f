// Copying with the keyboard as a user does. The system clipboard's write ends after the key, and a
// paste before then would read what the clipboard held earlier, so the copy is done only once the
// clipboard holds it. Polled from here rather than in the page, so it also works under a paused clock.
export async function copyKeys(page, { timeout = 10000 } = {}) {
  const previous = await page.evaluate(() => state.clipboard?.__token || null);
  await page.keyboard.press('Control+c');
  const until = Date.now() + timeout;
  for (;;) {
    const copied = await page.evaluate(async (earlier) => {
      const token = state.clipboard?.__token;
      return Boolean(token) && token !== earlier && (await navigator.clipboard.readText()).includes(token);
    }, previous);
    if (copied) return;
    if (Date.now() > until) throw new Error('the copy never reached the system clipboard');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
