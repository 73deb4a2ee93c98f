// The note-type registry: what rich kinds register, what it refuses, and the lists other modules
// build their pickers from.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

test('the basic kinds are listed as stubs that no note-layer branch hands to a kind; the shipped rich kinds follow', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const registry = window.NoteTypeRegistry;
    return {
      groups: registry.getCategoryList().map((group) => [group.category, group.label, group.types.map((t) => t.name)]),
      custom: registry.getTypeNames().filter((name) => registry.isCustomType(name)),
      stickySize: [registry.get('sticky').defaultWidth, registry.get('sticky').defaultHeight],
      borders: registry.getTypeNames().filter((name) => registry.isBorderCapable(name)),
    };
  });
  assert.deepEqual(result.groups, [
    ['basics', 'Basics', ['regular', 'checklist', 'sticky', 'plaintext', 'code']],
    ['media', 'Media', ['image', 'voice', 'bookmark', 'embed', 'moodboard']],
    ['advanced', 'Advanced', ['markdown', 'math', 'color-palette', 'diff', 'chart']],
    ['productivity', 'Productivity', ['countdown', 'poll', 'kanban', 'table', 'timeline', 'planner']],
  ]);
  assert.deepEqual(result.custom, ['markdown', 'math', 'countdown', 'color-palette', 'poll', 'kanban', 'table', 'timeline', 'diff', 'bookmark', 'embed', 'moodboard', 'chart', 'planner']);
  assert.deepEqual(result.stickySize, ['150px', '150px']);
  assert.deepEqual(result.borders, ['regular', 'checklist', 'sticky', 'code', 'markdown', 'math', 'color-palette', 'poll', 'kanban', 'table', 'timeline', 'diff', 'chart']);
});

test('register normalises names, replaces in place and refuses malformed definitions', async () => {
  const page = await session.openBoard();
  const errors = [];
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  const result = await page.evaluate(() => {
    const registry = window.NoteTypeRegistry;
    const refused = [
      null,
      'table',
      ['table'],
      {},
      { name: '   ' },
      { name: 42 },
      { name: 'broken', createBody: '<div>not a function</div>' },
      { name: 'broken', applyModalChanges: {} },
    ].map((definition) => registry.register(definition));
    const accepted = [
      registry.register({ name: ' Table ', label: 'Spreadsheet', category: 'productivity', borderCapable: true }),
      registry.register({ name: 'kanban', label: 'Kanban Board', category: 'productivity', description: 'Columns of cards' }),
      registry.register({ name: 'TABLE', label: 'Second table', category: 'productivity' }),
      registry.register({ name: 'planner', label: 'Planner', category: 'productivity', description: 'Week and month calendar' }),
    ];
    return {
      refused,
      accepted,
      names: registry.getTypeNames().slice(7).filter((name) => !['markdown', 'math', 'countdown', 'color-palette', 'poll', 'timeline', 'diff', 'bookmark', 'embed', 'moodboard', 'chart'].includes(name)),
      lookups: [' Kanban ', 'TABLE', '', null, 'nothing', 'broken'].map((name) => [registry.get(name)?.label ?? null, registry.isRegistered(name)]),
      custom: ['checklist', 'table', 'nothing', undefined].map((name) => registry.isCustomType(name)),
      storedName: registry.get('table').name,
      tableBorder: registry.isBorderCapable('table'),
      copyIsolated: (() => { const all = registry.getAll(); delete all.table; all.fake = {}; return [registry.isRegistered('table'), registry.isRegistered('fake')]; })(),
    };
  });
  assert.deepEqual(result.refused, [false, false, false, false, false, false, false, false]);
  assert.deepEqual(result.accepted, [true, true, true, true]);
  assert.deepEqual(result.names, ['kanban', 'table', 'planner'], 'a replaced kind keeps its first place');
  assert.deepEqual(result.lookups, [
    ['Kanban Board', true], ['Second table', true], [null, false], [null, false], [null, false], [null, false]]);
  assert.deepEqual(result.custom, [false, true, false, false]);
  assert.equal(result.storedName, 'table');
  assert.equal(result.tableBorder, false, 'the replacing definition decides');
  assert.deepEqual(result.copyIsolated, [true, false], 'getAll hands out a copy of the map');
  assert.ok(errors.some((text) => text.includes('[NoteTypeRegistry] Cannot register type without a name')));
  assert.ok(errors.some((text) => /broken.*createBody/.test(text)));
});

test('categories list kinds in registration order; unknown categories are left out, missing ones are basics', async () => {
  const page = await session.openBoard();
  const groups = await page.evaluate(() => {
    const registry = window.NoteTypeRegistry;
    registry.register({ name: 'chart', label: 'Chart', category: 'advanced' });
    registry.register({ name: 'bookmark', label: 'Bookmark', category: 'media' });
    registry.register({ name: 'plain-thing', label: 'No category' });
    registry.register({ name: 'odd', label: 'Odd', category: 'gadgets' });
    registry.register({ name: 'math', label: 'Math / LaTeX', category: 'advanced' });
    return registry.getCategoryList().map((group) => [group.category, group.types.map((t) => t.name)]);
  });
  assert.deepEqual(groups, [
    ['basics', ['regular', 'checklist', 'sticky', 'plaintext', 'code', 'plain-thing']],
    ['media', ['image', 'voice', 'bookmark', 'embed', 'moodboard']],
    ['advanced', ['markdown', 'math', 'color-palette', 'diff', 'chart']],
    ['productivity', ['countdown', 'poll', 'kanban', 'table', 'timeline', 'planner']],
  ]);
});

test('search matches names, labels and descriptions; an empty query lists everything', async () => {
  const page = await session.openBoard();
  const result = await page.evaluate(() => {
    const registry = window.NoteTypeRegistry;
    registry.register({ name: 'planner', label: 'Planner', category: 'productivity', description: 'Week and month Calendar' });
    const names = (list) => list.map((definition) => definition.name);
    return {
      rows: ['calendar', 'CHECK', 'plain', 'zzz'].map((query) => [query, names(registry.search(query))]),
      everything: [registry.search('').length, registry.search(null).length, registry.search(7).length],
      count: registry.getTypeNames().length,
    };
  });
  assert.deepEqual(result.rows, [
    ['calendar', ['planner']],
    ['CHECK', ['checklist']],
    ['plain', ['plaintext']],
    ['zzz', []],
  ]);
  assert.deepEqual(result.everything, [result.count, result.count, result.count]);
});
