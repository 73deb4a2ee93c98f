// Reads the build's configuration from manifest/ and expands ${name} settings in it.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

export function readManifest(root) {
  const app = JSON.parse(readFileSync(join(root, 'manifest/app.json'), 'utf8'));
  const capability = JSON.parse(readFileSync(join(root, 'manifest/capability.json'), 'utf8'));
  const policy = JSON.parse(readFileSync(join(root, 'manifest/policy.json'), 'utf8'));
  const settings = { ...app.settings, productWebHost: new URL(app.settings.productWebOrigin).host };
  const expand = (text) => text.replace(/\$\{(\w+)\}/g, (whole, name) => {
    if (!(name in settings)) throw new Error(`unknown setting ${whole} in manifest`);
    return settings[name];
  });
  return { app, capability, policy, settings, expand };
}
