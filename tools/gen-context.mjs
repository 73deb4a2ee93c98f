// Turns manifest/ into the constant data of build_app_context().
// Usage: node tools/gen-context.mjs <source root> <output .cpp>
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { readManifest } from './settings.mjs';

const [root, outFile] = process.argv.slice(2);
const { app, capability, policy, settings, cloud, expand, expandSources } = readManifest(root);

const str = (value) => JSON.stringify(String(value));
// Declares a list of strings; an empty list is referred to as {} since C++ has no empty arrays.
const declared = new Set();
const views = (name, list) => {
  if (!list.length) return '';
  declared.add(name);
  return `constexpr std::string_view ${name}[] = {${list.map(str).join(', ')}};`;
};
const ref = (name) => (declared.has(name) ? name : '{}');

const SCOPES = { files: 'Files', urls: 'Urls', paths: 'Paths', 'calling-window': 'CallingWindow' };

// The window icon: the 32-bit BMP entry of a single-size ICO, turned into top-down RGBA.
function readIconRgba(file) {
  const data = readFileSync(file);
  const count = data.readUInt16LE(4);
  for (let i = 0; i < count; i++) {
    const entry = 6 + i * 16;
    const width = data[entry] || 256;
    const offset = data.readUInt32LE(entry + 12);
    const headerSize = data.readUInt32LE(offset);
    const bits = data.readUInt16LE(offset + 14);
    if (width !== 32 || headerSize !== 40 || bits !== 32) continue;
    const rgba = Buffer.alloc(32 * 32 * 4);
    const pixels = offset + headerSize;
    for (let y = 0; y < 32; y++) {
      for (let x = 0; x < 32; x++) {
        const src = pixels + ((31 - y) * 32 + x) * 4;
        const dst = (y * 32 + x) * 4;
        rgba[dst] = data[src + 2];
        rgba[dst + 1] = data[src + 1];
        rgba[dst + 2] = data[src];
        rgba[dst + 3] = data[src + 3];
      }
    }
    return rgba;
  }
  throw new Error(`${file}: no 32x32 32-bit BMP entry`);
}

const iconFile = join(root, app.windowIcon);
if (!existsSync(iconFile)) throw new Error(`window icon ${iconFile} is missing`);
const icon = readIconRgba(iconFile);

const w = app.window;
const lines = [];
lines.push('// Generated from manifest/ by tools/gen-context.mjs. Do not edit.');
lines.push('#include "app_context.h"', '', 'namespace quorvane {', 'namespace {', '');

policy.directives.forEach(([name, ...sources], i) => {
  lines.push(views(`kPolicy${i}`, expandSources(sources)));
});
lines.push('constexpr PolicyDirective kPolicy[] = {');
policy.directives.forEach(([name], i) => lines.push(`    {${str(name)}, ${ref(`kPolicy${i}`)}},`));
lines.push('};', '');

capability.grants.forEach((grant, i) => {
  lines.push(views(`kGrantCommands${i}`, grant.commands));
  lines.push(views(`kGrantPatterns${i}`, (grant.urls || grant.paths || []).map(expand)));
});
lines.push('constexpr Grant kGrants[] = {');
capability.grants.forEach((grant, i) => {
  const scope = grant.scope ? SCOPES[grant.scope] : 'None';
  if (!scope) throw new Error(`unknown scope ${grant.scope}`);
  lines.push(`    {${str(grant.service)}, kGrantCommands${i}, GrantScope::${scope}, ${ref(`kGrantPatterns${i}`)}},`);
});
lines.push('};', '');
lines.push(views('kWindows', capability.windows));
lines.push(views('kFileScope', capability.fileScope));
lines.push(views('kUrlSchemes', app.urlSchemes));
lines.push('');
lines.push(`constexpr std::uint8_t kIcon[] = {${Array.from(icon).join(',')}};`);
lines.push('', '}  // namespace', '');

lines.push('AppContext build_app_context() {');
lines.push('    AppContext context{};');
lines.push(`    context.package = {${str(app.package.productName)}, ${str(app.package.version)}, ${str(app.package.identifier)}};`);
lines.push(`    context.settings = {${[
  settings.productWebOrigin, settings.productWebHost, settings.backendDomain, settings.libraryScriptServer,
  settings.backendScriptServer, settings.identityProviderHost, settings.userAgentToken].map(str).join(', ')}};`);
const flags = ['center', 'maximized', 'decorations', 'dragDropEnabled', 'resizable', 'maximizable', 'minimizable',
  'closable', 'focus', 'visible', 'shadow', 'fullscreen', 'transparent', 'alwaysOnTop', 'skipTaskbar',
  'incognito', 'zoomHotkeysEnabled'];
lines.push(`    context.window = {${[str(w.label), str(w.url), str(w.title), w.width, w.height, w.minWidth, w.minHeight,
  ...flags.map((f) => { if (typeof w[f] !== 'boolean') throw new Error(`window.${f} missing`); return w[f]; })].join(', ')}};`);
lines.push('    context.policy = kPolicy;');
lines.push('    context.urlSchemes = kUrlSchemes;');
lines.push(`    context.hostBridge = ${app.hostBridge === true};`);
lines.push('    context.icon = {32, 32, kIcon};');
lines.push(`    context.capability = {kWindows, ${capability.local === true}, kFileScope, kGrants};`);
lines.push(`    context.localCloudBackend = ${cloud.local};`);
lines.push(`    context.cloud = {${str(cloud.url)}, ${str(cloud.anonKey)}};`);
lines.push('    return context;');
lines.push('}', '', '}  // namespace quorvane', '');

const text = lines.join('\n');
if (!existsSync(outFile) || readFileSync(outFile, 'utf8') !== text) writeFileSync(outFile, text);
