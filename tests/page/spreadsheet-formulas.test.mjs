// Spreadsheet formulas evaluated in the page: how expressions group, ranges, each function, the
// error texts, cycles, and tables built to hang or overflow a naive evaluator.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

const HEADERS = ['A', 'B', 'C'];

// [formula, rows of the table it is shown in, shown text]
const SINGLE_CELL_CASES = [
  // no precedence: the first operator splits, the rest is one operand
  ['=2*3+4', [], '14'],
  ['=10-2-3', [], '11'],
  ['=8/2*2', [], '2'],
  ['=10/4*2', [], '1.25'],
  ['=-5+3', [], '-2'],
  ['=2*-3', [], '-6'],
  ['=(1+2)*3', [], '6'],
  ['=A1+1>5', [['5']], '1'],
  ['=A1+1>5', [['4']], '0'],
  // comparisons are numeric only; a side without a number is unequal to everything
  ['=3>2', [], '1'],
  ['=2=2', [], '1'],
  ['=1<>1', [], '0'],
  ['=1!=2', [], '1'],
  ['=2>=2', [], '1'],
  ['=3<=2', [], '0'],
  ['=abc=abc', [], '0'],
  ['=abc<>abc', [], '1'],
  ['=5>=', [], '0'],
  // operands
  ['="a,b"', [], 'a,b'],
  ['="say "hi""', [], 'say "hi"'],
  ['=1+"2"', [], '3'],
  ['=hello', [], 'hello'],
  ['=', [], ''],
  ['=a1', [['7']], '7'],
  ['=A1', [['12.50']], '12.50'],
  ['=A1*2', [['12abc']], '24'],
  ['=A1+1', [['abc']], '1'],
  ['=A1', [['=2*3']], '6'],
  ['=Z999', [], ''],
  ['=A0', [['1']], ''],
  ['=B2', [['1', '2'], ['3']], ''],
  // shown numbers
  ['=1/3', [], '0.3333'],
  ['=2/4', [], '0.5'],
  ['=100.00001', [], '100'],
  ['=-0.00001', [], '0'],
  ['=99999999999*99999999999', [], '9999999999800000905216'],
  // aggregates, only over the whole formula
  ['=SUM(A1:A3)', [['5'], ['x'], ['7']], '12'],
  ['=COUNT(A1:A3)', [['5'], ['x'], ['7']], '2'],
  ['=AVG(A1:A3)', [['5'], ['x'], ['7']], '6'],
  ['=AVERAGE(A3:A1)', [['5'], ['x'], ['7']], '6'],
  ['=sum(a1:a3)', [['5'], ['x'], ['7']], '12'],
  ['=SUM (A1:A3)', [['5'], ['x'], ['7']], '12'],
  ['=MIN(A1:B2)', [['5', '-2'], ['x', '9']], '-2'],
  ['=MAX(A1:B2)', [['5', '-2'], ['x', '9']], '9'],
  ['=SUM(B1:A2)', [['1', '2'], ['3', '4']], '10'],
  ['=MAX(C1:C4)', [], '0'],
  ['=AVG(C1:C4)', [], '0'],
  ['=COUNT()', [], '0'],
  ['=SUM(A1,A3,10)', [['5'], ['x'], ['7']], '22'],
  ['=SUM(A1:A3, 1+1, x)', [['5'], ['x'], ['7']], '14'],
  ['=SUM(A1:A2:C9)', [['5'], ['7'], ['100']], '12'],
  ['=SUM(A1:Z99999999)', [['1', '2', '3'], ['4']], '10'],
  ['=SUM(A1:A2)+1', [['1'], ['2']], '1'],
  ['=SUM(A1:A3)*2', [['1']], '0'],
  // IF: exactly three arguments, commas inside parentheses do not split, one branch is evaluated
  ['=IF(A1>=10,1,2)', [['12']], '1'],
  ['=IF(A1>=10,1,2)', [['abc']], '2'],
  ['=if (A1, "yes", "no")', [['0']], 'no'],
  ['=IF(SUM(1,2),1,2)', [], '2'],
  ['=IF(1,2,3,)', [], '2'],
  ['=IF(1,SUM(B1:B2),0)', [], 'SUM(B1:B2)'],
  ['=IF(1,5,1/0)', [], '5'],
  ['=IF(A1,1)', [], 'IF needs 3 args'],
  ['=IF(1,2,3,4)', [], 'IF needs 3 args'],
  ['=IF()', [], 'IF needs 3 args'],
  // errors reach the shown text unchanged
  ['=A1/B1', [['5']], '#DIV/0!'],
  ['=1/abc', [], '#DIV/0!'],
  ['=IF(1/0,1,2)', [], '#DIV/0!'],
  ['=SUM(A1:A2)', [['1'], ['=1/0']], '#DIV/0!'],
  ['=A1>0', [['=IF(1)']], 'IF needs 3 args'],
];

