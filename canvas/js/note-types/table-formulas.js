// Spreadsheet formulas: the text a table cell shows for what is stored in it. Formula text is read
// into trees by the formula reader; this works them out over the table's cells. A formula cell is
// worked out once per recalculation, reference chains of any length the table can hold are
// finished, cycles show as errors, and work and stack use are bounded.
(function () {
  'use strict';

  const MAX_COLUMNS = 26;
  // Formula nesting one open chain of references may stack up (each formula counts its tree's
  // depth): about a quarter of what overflows the stack, leaving room for the caller's own frames.
  // A longer chain is finished from its deep end first (see settleChain), so only a single formula
  // nested deeper than this shows TOO_DEEP; a cell's 1,000 characters nest at most about 500 deep.
  const MAX_NESTING = 600;
  // Work allowed for one recalculation, counted in cell reads (working out a formula costs as much
  // as FORMULA_COST reads), so that huge ranges summed over and over cannot hold the page.
  const FORMULA_COST = 50;
  const MAX_WORK = 2000000;

  const CIRCULAR = '#REF! circular';
  const DIVISION_BY_ZERO = '#DIV/0!';
  const TOO_DEEP = '#ERR! too deep';
  const TOO_COMPLEX = '#ERR! too complex';

  const LEADING_NUMBER = /^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/;

  // Thrown when a limit is reached; not an Error, so that no stack trace is taken at depth. Whoever
  // catches it resets the run (see restartRun): the frames it unwinds do not clean up.
  class EvaluationLimit {
    constructor(message, run) {
      this.message = message;
      this.chain = [...run.visiting].reverse();  // the open formula cells, deepest first
    }
  }

  const ok = (value) => ({ value, error: '' });
  const fail = (code, text) => ({ value: code, error: text });

  function colLetter(index) {
    return String.fromCharCode(65 + index);
  }

  // The longest leading decimal number of a text, or NaN: 12abc is 12, abc is NaN.
  function numberValue(text) {
    const match = LEADING_NUMBER.exec(String(text ?? ''));
    return match ? Number(match[0]) : NaN;
  }

  const valueAsNumber = (value) => (typeof value === 'number' ? value : numberValue(value));
  const isFormula = (text) => text.startsWith('=');
  const cellText = (raw) => (raw == null ? '' : String(raw));

  // One recalculation: the table, the open chain and what is already known about its cells.
  function newRun(data) {
    const record = data && typeof data === 'object' ? data : {};
    return {
      rows: Array.isArray(record.rows) ? record.rows : [],
      columnCount: Array.isArray(record.headers) ? Math.min(record.headers.length, MAX_COLUMNS) : 0,
      visiting: new Set(),  // the open chain of formula cells, in order
      nesting: 0,
      known: new Map(),
      queued: new Set(),
      work: 0,
    };
  }

  function storedText(run, col, row) {
    const cells = run.rows[row];
    return Array.isArray(cells) ? cellText(cells[col]) : '';
  }

  function evaluateFormula(expr, run) {
    const tree = window.TableFormulaReader.readFormula(expr);
    if (run.nesting + tree.depth > MAX_NESTING) throw new EvaluationLimit(TOO_DEEP, run);
    run.nesting += tree.depth;
    const result = evaluate(tree, run);
    run.nesting -= tree.depth;
    return result;
  }

  // Evaluation has no side effects, so once a part fails the parts after it are not worked out.
  function evaluate(node, run) {
    switch (node.kind) {
      case 'value': return node.result;
      case 'cell': return resolveCell(node.col, node.row, run);
      case 'if': return evaluateIf(node, run);
      case 'aggregate': return evaluateAggregate(node, run);
      default: {
        const left = evaluate(node.left, run);
        if (left.error) return left;
        const right = evaluate(node.right, run);
        if (right.error) return right;
        const a = valueAsNumber(left.value);
        const b = valueAsNumber(right.value);
        return node.kind === 'compare' ? compare(node.op, a, b) : calculate(node.op, a || 0, b || 0);
      }
    }
  }

  function evaluateIf(node, run) {
    const condition = evaluate(node.condition, run);
    if (condition.error) return condition;
    const n = valueAsNumber(condition.value);
    return evaluate(n !== 0 && !Number.isNaN(n) ? node.chosen : node.otherwise, run);
  }

  function evaluateAggregate(node, run) {
    const numbers = collectNumbers(node.parts, run);
    if (!Array.isArray(numbers)) return numbers;
    const total = numbers.reduce((sum, n) => sum + n, 0);
    switch (node.name) {
      case 'SUM': return ok(total);
      case 'AVG':
      case 'AVERAGE': return ok(numbers.length ? total / numbers.length : 0);
      case 'COUNT': return ok(numbers.length);
      case 'MIN': return ok(numbers.length ? numbers.reduce((a, b) => Math.min(a, b)) : 0);
      default: return ok(numbers.length ? numbers.reduce((a, b) => Math.max(a, b)) : 0);
    }
  }

  // Numbers of an aggregate's arguments in order, or the first error met.
  function collectNumbers(parts, run) {
    const numbers = [];
    for (const part of parts) {
      if (part.kind !== 'range') {
        const result = evaluate(part, run);
        if (result.error) return result;
        addNumber(numbers, result.value);
        continue;
      }
      // Cells outside the table read as empty and are skipped, so the walk stops at its edges.
      const lastRow = Math.min(part.toRow, run.rows.length - 1);
      const lastCol = Math.min(part.toCol, run.columnCount - 1);
      for (let row = Math.max(part.fromRow, 0); row <= lastRow; row += 1) {
        for (let col = part.fromCol; col <= lastCol; col += 1) {
          const result = resolveCell(col, row, run);
          if (result.error) return result;
          addNumber(numbers, result.value);
        }
      }
    }
    return numbers;
  }

  function addNumber(numbers, value) {
    const n = valueAsNumber(value);
    if (!Number.isNaN(n)) numbers.push(n);
  }

  // Numeric only: a side without a number is unequal to everything.
  function compare(op, a, b) {
    const unequal = op === '<>' || op === '!=';
    if (Number.isNaN(a) || Number.isNaN(b)) return ok(unequal ? 1 : 0);
    return ok(holdsBetween(op, a, b) ? 1 : 0);
  }

  function holdsBetween(op, a, b) {
    switch (op) {
      case '>=': return a >= b;
      case '<=': return a <= b;
      case '>': return a > b;
      case '<': return a < b;
      case '=': return a === b;
      default: return a !== b;
    }
  }

  function calculate(op, a, b) {
    if (op === '+') return ok(a + b);
    if (op === '-') return ok(a - b);
    if (op === '*') return ok(a * b);
    return b === 0 ? fail(DIVISION_BY_ZERO, DIVISION_BY_ZERO) : ok(a / b);
  }

  function spend(run, units) {
    run.work += units;
    if (run.work > MAX_WORK) throw new EvaluationLimit(TOO_COMPLEX, run);
  }

  // A formula cell is worked out once per recalculation: what it yields does not depend on the
  // chain it is reached from. Reaching back into that chain gives the cycle error, and worked out
  // on its own the cell closes the same cycle at the same point; since nothing after an error is
  // worked out, that error is the result either way.
  function resolveCell(col, row, run) {
    spend(run, 1);
    const key = row * MAX_COLUMNS + col;
    // A known cell is finished, so it is neither open nor outside the table.
    const known = run.known.get(key);
    if (known) return known;
    if (run.visiting.has(key)) return fail('#REF!', CIRCULAR);
    if (row < 0 || row >= run.rows.length || col >= run.columnCount) return ok('');
    const text = storedText(run, col, row);
    if (!isFormula(text)) return ok(text);
    spend(run, FORMULA_COST);
    run.visiting.add(key);
    const result = evaluateFormula(text.slice(1), run);
    run.visiting.delete(key);
    run.known.set(key, result);
    return result;
  }

  function restartRun(run) {
    run.visiting.clear();
    run.nesting = 0;
  }

  // Works out the cells of a chain that was too deep, deepest first, each as if it were shown on
  // its own, so that a retry finds them known. False when no cell was left to try.
  function settleChain(chain, run) {
    const fresh = chain.filter((key) => !run.queued.has(key) && !run.known.has(key));
    if (!fresh.length) return false;
    fresh.forEach((key) => run.queued.add(key));
    const pending = fresh.reverse();  // deepest on top
    while (pending.length) {
      const key = pending[pending.length - 1];
      if (run.known.has(key)) {
        pending.pop();
        continue;
      }
      try {
        resolveCell(key % MAX_COLUMNS, Math.floor(key / MAX_COLUMNS), run);
        pending.pop();
      } catch (failure) {
        restartRun(run);
        if (!(failure instanceof EvaluationLimit) || failure.message !== TOO_DEEP) throw failure;
        const deeper = failure.chain.filter((other) => !run.queued.has(other) && !run.known.has(other));
        if (!deeper.length) {
          pending.pop();
          continue;
        }
        deeper.forEach((other) => run.queued.add(other));
        pending.push(...deeper.reverse());
      }
    }
    return true;
  }

  // The result a formula cell shows; failures of the evaluator itself become #ERR! results.
  function shownResult(expr, run) {
    try {
      for (;;) {
        try {
          return evaluateFormula(expr, run);
        } catch (failure) {
          restartRun(run);
          const tooDeep = failure instanceof EvaluationLimit && failure.message === TOO_DEEP;
          if (!tooDeep || !settleChain(failure.chain, run)) throw failure;
        }
      }
    } catch (failure) {
      restartRun(run);
      return { ...fail('#ERR!', String(failure?.message || failure)), failed: true };
    }
  }

  function formatNumber(n) {
    if (Number.isInteger(n)) return Math.abs(n) < 1e21 ? String(n) : BigInt(n).toString();
    const text = n.toFixed(4);
    if (!text.includes('.')) return text;
    const trimmed = text.replace(/\.?0+$/, '');
    return trimmed === '-0' ? '0' : trimmed;
  }

  function formatResult(result) {
    if (result.error) return result.error;
    return typeof result.value === 'number' ? formatNumber(result.value) : String(result.value);
  }

  function shownCell(col, row, run) {
    const text = storedText(run, col, row);
    if (!isFormula(text)) return text;
    const key = row * MAX_COLUMNS + col;
    const known = run.known.get(key);
    if (known) return formatResult(known);
    const result = shownResult(text.slice(1), run);
    // What a cell shows is what it yields when reached, for the reason given at resolveCell.
    if (!result.failed) run.known.set(key, result);
    return formatResult(result);
  }

  // The text shown for one stored cell text.
  function displayValue(raw, data) {
    const text = cellText(raw);
    if (!isFormula(text)) return text;
    return formatResult(shownResult(text.slice(1), newRun(data)));
  }

  // The texts shown for every cell of the table (record rows by header columns), each formula
  // cell worked out once.
  function shownValues(data) {
    const run = newRun(data);
    return run.rows.map((_, row) => Array.from({ length: run.columnCount }, (__, col) => shownCell(col, row, run)));
  }

  window.TableFormulas = { colLetter, numberValue, displayValue, shownValues };
})();
