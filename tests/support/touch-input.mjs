// Touch devices and fingers for page tests: browser contexts that present themselves as phones and
// tablets, and multi-finger input through the browser's own touch events (not synthetic DOM events).

const PHONE_AGENT = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 '
  + '(KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1';
const TABLET_AGENT = 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 '
  + '(KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1';

const touchDevice = (userAgent, width, height) => ({
  viewport: { width, height },
  device: { userAgent, hasTouch: true, isMobile: true, deviceScaleFactor: 2, screen: { width, height } },
});

// Options for `session.open` / `session.openBoard`.
export const DEVICES = {
  phonePortrait: touchDevice(PHONE_AGENT, 390, 844),
  phoneLandscape: touchDevice(PHONE_AGENT, 844, 390),
  phoneSmall: touchDevice(PHONE_AGENT, 375, 667),
  tabletPortrait: touchDevice(TABLET_AGENT, 820, 1180),
  tabletLandscape: touchDevice(TABLET_AGENT, 1180, 820),
};

// Waits until the touch layer has announced that it is ready.
export async function waitForTouchLayer(page) {
  await page.waitForFunction(() => document.documentElement.classList.contains('mobile-runtime-ready'),
    null, { timeout: 30000 });
}

// The board on a touch device, touch layer ready: `device` is a key of DEVICES or such a record.
export async function openTouchBoard(session, device = 'phonePortrait', options = {}) {
  const profile = typeof device === 'string' ? DEVICES[device] : device;
  const page = await session.openBoard({ ...profile, ...options });
  await waitForTouchLayer(page);
  return page;
}

// Fingers on the page's touch screen. `set(points)` puts exactly these fingers down
// ({ x, y, id } in client px): new ids land, known ids move, missing ids lift. `lift()` lifts all.
export async function fingers(page) {
  const cdp = await page.context().newCDPSession(page);
  let down = new Map();
  const send = (type, points) => cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: points.map(({ x, y, id }) => ({ x, y, id, radiusX: 1, radiusY: 1, force: 1 })),
  });
  const set = async (points) => {
    const next = new Map(points.map((point) => [point.id, point]));
    const lifted = [...down.keys()].filter((id) => !next.has(id));
    // One change at a time, as fingers really land and lift.
    for (const id of lifted) {
      down.delete(id);
      if (down.size === 0) await send('touchEnd', []);
      else await send('touchMove', [...down.values()]);
    }
    const moved = points.filter((point) => down.has(point.id));
    if (moved.length) {
      for (const point of moved) down.set(point.id, point);
      await send('touchMove', [...down.values()]);
    }
    for (const point of points.filter((p) => !down.has(p.id))) {
      down.set(point.id, point);
      await send('touchStart', [...down.values()]);
    }
  };
  return {
    set,
    lift: async () => {
      if (down.size) await send('touchEnd', []);
      down = new Map();
    },
    // One finger from one point to another in `steps` moves, then lifted.
    swipe: async (from, to, steps = 8) => {
      await set([{ ...from, id: 0 }]);
      for (let i = 1; i <= steps; i += 1) {
        await set([{ x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps, id: 0 }]);
      }
      await set([]);
    },
    tap: async (point) => {
      await set([{ ...point, id: 0 }]);
      await set([]);
    },
    detach: () => cdp.detach(),
  };
}
