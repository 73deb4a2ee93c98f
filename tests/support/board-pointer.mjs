// Real pointer input on the board. Board input handles at most one move per animation frame,
// so every move here waits for the frame that processes it.
import { frames } from './page-harness.mjs';

export { frames };

export async function moveTo(page, x, y) {
  await page.mouse.move(x, y);
  await frames(page, 1);
}

// Press at the first point, move through the others (each in its own frame), release at the last.
export async function drag(page, points, { button = 'left', hold = [] } = {}) {
  for (const key of hold) await page.keyboard.down(key);
  await moveTo(page, points[0][0], points[0][1]);
  await page.mouse.down({ button });
  for (const [x, y] of points.slice(1)) await moveTo(page, x, y);
  await page.mouse.up({ button });
  for (const key of hold) await page.keyboard.up(key);
  await frames(page, 1);
}

export async function click(page, x, y, options = {}) {
  await drag(page, [[x, y]], options);
}

// Board coordinates of a client point at the current zoom and scroll.
export async function toBoard(page, x, y) {
  return page.evaluate(([cx, cy]) => {
    const rect = document.getElementById('canvas-content').getBoundingClientRect();
    return { x: (cx - rect.left) / state.scale, y: (cy - rect.top) / state.scale };
  }, [x, y]);
}

export async function useTool(page, tool) {
  await page.evaluate((name) => window.setTool(name), tool);
}
