// The board state record every module shares: tool settings, gesture flags, item registries,
// selection, layers, media table, page layout and cached DOM nodes.
// A board's background before anything is chosen; a new board and a cleared cloud project return to it.
const PAGE_LAYOUT_DEFAULTS = Object.freeze({
  useCustom: false,
  bgColor: null,
  bgColorSecondary: null,
  gridColor: null,
  gridSize: 40,
  gridVisible: true,
  patternStyle: 'classic-grid',
  patternOpacity: 85,
});
window.PAGE_LAYOUT_DEFAULTS = PAGE_LAYOUT_DEFAULTS;

var state = {
  scale: 1,
  tool: 'move',
  strokeColor: '#333333',
  strokeWidth: 2,
  strokeOpacity: 1,
  extendedMaxSize: false,
  eraserWidth: 30,
  isDashed: false,
  hasArrow: false,
  isPanning: false,
  isDrawing: false,
  isSelecting: false,
  isResizing: false,
  isRotating: false,
  isDragging: false,
  panStart: { x: 0, y: 0 },
  scrollStart: { x: 0, y: 0 },
  drawPoints: [],
  selectionStart: { x: 0, y: 0 },
  cursorPos: { x: 0, y: 0 },
  // Keyed by element ids that may come from files: no prototype, so "__proto__" is just a key.
  notes: Object.create(null),
  lines: Object.create(null),
  ctxTarget: null,
  currentPath: null,
  selectedNoteId: null,
  resizeData: {},
  vertexDragData: null,
  dockDrag: { active: false, offX: 0, offY: 0 },
  savedSelection: null,
  textFormatContext: null,
  tempCreatePos: { x: 0, y: 0 },
  longPressFired: false,
  isVertexMode: false,
  isLasso: false,
  showStats: false,
  selectedIds: [],
  hotkeys: {},
  uiScale: 1,
  lassoPoints: [],
  lassoScreenPoints: [],
  lassoCanvasPoints: [],
  multiTransformData: null,
  clipboard: { notes: [], drawings: [] },
  canvasSize: { width: 1000000, height: 1000000 },
  layers: [],
  activeLayerId: null,
  animationsEnabled: true,
  resources: Object.create(null),
  elements: {},
  sharedBackgroundColor: null,
  pageLayout: { ...PAGE_LAYOUT_DEFAULTS },
  dockOrientation: 'vertical',
  isProjectDirty: false,
};
window.state = state;

const DOM_CACHE_IDS = {
  viewport: 'canvas-viewport',
  content: 'canvas-content',
  drawingLayer: 'drawing-layer',
  gizmo: 'selection-gizmo',
  selectionBox: 'selection-box',
  interactionLayer: 'interaction-layer',
  eraserCursor: 'eraser-cursor',
  sizeIndicatorCursor: 'size-indicator-cursor',
  perfStats: 'perf-stats',
  zoomSlider: 'zoom-slider',
  zoomInput: 'zoom-input',
  contextMenu: 'context-menu',
  floatingDock: 'floating-dock',
};

function initDOMCache() {
  for (const [name, id] of Object.entries(DOM_CACHE_IDS)) {
    state.elements[name] = document.getElementById(id);
  }
}
window.initDOMCache = initDOMCache;

// A cached board element by its cache name; looked up while the cache is not filled yet.
function boardElement(name) {
  return state.elements[name] || document.getElementById(DOM_CACHE_IDS[name]);
}
window.boardElement = boardElement;

// Keyword and comment patterns of the code note's highlighter, by language.
const langPatterns = {
  javascript: {
    kw: /\b(function|return|var|let|const|if|else|for|class|import|from|async|await|this|new|try|catch)\b/g,
  },
  python: {
    kw: /\b(def|return|if|else|elif|for|while|class|import|from|try|except|None|True|False)\b/g,
    cmt: /#.*$/gm,
  },
  html: {
    kw: /&lt;\/?[a-z]+&gt;/g,
  },
  sql: {
    kw: /\b(SELECT|FROM|WHERE|INSERT|UPDATE|DELETE|JOIN|GROUP|BY|ORDER|LIMIT|create|table|int|varchar)\b/gi,
  },
  default: {
    kw: /\b(function|return|var|let|const|if|else|for|class|import|from|public|private|void|int)\b/g,
  },
};
window.langPatterns = langPatterns;
