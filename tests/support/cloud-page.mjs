// A signed-in page for the cloud modules' tests. The account is created through the page's own
// backend client (or, where the page has no cloud state yet, a client made as the page makes it,
// behind the same accessors); the cloud toasts are read from the page.

// Only what the cloud state publishes, for pages that do not load it: the client, the user, the
// profile and the toasts, with no behaviour beyond holding them.
const CLOUD_STATE_STAND_IN = () => {
  if (typeof window.setUser === 'function') return;
  const held = { client: null, user: null, profile: null };
  held.client = window.supabase.createClient(CLOUD_CONFIG.SUPABASE_URL, CLOUD_CONFIG.SUPABASE_ANON_KEY, {
    auth: { persistSession: true, autoRefreshToken: false, detectSessionInUrl: false, storageKey: 'quorvane-auth' },
  });
  const toast = (type) => (message) => {
    let box = document.querySelector('.cloud-toast-container');
    if (!box) {
      box = document.createElement('div');
      box.className = 'cloud-toast-container';
      document.body.appendChild(box);
    }
    const element = document.createElement('div');
    element.className = `cloud-toast cloud-toast-${type}`;
    element.textContent = String(message);
    box.appendChild(element);
  };
  Object.assign(window, {
    getSupabase: () => held.client,
    getUser: () => held.user,
    setUser: (user) => { held.user = user || null; },
    getProfileData: () => held.profile,
    setProfile: (profile) => { held.profile = profile || null; },
    showCloudToast: (message, type = 'info') => toast(type)(message),
    showCloudSuccess: toast('success'),
    showCloudError: toast('error'),
  });
};

let accountNumber = 0;

// Resolves once the page has had no request in flight for `quietMs`: the cloud state's own work
// after a sign-in (its profile read) is over before a test starts counting requests.
async function settled(page, quietMs = 300) {
  let inFlight = 0;
  let quietSince = Date.now();
  const started = () => { inFlight += 1; };
  const ended = () => { inFlight -= 1; if (inFlight === 0) quietSince = Date.now(); };
  page.on('request', started);
  page.on('requestfinished', ended);
  page.on('requestfailed', ended);
  while (inFlight > 0 || Date.now() - quietSince < quietMs) await new Promise((resolve) => setTimeout(resolve, 50));
  page.off('request', started);
  page.off('requestfinished', ended);
  page.off('requestfailed', ended);
}

// Signs a new account up on the page and makes it the signed-in user, with its profile loaded.
export async function signInNewAccount(page, { password = 'page account 1', metadata } = {}) {
  accountNumber += 1;
  const email = `page${accountNumber}-${process.pid}-${Date.now()}@example.test`;
  await page.evaluate(CLOUD_STATE_STAND_IN);
  const user = await page.evaluate(async ({ email, password, metadata }) => {
    const { data, error } = await window.getSupabase().auth.signUp({ email, password, options: metadata ? { data: metadata } : {} });
    if (error) throw new Error(error.message);
    window.setUser(data.user);
    await window.loadProfile();
    return data.user;
  }, { email, password, metadata });
  await settled(page);
  return { email, password, user };
}

// Makes the page signed out again (the stand-in, or the real state when present, holds no user).
export async function signOutQuietly(page) {
  await page.evaluate(async () => {
    await window.getSupabase()?.auth.signOut().catch(() => {});
    window.setUser(null);
    window.setProfile(null);
  });
}

export async function clearToasts(page) {
  await page.evaluate(() => document.querySelectorAll('.cloud-toast').forEach((toast) => toast.remove()));
}

// Waits for the first toast shown since the last clearing; resolves with {type, text}.
export async function nextToast(page) {
  const handle = await page.waitForFunction(() => {
    const toast = document.querySelector('.cloud-toast');
    if (!toast) return null;
    const type = [...toast.classList].find((name) => name.startsWith('cloud-toast-') && name !== 'cloud-toast-container');
    return { type: type?.replace('cloud-toast-', ''), text: toast.textContent };
  }, null, { timeout: 15000 });
  return handle.jsonValue();
}

// Notes every toast the page raises from now on, as {type, text}, in the order they appear: a
// step may raise several, each gone again after its time.
export function recordToasts(page) {
  return page.evaluate(() => {
    window.__toasts = [];
    const note = (toast) => window.__toasts.push({
      type: [...toast.classList].find((name) => name.startsWith('cloud-toast-') && name !== 'cloud-toast-container')?.replace('cloud-toast-', ''),
      text: toast.textContent,
    });
    new MutationObserver((changes) => {
      for (const change of changes) {
        for (const node of change.addedNodes) if (node.classList?.contains('cloud-toast')) note(node);
      }
    }).observe(document.body, { subtree: true, childList: true });
  });
}

export const recordedToasts = (page) => page.evaluate(() => window.__toasts);

// Counts the page's requests whose address matches, from now on.
export function countRequests(page, pattern) {
  const seen = [];
  page.on('request', (request) => {
    if (pattern.test(request.url())) seen.push(request);
  });
  return seen;
}

// Signs the page in as an account made earlier, with its profile loaded.
export async function signInAs(page, { email, password }) {
  await page.evaluate(async (account) => {
    const { data, error } = await window.getSupabase().auth.signInWithPassword(account);
    if (error) throw new Error(error.message);
    window.setUser(data.user);
    await window.loadProfile();
  }, { email, password });
}

// Starts the page's live session of a project and waits until its channel has joined.
export async function joinLive(page, projectId, options = {}) {
  const started = await page.evaluate(([id, opts]) => window.Collaboration.init(id, opts), [projectId, options]);
  if (started !== true) throw new Error(`the live session of ${projectId} did not start`);
  await page.waitForFunction(() => window.CollabChannel.isConnected());
}
