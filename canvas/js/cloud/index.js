// The page's one backend client and the one record of who is signed in and which cloud project is
// open; every cloud module reads them through the accessors here. Also the cloud's toasts.
(function () {
  'use strict';

  const STORAGE_KEY = 'quorvane-auth';
  const UNCONFIGURED_MARKER = 'YOUR_PROJECT';
  const TOAST_VISIBLE_MS = 4000;
  const TOAST_LEAVE_MS = 300;

  const CloudState = {
    supabaseClient: null,
    currentUser: null,
    currentProfile: null,
    currentCloudProject: null,
    currentAccessLevel: null,
    shareProjectId: null,
    shareProjectOwnerId: null,
  };
  const URL_PROJECT_DELAY_MS = 500;

  const orNull = (value) => (value === undefined ? null : value);

  const getSupabase = () => CloudState.supabaseClient;
  const getUser = () => CloudState.currentUser;
  const getProfileData = () => CloudState.currentProfile;
  const getCloudProject = () => CloudState.currentCloudProject;
  const getCloudAccessLevel = () => CloudState.currentAccessLevel;
  const setSupabase = (client) => { CloudState.supabaseClient = orNull(client); };
  const setUser = (user) => { CloudState.currentUser = orNull(user); };
  const setProfile = (profile) => { CloudState.currentProfile = orNull(profile); };
  const setCloudProject = (project) => { CloudState.currentCloudProject = orNull(project); };
  const setCloudAccessLevel = (level) => { CloudState.currentAccessLevel = orNull(level); };

  const isLoggedIn = () => Boolean(CloudState.currentUser);

  function isCollaborativeProject() {
    const visibility = CloudState.currentCloudProject?.visibility;
    return visibility === 'team' || visibility === 'public';
  }

  // The profile module reads the row when it is present; without it the account's names stand in.
  async function loadSignedInProfile({ limited = true } = {}) {
    const user = CloudState.currentUser;
    if (!user) return null;
    try {
      if (limited && typeof window.loadProfileWithTimeout === 'function') return await window.loadProfileWithTimeout(5000);
      if (!limited && typeof window.loadProfile === 'function') return await window.loadProfile();
    } catch (error) {
      console.warn('[Cloud] Profile could not be loaded:', error?.message || error);
    }
    if (CloudState.currentUser === user && !CloudState.currentProfile) setProfile(window.buildFallbackProfile(user));
    return CloudState.currentProfile;
  }

  const refreshCloudUI = () => window.updateCloudUI?.();

  async function showSignedIn(user) {
    setUser(user);
    refreshCloudUI();
    await loadSignedInProfile();
    refreshCloudUI();
  }

  function clearSignedIn() {
    setUser(null);
    setProfile(null);
    setCloudProject(null);
    setCloudAccessLevel(null);
    refreshCloudUI();
  }

  // Until the session check at start has settled, it alone decides what is shown: the client
  // announces a stored session before the check has renewed one that is about to end.
  let startCheck = null;

  // The client's own callbacks must not call back into it while it holds its lock: the work is
  // moved to the next turn. A refresh only renews the token; the profile stays as it is.
  function onAuthStateChange(event, session) {
    const user = session?.user || null;
    setTimeout(() => {
      if (startCheck && event !== 'SIGNED_OUT') return;
      if (event === 'SIGNED_IN' && user) {
        showSignedIn(user);
      } else if (event === 'TOKEN_REFRESHED' && user) {
        if (CloudState.currentUser?.id !== user.id) showSignedIn(user);
        else setUser(user);
      } else if (event === 'SIGNED_OUT') {
        clearSignedIn();
      }
      // The stored session found at start (INITIAL_SESSION) is taken up by the session check,
      // which first renews it when it is about to end.
    }, 0);
  }

  function initCloud() {
    if (CloudState.supabaseClient) return true;
    if (!window.supabase || typeof window.supabase.createClient !== 'function') {
      console.warn('[Cloud] Supabase SDK not loaded');
      return false;
    }
    const config = window.CLOUD_CONFIG;
    if (!config || !config.SUPABASE_URL || String(config.SUPABASE_URL).includes(UNCONFIGURED_MARKER)) {
      console.info('[Cloud] No cloud backend is configured; cloud features are off');
      return false;
    }
    const client = window.supabase.createClient(config.SUPABASE_URL, config.SUPABASE_ANON_KEY, {
      auth: {
        persistSession: true,
        autoRefreshToken: true,
        detectSessionInUrl: true,
        flowType: 'pkce',
        storageKey: STORAGE_KEY,
      },
    });
    setSupabase(client);
    client.auth.onAuthStateChange(onAuthStateChange);
    const checked = Promise.resolve(window.checkSession?.()).catch(() => null).finally(() => { startCheck = null; });
    startCheck = checked;
    // A project named in the page address opens once the stored session is known.
    setTimeout(() => checked.then(() => window.handleURLParameters?.()), URL_PROJECT_DELAY_MS);
    return true;
  }

  async function clearCurrentProject() {
    const collaboration = window.Collaboration;
    if (collaboration && typeof collaboration.shutdown === 'function') {
      try {
        await collaboration.shutdown();
      } catch (error) {
        console.warn('[Cloud] Collaboration did not shut down cleanly:', error);
      }
    }
    setCloudProject(null);
    setCloudAccessLevel(null);
    window.clearProjectFontsRuntime?.();
    window.historyClear();
    window.setLocalProjectSessionMeta({ name: 'Untitled Project', saved: false });
    window.syncProjectChatButtonVisibility?.();
    window.resetBoardBackground();
  }

  // ---- toasts ----

  function toastContainer() {
    let container = document.querySelector('.cloud-toast-container');
    if (!container) {
      container = document.createElement('div');
      container.className = 'cloud-toast-container';
      document.body.appendChild(container);
    }
    return container;
  }

  function showCloudToast(message, type = 'info') {
    const toast = document.createElement('div');
    toast.className = `cloud-toast cloud-toast-${type}`;
    toast.setAttribute('role', type === 'error' ? 'alert' : 'status');
    toast.textContent = String(message ?? '');
    toastContainer().appendChild(toast);
    requestAnimationFrame(() => toast.classList.add('visible'));
    setTimeout(() => {
      toast.classList.remove('visible');
      setTimeout(() => toast.remove(), TOAST_LEAVE_MS);
    }, TOAST_VISIBLE_MS);
    return toast;
  }

  const showCloudSuccess = (message) => showCloudToast(message, 'success');
  const showCloudError = (message) => showCloudToast(message, 'error');

  Object.assign(window, {
    CloudState,
    getSupabase,
    getUser,
    getCurrentUser: getUser,
    getProfileData,
    getCloudProject,
    getCurrentCloudProject: getCloudProject,
    getCloudAccessLevel,
    setSupabase,
    setUser,
    setProfile,
    setCloudProject,
    setCloudAccessLevel,
    isLoggedIn,
    isCollaborativeProject,
    loadSignedInProfile,
    showSignedIn,
    clearSignedIn,
    initCloud,
    clearCurrentProject,
    showCloudToast,
    showCloudSuccess,
    showCloudError,
  });
  // Read-only names for the modules that read plain globals.
  for (const field of ['supabaseClient', 'currentUser', 'currentProfile', 'currentCloudProject', 'currentAccessLevel']) {
    Object.defineProperty(window, field, { get: () => CloudState[field], enumerable: true, configurable: false });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => window.initCloud(), { once: true });
  else window.initCloud();
})();
