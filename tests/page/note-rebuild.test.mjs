// A note rebuilt from a record comes back whole by every road that rebuilds one: undoing its
// deletion, pasting a copy and reopening the saved board.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageSession } from '../support/page-harness.mjs';

const session = pageSession();

test('rotation, stacking within its layer, clean, minimised and pinned come back by every road', async () => {
  const page = await session.openBoard();
  const results = await page.evaluate(async () => {
    const roads = {
      async 'undoing its deletion'(id) {
        BoardSelection.select(id);
        deleteTarget();
        historyUndo();
        return id;
      },
      async 'pasting a copy'(id) {
        BoardSelection.select(id);
        await copySelectedItems();
        await pasteFromClipboard();
        return state.selectedIds[0];
      },
      async 'reopening the saved board'(id) {
        const doc = serializeProjectData();
        clearCanvas({ skipDirtyMark: true });
        restoreProjectState(doc);
        return id;
      },
    };
    const layer = LayerPanel.addLayer('Upper');
    const read = (element) => ({
      layer: element.dataset.layer,
      offset: element.dataset.layerOffset,
      z: element.style.zIndex,
      rotation: [element.style.transform, state.notes[element.id].rotation],
      classes: ['clean-mode', 'minimized', 'pinned'].filter((name) => element.classList.contains(name)),
    });
    const results = {};
    for (const [name, rebuild] of Object.entries(roads)) {
      const view = getVisibleViewport();
      const id = createNote(view.x + 100, view.y + 100, name, 'regular', { layer, w: '220px' });
      const note = document.getElementById(id);
      note.dataset.layerOffset = '7';
      LayerPanel.assignToLayer(id, layer, { preserveNoteOffset: true, markDirty: false });
      note.style.transform = 'rotate(15deg)';
      state.notes[id].rotation = 15;
      note.classList.add('clean-mode', 'minimized', 'pinned');
      const made = read(note);
      const rebuilt = await rebuild(id);
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      results[name] = { made, rebuilt: read(document.getElementById(rebuilt)) };
    }
    return results;
  });
  for (const [road, { made, rebuilt }] of Object.entries(results)) assert.deepEqual(rebuilt, made, road);
  assert.equal(Object.keys(results).length, 3);
});
