// Signing in and out: e-mail and password, Google (in a browser the page goes to the provider and
// back; in the desktop program through the system browser and the product's link), and finding
// the stored session again at start. Tokens and codes are never written to the console.
(function () {
  'use strict';

  const DEFAULT_HOST_OAUTH_REDIRECT_URL = 'quorvane://auth/callback';
  const RELAY_PAGE = 'host-oauth-callback.html';
  const REFRESH_MARGIN_SECONDS = 300;
  const GOOGLE_QUERY = { prompt: 'select_account', access_type: 'offline' };
  const NOT_CONFIGURED = 'Cloud not configured';
  const GOOGLE_FAILED = 'Google sign-in failed: ';
  const BROWSER_NOTICE = 'You are being sent to your default browser for Google authentication. '
    + 'After approval, Quorvane should reconnect automatically.';

  const client = () => window.getSupabase();
  const errorText = (error, fallback) => (error && (error.message || String(error))) || fallback;
  const trimmedSetting = (key) => String(window.CLOUD_CONFIG?.[key] ?? '').trim();

  function isHostRuntime() {
    const { protocol } = window.location;
    if (protocol === 'host:') return true;
    if (protocol === 'file:' && navigator.userAgent.includes('Host')) return true;
    return Boolean(window.__HOST__) || Boolean(document.body?.classList.contains('host-app'));
  }

  // ---- session ----

  function secondsLeft(session) {
    return Number(session?.expires_at) - Math.floor(Date.now() / 1000);
  }

  async function checkSession() {
    const supabase = client();
    if (!supabase) return null;
    let session;
    try {
      const { data, error } = await supabase.auth.getSession();
      if (error) {
        console.warn('[Auth] The stored session could not be read:', errorText(error));
        return null;
      }
      session = data?.session || null;
    } catch (error) {
      console.warn('[Auth] The stored session could not be read:', errorText(error));
      return null;
    }
    if (!session?.user) return null;
    // A session about to end is renewed before the user is shown as signed in.
    if (!(secondsLeft(session) >= REFRESH_MARGIN_SECONDS)) {
      const { data, error } = await supabase.auth.refreshSession();
      if (data?.session) {
        session = data.session;
      } else {
        console.warn('[Auth] The session could not be renewed:', errorText(error));
        session = (await supabase.auth.getSession()).data?.session || null;
        if (!session?.user) return null;
      }
    }
    window.setUser(session.user);
    window.updateCloudUI?.();
    await window.loadSignedInProfile();
    window.updateCloudUI?.();
    return session;
  }

  async function finishSignIn(user, { limitedProfile }) {
    window.setUser(user);
    await window.loadSignedInProfile({ limited: limitedProfile });
    window.updateCloudUI?.();
    window.closeAuthModal?.();
  }

  async function signInWithEmail(email, password) {
    const supabase = client();
    if (!supabase) {
      window.showCloudError(NOT_CONFIGURED);
      return { error: NOT_CONFIGURED };
    }
    try {
      const { data, error } = await supabase.auth.signInWithPassword({ email, password });
      if (error || !data?.user) return { error: errorText(error, 'Sign-in failed') };
      await finishSignIn(data.user, { limitedProfile: false });
      return { success: true };
    } catch (error) {
      return { error: errorText(error, 'Sign-in failed') };
    }
  }

  async function signUpWithEmail(email, password) {
    const supabase = client();
    if (!supabase) {
      window.showCloudError(NOT_CONFIGURED);
      return { error: NOT_CONFIGURED };
    }
    try {
      const { data, error } = await supabase.auth.signUp({ email, password });
      if (error || !data?.user) return { error: errorText(error, 'Sign-up failed') };
      if (!data.session) return { success: true, message: 'Check your email to confirm your account' };
      await finishSignIn(data.user, { limitedProfile: false });
      return { success: true, message: 'Account created successfully!' };
    } catch (error) {
      return { error: errorText(error, 'Sign-up failed') };
    }
  }

  async function signOut() {
    try {
      await window.Collaboration?.shutdown?.();
    } catch (error) {
      console.warn('[Auth] Collaboration did not shut down cleanly:', error);
    }
    window.setUser(null);
    window.setProfile(null);
    window.setCloudProject(null);
    const supabase = client();
    if (supabase) {
      // Without the network the server cannot be told; the stored session still goes, or the
      // next start would sign the user back in.
      try {
        const { error } = await supabase.auth.signOut();
        if (error) throw error;
      } catch (error) {
        console.warn('[Auth] Sign-out reached only this device:', errorText(error));
        await supabase.auth.signOut({ scope: 'local' }).catch(() => {});
      }
    }
    window.updateCloudUI?.();
  }

  // ---- Google ----

  function getHostOAuthRedirectUrl() {
    return trimmedSetting('HOST_OAUTH_REDIRECT_URL') || DEFAULT_HOST_OAUTH_REDIRECT_URL;
  }

  function getHostOAuthBrowserCallbackUrl() {
    const configured = trimmedSetting('HOST_OAUTH_BROWSER_CALLBACK_URL');
    try {
      const url = new URL(configured || window.buildSupportUrl(RELAY_PAGE));
      if (!url.searchParams.has('deep_link')) url.searchParams.set('deep_link', getHostOAuthRedirectUrl());
      return url.href;
    } catch {
      console.warn('[Auth] The sign-in relay address is not a URL; the product link is used directly');
      return '';
    }
  }

  const withoutTrailingSlashes = (text) => String(text).replace(/\/+$/, '');

  function sameTarget(a, b) {
    try {
      const x = new URL(a);
      const y = new URL(b);
      return x.protocol === y.protocol && x.hostname === y.hostname
        && withoutTrailingSlashes(x.pathname) === withoutTrailingSlashes(y.pathname);
    } catch {
      return withoutTrailingSlashes(a) === withoutTrailingSlashes(b);
    }
  }

  // The one desktop sign-in this window is waiting for: a link back is taken only when it carries
  // this sign-in's state, so a link someone else made cannot sign this program into their account.
  let pendingHostSignIn = null;

  function newStateValue() {
    const bytes = crypto.getRandomValues(new Uint8Array(24));
    return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
  }

  function withState(target, state) {
    const url = new URL(target);
    url.searchParams.set('state', state);
    return url.href;
  }

  async function providerUrlFor(supabase, targets, state) {
    let lastRedirectProblem = false;
    for (const target of targets) {
      const requested = withState(target, state);
      const { data, error } = await supabase.auth.signInWithOAuth({
        provider: 'google',
        options: { redirectTo: requested, queryParams: GOOGLE_QUERY, skipBrowserRedirect: true },
      });
      if (error) {
        const text = errorText(error, '').toLowerCase();
        if (text.includes('redirect') || text.includes('url')) {
          lastRedirectProblem = true;
          continue;
        }
        throw new Error(errorText(error, 'OAuth request failed'));
      }
      if (!data?.url) throw new Error('OAuth URL was not returned');
      return { url: new URL(data.url), requested };
    }
    if (lastRedirectProblem) throw new Error(`Desktop OAuth redirect is not configured in Supabase. Add at least one redirect URL: ${targets.join(' or ')}.`);
    throw new Error('OAuth URL was not returned');
  }

  async function openInSystemBrowser(url) {
    const opened = await window.openExternalUrl(url);
    if (!opened) throw new Error(`Could not open the browser automatically. Please copy and open this URL manually: ${url}`);
  }

  async function startDesktopGoogleSignIn(supabase) {
    const deepLink = getHostOAuthRedirectUrl();
    const relay = getHostOAuthBrowserCallbackUrl();
    const accepted = relay ? [relay, deepLink] : [deepLink];
    const state = newStateValue();
    const { url, requested } = await providerUrlFor(supabase, accepted, state);
    url.searchParams.set('redirect_to', requested);
    url.searchParams.set('redirectTo', requested);
    const target = url.searchParams.get('redirect_to') || url.searchParams.get('redirectTo');
    if (!target) console.warn('[Auth] The provider address names no return address');
    else if (!accepted.some((candidate) => sameTarget(target, candidate))) {
      throw new Error(`Unexpected desktop OAuth redirect target. Expected: ${accepted.join(' or ')}. Received: ${target}.`);
    }
    window.closeAuthModal?.();
    if (window.AppDialogs?.alert) {
      await window.AppDialogs.alert({ title: 'Continue In Browser', message: BROWSER_NOTICE, confirmText: 'Open Browser' });
    } else {
      window.showCloudToast(BROWSER_NOTICE, 'info');
    }
    pendingHostSignIn = { state };
    await openInSystemBrowser(url.href);
  }

  async function signInWithGoogle() {
    const supabase = client();
    if (!supabase) {
      window.showCloudError(NOT_CONFIGURED);
      return;
    }
    try {
      if (isHostRuntime()) {
        await startDesktopGoogleSignIn(supabase);
        return;
      }
      const { error } = await supabase.auth.signInWithOAuth({
        provider: 'google',
        options: { redirectTo: `${window.location.origin}${window.location.pathname}`, queryParams: GOOGLE_QUERY },
      });
      if (error) throw error;
    } catch (error) {
      window.showCloudError(GOOGLE_FAILED + errorText(error, 'Unknown error'));
    }
  }

  // ---- the link back into the desktop program ----

  let hostOAuthInFlightCallbackKey = null;
  let hostOAuthLastCompletedCallbackKey = null;
  let hostOAuthBridgeInitialized = false;

  function callbackParameter(url, name, { fragmentFirst = false } = {}) {
    const query = url.searchParams.get(name);
    const fragment = new URLSearchParams(url.hash.replace(/^#/, '')).get(name);
    return fragmentFirst ? (fragment ?? query) : (query ?? fragment);
  }

  function buildHostOAuthCallbackKey(url) {
    const code = callbackParameter(url, 'code');
    if (code) return `code:${code}`;
    const token = callbackParameter(url, 'access_token', { fragmentFirst: true });
    if (token) return `token:${token.slice(0, 32)}`;
    const state = callbackParameter(url, 'state');
    if (state) return `state:${state}`;
    return url.href;
  }

  function isCallbackAddress(url) {
    let expected;
    try {
      expected = new URL(getHostOAuthRedirectUrl());
    } catch {
      return url.protocol === 'quorvane:';
    }
    return url.protocol === expected.protocol && url.hostname === expected.hostname
      && url.pathname.startsWith(expected.pathname);
  }

  async function completeGoogleSignIn(user) {
    window.setUser(user);
    await window.loadSignedInProfile();
    window.updateCloudUI?.();
    window.closeAuthModal?.();
    window.showCloudSuccess('Signed in with Google');
  }

  async function completeHostOAuthFromUrl(rawUrl) {
    let url;
    try {
      url = new URL(String(rawUrl));
    } catch {
      return false;
    }
    if (!isCallbackAddress(url)) return false;
    const key = buildHostOAuthCallbackKey(url);
    if (key === hostOAuthInFlightCallbackKey || key === hostOAuthLastCompletedCallbackKey) return true;
    if (!pendingHostSignIn || callbackParameter(url, 'state') !== pendingHostSignIn.state) {
      console.warn('[Auth] A sign-in link arrived that no sign-in of this window was waiting for; it was ignored');
      return false;
    }
    pendingHostSignIn = null;
    hostOAuthInFlightCallbackKey = key;
    let succeeded = false;
    try {
      const supabase = client();
      if (!supabase) {
        window.showCloudError(NOT_CONFIGURED);
        return true;
      }
      const problem = callbackParameter(url, 'error_description') || callbackParameter(url, 'error');
      if (problem) {
        window.showCloudError(GOOGLE_FAILED + problem);
        return true;
      }
      const code = callbackParameter(url, 'code');
      if (!code) {
        console.warn('[Auth] The sign-in link carries no authorisation code');
        return false;
      }
      const { data, error } = await supabase.auth.exchangeCodeForSession(code);
      if (error || !data?.user) {
        window.showCloudError(GOOGLE_FAILED + errorText(error, 'Unable to exchange auth code'));
        return true;
      }
      await completeGoogleSignIn(data.user);
      succeeded = true;
      return true;
    } finally {
      if (hostOAuthInFlightCallbackKey === key) hostOAuthInFlightCallbackKey = null;
      if (succeeded) hostOAuthLastCompletedCallbackKey = key;
    }
  }

  function urlsOf(payload) {
    if (Array.isArray(payload)) return payload;
    if (payload && Array.isArray(payload.urls)) return payload.urls;
    if (typeof payload === 'string') return [payload];
    return [];
  }

  // Deliveries are handled one after the other, each URL in order.
  let deliveries = Promise.resolve();
  function handleDelivery(payload) {
    const urls = urlsOf(payload);
    deliveries = deliveries.then(async () => {
      for (const url of urls) {
        try {
          await completeHostOAuthFromUrl(url);
        } catch (error) {
          console.warn('[Auth] A sign-in link could not be handled:', errorText(error));
        }
      }
    });
    return deliveries;
  }

  async function initHostOAuthBridge() {
    if (hostOAuthBridgeInitialized || !isHostRuntime()) return;
    hostOAuthBridgeInitialized = true;
    const host = window.__HOST__;
    let subscribed = false;
    if (host?.deepLink) {
      try {
        await handleDelivery(await host.deepLink.getCurrent());
      } catch (error) {
        console.warn('[Auth] The start-up link could not be read:', errorText(error));
      }
      try {
        await host.deepLink.onOpenUrl(handleDelivery);
        subscribed = true;
      } catch (error) {
        console.warn('[Auth] Links to the program cannot be received:', errorText(error));
      }
    }
    if (typeof host?.event?.listen === 'function') {
      try {
        await host.event.listen('deep-link://new-url', (event) => handleDelivery(event?.payload));
        subscribed = true;
      } catch (error) {
        console.warn('[Auth] Link events cannot be received:', errorText(error));
      }
    }
    if (!subscribed) console.warn('[Auth] Desktop sign-in cannot complete on its own: no link from the browser reaches this window');
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', () => window.initHostOAuthBridge(), { once: true });
  else window.initHostOAuthBridge();

  Object.assign(window, {
    DEFAULT_HOST_OAUTH_REDIRECT_URL,
    isHostRuntime,
    checkSession,
    signInWithEmail,
    signUpWithEmail,
    signOut,
    signInWithGoogle,
    getHostOAuthRedirectUrl,
    getHostOAuthBrowserCallbackUrl,
    buildHostOAuthCallbackKey,
    initHostOAuthBridge,
    completeHostOAuthFromUrl,
  });
})();
