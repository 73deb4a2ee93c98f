// Spreadsheet formulas: the text a table cell shows for what is stored in it. A formula is read as
// a fixed list of shapes tried in order, splitting at the first operator found, so operators group
// to the right and comparisons bind looser than arithmetic. Stored tables and peers depend on that
// reading, so it must not drift towards ordinary precedence.
(function () {
  'use strict';

  const MAX_COLUMNS = 26;
  // Formula cells one chain may hold open at once: keeps the recursion well inside the stack. A
  // longer chain is finished from its deep end first (see settleChain), so only chains that cannot
  // be finished that way, such as a long run into a cycle, show CHAIN_TOO_DEEP.
  const MAX_OPEN_CHAIN = 400;
  // Work allowed for one recalculation, counted in cell reads (working out a formula costs as much
  // as FORMULA_COST reads), so that huge ranges summed over and over cannot hold the page.
  const FORMULA_COST = 50;
  const MAX_WORK = 2000000;

  const CIRCULAR = '#REF! circular';
  const DIVISION_BY_ZERO = '#DIV/0!';
  const IF_ARGUMENTS = 'IF needs 3 args';
  const CHAIN_TOO_DEEP = '#ERR! chain too deep';
  const TOO_COMPLEX = '#ERR! too complex';

  const IF_CALL = /^IF\s*\(([\s\S]*)\)$/i;
  const AGGREGATE_CALL = /^(SUM|AVG|AVERAGE|COUNT|MIN|MAX)\s*\(([\s\S]*)\)$/i;
  const NUMBER_LITERAL = /^-?\d+(\.\d+)?$/;
  const LEADING_NUMBER = /^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/;
  const ADDRESS = /^([A-Za-z])(\d+)$/;
  // At one position the two-character operators are tried first.
  const COMPARISONS = ['>=', '<=', '<>', '!=', '>', '<', '='];
  const ARITHMETIC = ['+', '-', '*', '/'];
  const COMPARISON_START = /[<>!=]/;
  const ARITHMETIC_START = /[-+*/]/;

  // Thrown when a limit is reached; not an Error, so that no stack trace is taken at depth. Whoever
  // catches it resets the run (see restartRun): the frames it unwinds do not clean up.
  class EvaluationLimit {
    constructor(message, run) {
      this.message = message;
      this.chain = [...run.visiting.keys()].reverse();  // the open formula cells, deepest first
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
      visiting: new Map(),  // cell -> its place in the open chain
      known: new Map(),
      taintedKnown: new Set(),  // known cells whose working-out met a cycle
      queued: new Set(),
      unfinishable: new Set(),
      metCycle: false,
      lowestCycleHit: Infinity,
      work: 0,
    };
  }

  function storedText(run, col, row) {
    const cells = run.rows[row];
    return Array.isArray(cells) ? cellText(cells[col]) : '';
  }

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

  function evaluateFormula(expr, run) {
    const text = expr.trim();
    const ifCall = IF_CALL.exec(text);
    if (ifCall) return evaluateIf(ifCall[1], run);
    const aggregate = AGGREGATE_CALL.exec(text);
    if (aggregate) return evaluateAggregate(aggregate[1].toUpperCase(), aggregate[2], run);
    return evalArg(text, run);
  }

  function evaluateIf(argumentText, run) {
    const pieces = splitTopLevelCommas(argumentText);
    if (pieces.length !== 3) return fail('#ARG!', IF_ARGUMENTS);
    const condition = evalArg(pieces[0], run);
    if (condition.error) return condition;
    const chosen = valueAsNumber(condition.value);
    return evalArg(chosen !== 0 && !Number.isNaN(chosen) ? pieces[1] : pieces[2], run);
  }

  function evaluateAggregate(name, argumentText, run) {
    const numbers = collectNumbers(argumentText, run);
    if (!Array.isArray(numbers)) return numbers;
    const total = numbers.reduce((sum, n) => sum + n, 0);
    switch (name) {
      case 'SUM': return ok(total);
      case 'AVG':
      case 'AVERAGE': return ok(numbers.length ? total / numbers.length : 0);
      case 'COUNT': return ok(numbers.length);
      case 'MIN': return ok(numbers.length ? numbers.reduce((a, b) => Math.min(a, b)) : 0);
      default: return ok(numbers.length ? numbers.reduce((a, b) => Math.max(a, b)) : 0);
    }
  }

  // Numbers of an aggregate's arguments in order, or the first error met.
  function collectNumbers(argumentText, run) {
    const numbers = [];
    const collect = (result) => {
      if (result.error) return false;
      const n = valueAsNumber(result.value);
      if (!Number.isNaN(n)) numbers.push(n);
      return true;
    };
    for (const piece of splitTopLevelCommas(argumentText)) {
      const range = readRange(piece.trim());
      if (!range) {
        const result = evalArg(piece, run);
        if (!collect(result)) return result;
        continue;
      }
      // Cells outside the table read as empty and are skipped, so the walk stops at its edges.
      const lastRow = Math.min(range.toRow, run.rows.length - 1);
      const lastCol = Math.min(range.toCol, run.columnCount - 1);
      for (let row = Math.max(range.fromRow, 0); row <= lastRow; row += 1) {
        for (let col = range.fromCol; col <= lastCol; col += 1) {
          const result = resolveCell(col, row, run);
          if (!collect(result)) return result;
        }
      }
    }
    return numbers;
  }

  // A1:C3 (corners in any order; past a second ":" the rest is ignored) or a single address.
  function readRange(text) {
    const parts = text.split(':');
    const first = readAddress(parts[0].trim());
    const second = parts.length > 1 ? readAddress(parts[1].trim()) : first;
    if (!first || !second) return null;
    return {
      fromCol: Math.min(first.col, second.col), toCol: Math.max(first.col, second.col),
      fromRow: Math.min(first.row, second.row), toRow: Math.max(first.row, second.row),
    };
  }

  function readAddress(text) {
    const match = ADDRESS.exec(text);
    return match ? { col: match[1].toUpperCase().charCodeAt(0) - 65, row: Number(match[2]) - 1 } : null;
  }

  function evalArg(arg, run) {
    const text = arg.trim();
    if (NUMBER_LITERAL.test(text)) return ok(Number(text));
    if (text.length >= 2 && text.startsWith('"') && text.endsWith('"')) return ok(text.slice(1, -1));
    const comparison = findOperator(text, COMPARISONS, COMPARISON_START);
    if (comparison) return compare(comparison.op, text.slice(0, comparison.at), text.slice(comparison.at + comparison.op.length), run);
    const arithmetic = findOperator(text, ARITHMETIC, ARITHMETIC_START);
    if (arithmetic) return calculate(arithmetic.op, text.slice(0, arithmetic.at), text.slice(arithmetic.at + 1), run);
    const address = readAddress(text);
    if (address) return resolveCell(address.col, address.row, run);
    return ok(text);
  }

  // The leftmost operator after the first character that leaves something to its right.
  function findOperator(text, operators, startChar) {
    for (let at = 1; at < text.length - 1; at += 1) {
      if (!startChar.test(text[at])) continue;
      for (const op of operators) {
        if (text.startsWith(op, at) && at + op.length < text.length) return { at, op };
      }
    }
    return null;
  }

  // Evaluation has no side effects, so the right side of a failed left side is not worked out.
  function compare(op, leftText, rightText, run) {
    const left = evalArg(leftText, run);
    if (left.error) return left;
    const right = evalArg(rightText, run);
    if (right.error) return right;
    const a = valueAsNumber(left.value);
    const b = valueAsNumber(right.value);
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

  function calculate(op, leftText, rightText, run) {
    const left = evalArg(leftText, run);
    if (left.error) return left;
    const right = evalArg(rightText, run);
    if (right.error) return right;
    const a = valueAsNumber(left.value) || 0;
    const b = valueAsNumber(right.value) || 0;
    if (op === '+') return ok(a + b);
    if (op === '-') return ok(a - b);
    if (op === '*') return ok(a * b);
    return b === 0 ? fail(DIVISION_BY_ZERO, DIVISION_BY_ZERO) : ok(a / b);
  }

  // A formula cell is worked out once per recalculation when its result cannot depend on the open
  // chain it was reached from: it met no cycle, or it did not reach back into that chain and came
  // out as a value or as the cycle error. Any other result (an error from reaching back into the
  // chain) ends the formulas above it, so following it afresh never multiplies.
  function spend(run, units) {
    run.work += units;
    if (run.work > MAX_WORK) throw new EvaluationLimit(TOO_COMPLEX, run);
  }

  function resolveCell(col, row, run) {
    spend(run, 1);
    const key = row * MAX_COLUMNS + col;
    if (run.visiting.has(key)) {
      run.metCycle = true;
      run.lowestCycleHit = Math.min(run.lowestCycleHit, run.visiting.get(key));
      return fail('#REF!', CIRCULAR);
    }
    if (row < 0 || row >= run.rows.length || col >= run.columnCount) return ok('');
    const text = storedText(run, col, row);
    if (!isFormula(text)) return ok(text);
    const known = run.known.get(key);
    if (known) {
      if (run.taintedKnown.has(key)) run.metCycle = true;
      return known;
    }
    if (run.visiting.size >= MAX_OPEN_CHAIN || run.unfinishable.has(key)) throw new EvaluationLimit(CHAIN_TOO_DEEP, run);
    spend(run, FORMULA_COST);
    const place = run.visiting.size;
    const outer = { metCycle: run.metCycle, lowestCycleHit: run.lowestCycleHit };
    run.metCycle = false;
    run.lowestCycleHit = Infinity;
    run.visiting.set(key, place);
    const result = evaluateFormula(text.slice(1), run);
    run.visiting.delete(key);
    const metCycle = run.metCycle;
    const reachedBack = run.lowestCycleHit < place;
    run.metCycle = outer.metCycle || metCycle;
    run.lowestCycleHit = Math.min(outer.lowestCycleHit, run.lowestCycleHit);
    if (!reachedBack) remember(run, key, result, metCycle);
    return result;
  }

  function remember(run, key, result, metCycle) {
    if (metCycle && result.error && result.error !== CIRCULAR) return;
    run.known.set(key, result);
    if (metCycle) run.taintedKnown.add(key);
  }

  function restartRun(run) {
    run.visiting.clear();
    run.metCycle = true;  // what was met on the abandoned path is unknown
    run.lowestCycleHit = Infinity;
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
        if (!(failure instanceof EvaluationLimit) || failure.message !== CHAIN_TOO_DEEP) throw failure;
        const deeper = failure.chain.filter((other) => !run.queued.has(other) && !run.known.has(other));
        if (!deeper.length) {
          run.unfinishable.add(key);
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
          const tooDeep = failure instanceof EvaluationLimit && failure.message === CHAIN_TOO_DEEP;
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
    run.metCycle = false;
    const result = shownResult(text.slice(1), run);
    // What a cell shows is what it yields when reached, under the same conditions as above.
    if (!result.failed) remember(run, key, result, run.metCycle);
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
