// Reads the build's configuration from manifest/ and expands ${name} settings in it.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

// An outside service's address as the page and the policy use it: https, a host and nothing else.
function serviceOrigin(name, value) {
  let url = null;
  try {
    url = new URL(value);
  } catch {
    url = null;
  }
  if (!url || url.protocol !== 'https:' || url.origin !== value) throw new Error(`${name}: ${value} is not an https origin`);
  return value;
}

// The cloud backend: "local" (the address and public key come at run time from whoever starts the
// program) or a hosted one fixed here, { url: its https origin, anonKey: its public client key }.
// Both values end up in the page's policy and script, so only these exact forms pass.
function cloudBackend(value) {
  if (value === 'local') return { local: true, url: '', anonKey: '' };
  const { url, anonKey } = value || {};
  serviceOrigin('cloudBackend.url', url);
  if (typeof anonKey !== 'string' || !/^[\w-]+\.[\w-]+\.[\w-]+$/.test(anonKey)) {
    throw new Error('cloudBackend.anonKey: the public client key is three base64url parts joined by dots');
  }
  return { local: false, url, anonKey };
}

export function readManifest(root) {
  const app = JSON.parse(readFileSync(join(root, 'manifest/app.json'), 'utf8'));
  const capability = JSON.parse(readFileSync(join(root, 'manifest/capability.json'), 'utf8'));
  const policy = JSON.parse(readFileSync(join(root, 'manifest/policy.json'), 'utf8'));
  // What the page itself reads: the outside services its notes show.
  const page = app.pageSettings || {};
  const pageSettings = {
    faviconService: serviceOrigin('pageSettings.faviconService', page.faviconService),
    embedHosts: Object.fromEntries(Object.entries(page.embedHosts || {}).map(([name, host]) => [name, serviceOrigin(`pageSettings.embedHosts.${name}`, host)])),
  };
  const settings = {
    ...app.settings,
    productWebHost: new URL(app.settings.productWebOrigin).host,
    embedHosts: [...new Set(Object.values(pageSettings.embedHosts))],
  };
  const expand = (text) => text.replace(/\$\{(\w+)\}/g, (whole, name) => {
    if (!(name in settings)) throw new Error(`unknown setting ${whole} in manifest`);
    if (Array.isArray(settings[name])) throw new Error(`list setting ${whole} must stand alone`);
    return settings[name];
  });
  // A source list with its settings filled in; a list setting standing alone adds each entry.
  const expandSources = (sources) => sources.flatMap((source) => {
    const alone = /^\$\{(\w+)\}$/.exec(source);
    return alone && Array.isArray(settings[alone[1]]) ? settings[alone[1]] : [expand(source)];
  });
  return { app, capability, policy, settings, pageSettings, cloud: cloudBackend(app.cloudBackend), expand, expandSources };
}