test('each formula shape reads, groups and fails as stored tables expect', async () => {
  const page = await session.openBoard();
  const shown = await page.evaluate(({ cases, headers }) => cases.map(([formula, rows]) =>
    window.TableFormulas.displayValue(formula, { headers, rows })), { cases: SINGLE_CELL_CASES, headers: HEADERS });
  const mismatches = SINGLE_CELL_CASES.map(([formula, rows, want], i) => ({ formula, rows, want, got: shown[i] }))
    .filter(({ want, got }) => want !== got);
  assert.deepEqual(mismatches, []);
});

// [case, headers, rows, shown grid]: every cell of the table, as a full render shows it.
const TABLE_CASES = [
  ['two cells referring to each other, and a cell reaching them', HEADERS,
    [['=B1', '=A1', '=A1+1']], [['#REF! circular', '#REF! circular', '#REF! circular']]],
  ['a cell referring to itself', ['A', 'B'], [['=A1', '2']], [['#REF! circular', '2']]],
  ['a range holding its own cell', ['A', 'B'], [['=SUM(A1:B1)', '4']], [['#REF! circular', '4']]],
  ['a cycle through arithmetic', ['A'], [['=A2'], ['=A1*0+5']], [['#REF! circular'], ['#REF! circular']]],
  ['an unselected branch does not close a cycle', ['A', 'B'], [['=IF(1,5,A1)', '=A1*2']], [['5', '10']]],
  ['a cell referenced twice is no cycle', ['A', 'B', 'C', 'D'], [['=B1+C1', '=D1', '=D1', '2']], [['4', '2', '2', '2']]],
  ['plain texts and formulas side by side', HEADERS, [['1', '=A1+1', 'note'], ['=B1*2', '=SUM(A1:B2)']],
    [['1', '2', 'note'], ['4', '#REF! circular', '']]],
  ['cells beyond the headers are neither shown nor read', ['A', 'B'], [['1', '=A1', '9'], ['=B1', '=SUM(A1:D1)']],
    [['1', '1'], ['1', '2']]],
];

test('a full render shows every cell as it shows alone, cycles included', async () => {
  const page = await session.openBoard();
  const results = await page.evaluate((cases) => cases.map(([, headers, rows]) => {
    const data = { headers, rows };
    const grid = window.TableFormulas.shownValues(data);
    const alone = grid.map((row, r) => row.map((_, c) => window.TableFormulas.displayValue(rows[r][c], data)));
    return { grid, alone };
  }), TABLE_CASES);
  TABLE_CASES.forEach(([name, , , want], i) => {
    assert.deepEqual(results[i].grid, want, name);
    assert.deepEqual(results[i].alone, want, `${name}, each cell alone`);
  });
});

