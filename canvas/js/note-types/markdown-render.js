// The Markdown note's renderer: a fixed sequence of line-oriented replacements over the escaped
// source. Stored notes and collaborators expect exactly this output, so the order of the steps
// matters and quirks (emphasis before links, markup inside fenced code) are kept.
(function () {
  'use strict';

  const IMAGE_SCHEMES = /^(https?:|data:image\/|blob:)/i;
  const LINK_SCHEMES = /^https?:/i;
  const IMAGE_STYLE = 'max-width:100%;border-radius:4px;margin:4px 0';

  function escapeText(text) {
    return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }

  // The source is escaped for text already; attributes also need both quote characters.
  function attribute(escapedText) {
    return escapedText.replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  function tableCells(line) {
    return line.split('|').map((cell) => cell.trim()).filter((cell) => cell !== '');
  }

  function alignment(cell) {
    if (cell.startsWith(':') && cell.endsWith(':')) return 'center';
    if (cell.endsWith(':')) return 'right';
    return 'left';
  }

  function renderTable(match, head, separator, rows) {
    const aligns = tableCells(separator).map(alignment);
    const cell = (tag, text, i) => `<${tag} style="text-align:${aligns[i] || 'left'}">${text}</${tag}>`;
    const headRow = `<tr>${tableCells(head).map((text, i) => cell('th', text, i)).join('')}</tr>`;
    const bodyRows = rows.split('\n').filter((line) => line !== '')
      .map((line) => `<tr>${tableCells(line).map((text, i) => cell('td', text, i)).join('')}</tr>`).join('');
    return `<table><thead>${headRow}</thead><tbody>${bodyRows}</tbody></table>`;
  }

  function renderImage(match, alt, address) {
    const url = address.trim();
    if (!IMAGE_SCHEMES.test(url)) return alt;
    return `<img src="${attribute(url)}" alt="${attribute(alt)}" style="${IMAGE_STYLE}" loading="lazy">`;
  }

  function renderLink(match, text, address) {
    const url = address.trim();
    if (!LINK_SCHEMES.test(url)) return text;
    return `<a href="${attribute(url)}" target="_blank" rel="noopener noreferrer">${text}</a>`;
  }

  // Consecutive plain list items (not task items) share one list.
  function wrapUnorderedRuns(text) {
    const out = [];
    let run = [];
    const flush = () => {
      if (run.length) out.push(`<ul>${run.join('')}</ul>`);
      run = [];
    };
    for (const line of text.split('\n')) {
      const item = /^[-*+][ \t]+(.*)$/.exec(line);
      if (item) {
        run.push(`<li>${item[1]}</li>`);
        continue;
      }
      flush();
      out.push(line);
    }
    flush();
    return out.join('\n');
  }

  function paragraphs(text) {
    return text.split('\n')
      .map((line) => (/\S/.test(line) && !/^<[a-z]/.test(line) ? `<p>${line}</p>` : line))
      .join('\n')
      .replace(/<p>\s*<\/p>/g, '');
  }

  function parseMarkdown(source) {
    if (source === null || source === undefined || source === '') return '';
    let html = escapeText(String(source).replace(/\r\n?/g, '\n'));

    html = html.replace(/```(\w*)\n([\s\S]*?)```/g,
      (match, lang, code) => `<pre><code class="lang-${lang}">${code.trim()}</code></pre>`);
    html = html.replace(/`([^`\n]+)`/g, '<code>$1</code>');
    html = html.replace(/^(\|[^\n]*\|)\n(\|[-:| ]*\|)((?:\n\|[^\n]*\|)*)$/gm, renderTable);

    html = html.replace(/^(#{1,6})[ \t]+(.+)$/gm, (match, hashes, text) => `<h${hashes.length}>${text}</h${hashes.length}>`);
    html = html.replace(/^-{3,}$/gm, '<hr>');
    html = html.replace(/^&gt;[ \t]+(.+)$/gm, '<blockquote>$1</blockquote>');

    html = html.replace(/\*\*\*([^\n]+?)\*\*\*/g, '<strong><em>$1</em></strong>');
    html = html.replace(/\*\*([^\n]+?)\*\*/g, '<strong>$1</strong>');
    html = html.replace(/\*([^\n]+?)\*/g, '<em>$1</em>');
    html = html.replace(/__([^\n]+?)__/g, '<strong>$1</strong>');
    html = html.replace(/_([^\n]+?)_/g, '<em>$1</em>');
    html = html.replace(/~~([^\n]+?)~~/g, '<del>$1</del>');

    html = html.replace(/!\[([^\]\n]*)\]\(([^)\n]*)\)/g, renderImage);
    html = html.replace(/\[([^\]\n]*)\]\(([^)\n]*)\)/g, renderLink);

    html = html.replace(/^[-*][ \t]+\[(x| )\][ \t]+(.+)$/gm, (match, mark, text) =>
      `<li class="md-task"><input type="checkbox" disabled${mark === 'x' ? ' checked' : ''}> ${text}</li>`);
    html = wrapUnorderedRuns(html);
    html = html.replace(/^\d+\.[ \t]+(.+)$/gm, '<li>$1</li>');

    return paragraphs(html);
  }

  window.parseMarkdown = parseMarkdown;
})();
