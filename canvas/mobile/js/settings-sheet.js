// Stand-in for the touch settings sheet when it did not load: the desktop settings dialog itself,
// presented in a full sheet.
(function () {
  'use strict';

  if (window.MobileSettings) return;

  const FALLBACK_ID = 'm-mobile-settings-fallback';
  const SHEET_ID = 'm-mobile-settings';
  const DIALOG_ID = 'modal-settings';

  // The desktop opener is routed back here on the touch layout, so the dialog is shown by the
  // unwrapped modal call.
  function showDialog() {
    const show = typeof window.__desktopShowStandardModalById === 'function'
      ? window.__desktopShowStandardModalById
      : window.showStandardModalById;
    if (typeof show !== 'function') return;
    try {
      show(DIALOG_ID);
    } catch (error) {
      console.warn('[MobileSettings] the settings dialog did not open:', error);
    }
  }

  function open() {
    const sheets = window.MobileSheets;
    if (typeof sheets?.wrapDesktopModal !== 'function') return null;
    if (sheets.isOpen?.(FALLBACK_ID)) return sheets.get?.(FALLBACK_ID) || null;
    showDialog();
    return sheets.wrapDesktopModal(`#${DIALOG_ID}`, {
      id: FALLBACK_ID,
      type: sheets.TYPES?.FULL || 'full',
      title: 'Settings',
      // The dialog goes back with the inline display it was shown with: hide it again there.
      onClose: () => window.hideSettingsModal?.(),
    });
  }

  function close() {
    const sheets = window.MobileSheets;
    if (typeof sheets?.close !== 'function') return false;
    const closedFallback = sheets.close(FALLBACK_ID);
    const closedSheet = sheets.close(SHEET_ID);
    return closedFallback || closedSheet;
  }

  window.MobileSettings = { open, close };
})();
