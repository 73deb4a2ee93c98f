// Delimited text for the spreadsheet note: telling a pasted table from prose, finding its
// separator and reading it into rows of trimmed fields, quoted fields included.
(function () {
  'use strict';

  const CANDIDATES = [',', '\t', ';'];

  // Delimiters inside a quoted field do not count: "Smith; John",3 separates with a comma.
  function unquoted(line) {
    return line.replace(/"(?:[^"]|"")*"?/g, '');
  }

  // Tab when the first line holds one, else semicolon, else comma (semicolons are what many
  // locales write, with the comma kept for decimals).
  function detectDelimiter(text) {
    const first = unquoted(String(text ?? '').split('\n')[0]);
    if (first.includes('\t')) return '\t';
    if (first.includes(';')) return ';';
    return ',';
  }

  // Two or more lines whose field counts stay within one of the first line's, for some delimiter.
  function isCSV(text) {
    const lines = String(text ?? '').trim().split('\n');
    if (lines.length < 2) return false;
    return CANDIDATES.some((delimiter) => {
      const counts = lines.map((line) => unquoted(line).split(delimiter).length);
      return counts[0] >= 2 && counts.every((count) => Math.abs(count - counts[0]) <= 1);
    });
  }

  // Rows of trimmed fields. A doubled quote inside quotes is one quote; delimiters and line breaks
  // inside quotes are text. A line feed or CR LF ends a row; a lone CR stays in its field.
  function parseCSV(text, delimiter) {
    const source = String(text ?? '');
    const rows = [];
    let row = [];
    let field = '';
    let quoted = false;
    let pending = false;  // something of the current row has been read
    const endField = () => {
      row.push(field.trim());
      field = '';
    };
    const endRow = () => {
      endField();
      rows.push(row);
      row = [];
      pending = false;
    };
    for (let i = 0; i < source.length; i += 1) {
      const char = source[i];
      if (quoted) {
        if (char === '"' && source[i + 1] === '"') {
          field += '"';
          i += 1;
        } else if (char === '"') {
          quoted = false;
        } else {
          field += char;
        }
        continue;
      }
      if (char === '"') {
        quoted = true;
        pending = true;
      } else if (char === delimiter) {
        endField();
        pending = true;
      } else if (char === '\n') {
        endRow();
      } else if (char === '\r' && source[i + 1] === '\n') {
        endRow();
        i += 1;
      } else {
        field += char;
        pending = true;
      }
    }
    if (pending || field) endRow();
    return rows;
  }

  window.TableCsv = { detectDelimiter, isCSV, parseCSV };
})();
