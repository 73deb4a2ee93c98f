// The cloud backend this page talks to. The host or web server fills in the address and public
// client key it runs with (and a local backend's own sign-in relay page); without a backend the
// address says so, and the cloud stays off.
Object.defineProperty(window, 'CLOUD_CONFIG', {
  enumerable: true,
  value: Object.freeze({
    SUPABASE_URL: '__CLOUD_BACKEND_URL__',
    SUPABASE_ANON_KEY: '__CLOUD_BACKEND_ANON_KEY__',
    APP_NAME: 'Quorvane',
    // Share links point at the product web site's canvas page.
    SITE_URL: 'https://quorvane.app',
    HOST_OAUTH_REDIRECT_URL: 'quorvane://auth/callback',
    HOST_OAUTH_BROWSER_CALLBACK_URL: '__CLOUD_BACKEND_RELAY_PAGE__',
  }),
});