// Tables at the size limit that a naive evaluator would recurse through, revisit exponentially or
// walk far past the edges of.
test('long chains, repeated references, cycles at the end of chains and huge ranges finish', { timeout: 60000 }, async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const { shownValues, displayValue, colLetter } = window.TableFormulas;
    const headers = Array.from({ length: 26 }, (_, c) => colLetter(c));
    const address = (k) => `${colLetter(k % 26)}${Math.floor(k / 26) + 1}`;
    // Cell k of a 500 x 26 table in reading order, each referring to the next (or previous) one.
    const chainTable = (cellAt) => ({
      headers,
      rows: Array.from({ length: 500 }, (_, r) => Array.from({ length: 26 }, (__, c) => cellAt(r * 26 + c))),
    });
    const forward = chainTable((k) => (k === 12999 ? '1' : `=${address(k + 1)}+1`));
    const backward = chainTable((k) => (k === 0 ? '1' : `=${address(k - 1)}+1`));
    const intoCycle = chainTable((k) => `=${address(Math.min(k + 1, 12999))}+1`);
    const doubling = { headers: ['A'], rows: Array.from({ length: 60 }, (_, r) => [r === 59 ? '1' : `=A${r + 2}+A${r + 2}`]) };
    const doublingIntoCycle = { headers: ['A'], rows: Array.from({ length: 60 }, (_, r) => [r === 59 ? '=A1' : `=A${r + 2}*A${r + 2}`]) };
    // Every cell sums all the rows above it: far more reading than a render may take.
    const summingAbove = {
      headers,
      rows: Array.from({ length: 500 }, (_, r) => Array.from({ length: 26 }, () => (r === 0 ? '1' : `=SUM(A1:Z${r})`))),
    };
    const started = performance.now();
    const forwardGrid = shownValues(forward);
    const backwardGrid = shownValues(backward);
    const cycleGrid = shownValues(intoCycle);
    const summingGrid = shownValues(summingAbove);
    return {
      forward: [forwardGrid[0][0], forwardGrid[250][13], forwardGrid[499][25], displayValue(forward.rows[0][0], forward)],
      backward: [backwardGrid[0][0], backwardGrid[499][25], displayValue(backward.rows[499][25], backward)],
      cycle: [...new Set(cycleGrid.flat())],
      doubling: [shownValues(doubling)[0][0], displayValue(doubling.rows[0][0], doubling)],
      doublingIntoCycle: [...new Set(shownValues(doublingIntoCycle).flat())],
      hugeRange: ['=SUM(A1:Z99999999999)', '=COUNT(Z99999999999:A1)']
        .map((formula) => displayValue(formula, { headers: ['A'], rows: [['2'], ['3']] })),
      summing: [summingGrid[1][0], summingGrid[2][25], summingGrid[499][25]],
      // A cell holds at most 1,000 characters, about 500 levels of nesting; past that the
      // formula alone would take a large part of the stack.
      nesting: [
        displayValue(`=${'1+'.repeat(499)}1`, {}),
        ...shownValues({ headers: ['A', 'B'], rows: [[`=${'1+'.repeat(700)}1`, '=A1*2']] })[0],
      ],
      elapsedMs: performance.now() - started,
    };
  });
  assert.deepEqual(result.forward, ['13000', '6487', '1', '13000']);
  assert.deepEqual(result.backward, ['1', '13000', '13000']);
  assert.deepEqual(result.cycle, ['#REF! circular']);
  assert.deepEqual(result.doubling, [String(2 ** 59), String(2 ** 59)]);
  assert.deepEqual(result.doublingIntoCycle, ['#REF! circular']);
  assert.deepEqual(result.hugeRange, ['5', '2']);
  assert.deepEqual(result.summing, ['26', String(26 * 27), '#ERR! too complex']);
  assert.deepEqual(result.nesting, ['500', '#ERR! too deep', '#ERR! too deep']);
  assert.ok(result.elapsedMs < 20000, `the tables took ${Math.round(result.elapsedMs)} ms`);
});
