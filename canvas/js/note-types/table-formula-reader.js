// Reading spreadsheet formula text into a tree. The text is read as a fixed list of shapes tried in
// order, splitting at the first operator found, so operators group to the right and comparisons
// bind looser than arithmetic. Stored tables and peers depend on that reading, so it must not
// drift towards ordinary precedence. Each distinct text is read once and the tree reused.
(function () {
  'use strict';

  const MAX_KEPT_TREES = 20000;
  const IF_ARGUMENTS = 'IF needs 3 args';

  const IF_CALL = /^IF\s*\(([\s\S]*)\)$/i;
  const AGGREGATE_CALL = /^(SUM|AVG|AVERAGE|COUNT|MIN|MAX)\s*\(([\s\S]*)\)$/i;
  const NUMBER_LITERAL = /^-?\d+(\.\d+)?$/;
  const ADDRESS = /^([A-Za-z])(\d+)$/;
  // At one position the two-character operators are tried first.
  const COMPARISONS = ['>=', '<=', '<>', '!=', '>', '<', '='];
  const ARITHMETIC = ['+', '-', '*', '/'];
  const COMPARISON_START = /[<>!=]/;
  const ARITHMETIC_START = /[-+*/]/;

  const kept = new Map();

  // Tree nodes: value (a constant result), if, aggregate (with range and operand parts), compare,
  // calculate, cell. `depth` is the longest path of nested nodes, what evaluating it takes of the
  // stack.
  const value = (v) => ({ kind: 'value', result: { value: v, error: '' }, depth: 1 });
  const node = (fields, children) => ({ ...fields, depth: 1 + Math.max(0, ...children.map((child) => child.depth)) });

  function splitTopLevelCommas(text) {
    const pieces = [];
    let depth = 0;
    let start = 0;
    for (let i = 0; i < text.length; i += 1) {
      const ch = text[i];
      if (ch === '(') depth += 1;
      else if (ch === ')') depth -= 1;
      else if (ch === ',' && depth === 0) {
        pieces.push(text.slice(start, i));
        start = i + 1;
      }
    }
    const last = text.slice(start);
    if (last !== '') pieces.push(last);
    return pieces;
  }

  // The tree of the text after "=".
  function readFormula(expr) {
    let tree = kept.get(expr);
    if (!tree) {
      if (kept.size >= MAX_KEPT_TREES) kept.clear();
      tree = formulaTree(expr);
      kept.set(expr, tree);
    }
    return tree;
  }

  // A function counts only when it spans the whole formula; inside an operand it is plain text.
  function formulaTree(expr) {
    const text = expr.trim();
    const ifCall = IF_CALL.exec(text);
    if (ifCall) {
      const pieces = splitTopLevelCommas(ifCall[1]);
      if (pieces.length !== 3) return { kind: 'value', result: { value: '#ARG!', error: IF_ARGUMENTS }, depth: 1 };
      const [condition, chosen, otherwise] = pieces.map(operandTree);
      return node({ kind: 'if', condition, chosen, otherwise }, [condition, chosen, otherwise]);
    }
    const aggregate = AGGREGATE_CALL.exec(text);
    if (aggregate) {
      const parts = splitTopLevelCommas(aggregate[2]).map((piece) => readRange(piece.trim()) || operandTree(piece));
      return node({ kind: 'aggregate', name: aggregate[1].toUpperCase(), parts }, parts);
    }
    return operandTree(text);
  }

  function operandTree(arg) {
    const text = arg.trim();
    if (NUMBER_LITERAL.test(text)) return value(Number(text));
    if (text.length >= 2 && text.startsWith('"') && text.endsWith('"')) return value(text.slice(1, -1));
    for (const [kind, operators, start] of [['compare', COMPARISONS, COMPARISON_START], ['calculate', ARITHMETIC, ARITHMETIC_START]]) {
      const found = findOperator(text, operators, start);
      if (!found) continue;
      const left = operandTree(text.slice(0, found.at));
      const right = operandTree(text.slice(found.at + found.op.length));
      return node({ kind, op: found.op, left, right }, [left, right]);
    }
    const address = readAddress(text);
    if (address) return { kind: 'cell', ...address, depth: 1 };
    return value(text);
  }

  // The leftmost operator after the first character that leaves something to its right.
  function findOperator(text, operators, start) {
    for (let at = 1; at < text.length - 1; at += 1) {
      if (!start.test(text[at])) continue;
      for (const op of operators) {
        if (text.startsWith(op, at) && at + op.length < text.length) return { at, op };
      }
    }
    return null;
  }

  // A1:C3 (corners in any order; past a second ":" the rest is ignored) or a single address.
  function readRange(text) {
    const parts = text.split(':');
    const first = readAddress(parts[0].trim());
    const second = parts.length > 1 ? readAddress(parts[1].trim()) : first;
    if (!first || !second) return null;
    return {
      kind: 'range',
      fromCol: Math.min(first.col, second.col), toCol: Math.max(first.col, second.col),
      fromRow: Math.min(first.row, second.row), toRow: Math.max(first.row, second.row),
      depth: 1,
    };
  }

  function readAddress(text) {
    const match = ADDRESS.exec(text);
    return match ? { col: match[1].toUpperCase().charCodeAt(0) - 65, row: Number(match[2]) - 1 } : null;
  }

  window.TableFormulaReader = { readFormula };
})();
