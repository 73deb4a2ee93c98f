// Collaboration hooks that record what they are asked to send, installed before the page loads
// where the collaboration session puts its own: `window.__sent` holds [hook, ...arguments] in
// order, and `window.__sessionActive` says whether a session is live.
export const HOOK_NAMES = ['noteCreate', 'noteUpdate', 'noteDelete', 'pathCreate', 'pathCreateBatch', 'pathUpdate',
  'pathUpdateBatch', 'pathDelete'];

export function installRecorder(names) {
  window.__sent = [];
  window.__sessionActive = true;
  window.Collaboration = { isActive: () => window.__sessionActive };
  window.CollabHooks = {
    serializeNote: (element) => ({ id: element.id, from: 'board' }),
    serializePath: (element) => ({ id: element.id, from: 'board' }),
  };
  for (const name of names) {
    window.CollabHooks[name] = (...args) => window.__sent.push([name, ...JSON.parse(JSON.stringify(args))]);
  }
}

// The page option that records from the first script on.
export const recordCollaboration = (page) => page.addInitScript(installRecorder, HOOK_NAMES);
