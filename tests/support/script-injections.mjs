// Markup that runs script unless the page's policy stops it, as it would reach the live page if the
// sanitiser ever let it through. Shared by the web page's and the desktop host's tests.

// Runs in the page: adds each row to the live document the way a parser does (so inline scripts
// would execute), clicks what needs a click, and reports which rows ran and which policy
// directives the page's own document reported as violated.
export async function injectScripts() {
  const ROWS = [
    ['error handler', '<img src="data:," onerror="window.__injected.push(\'error handler\')">', null],
    ['click handler', '<button type="button" onclick="window.__injected.push(\'click handler\')">b</button>', 'button'],
    ['inline script', '<script>window.__injected.push(\'inline script\')</script>', null],
    ['javascript: link', '<a href="javascript:window.__injected.push(\'javascript: link\')">a</a>', 'a'],
    ['srcdoc frame', '<iframe srcdoc="<script>parent.__injected.push(\'srcdoc frame\')</script>"></iframe>', 'iframe'],
  ];
  window.__injected = [];
  const violated = new Set();
  const onViolation = (event) => violated.add(event.effectiveDirective);
  document.addEventListener('securitypolicyviolation', onViolation);
  const settled = [];
  for (const [, html, selector] of ROWS) {
    const holder = document.createElement('div');
    holder.append(document.createRange().createContextualFragment(html));
    document.body.append(holder);
    const element = selector && holder.querySelector(selector);
    if (selector === 'iframe') settled.push(new Promise((resolve) => element.addEventListener('load', resolve, { once: true })));
    else if (element) element.click();
  }
  await Promise.all(settled);
  // Handlers and navigations that were allowed would have run by the next task or two.
  await new Promise((resolve) => setTimeout(resolve, 300));
  document.removeEventListener('securitypolicyviolation', onViolation);
  return { rows: ROWS.map(([name]) => name), ran: window.__injected.slice(), violated: [...violated].sort() };
}
