// The Privacy page's account actions: download everything the backend holds about the user, and
// schedule the account's deletion. The backend does both; the page only asks and reports.
(function () {
  'use strict';

  const EXPORT_FILE_NAME = 'my_quorvane_data.json';
  const REASON_MAX_LENGTH = 300;

  async function exportMyData() {
    try {
      const data = await window.invokeSecureFunction('export-data');
      const blob = new Blob([JSON.stringify(data, null, 2)], { type: 'application/json' });
      window.downloadBlob(blob, EXPORT_FILE_NAME);
      window.showCloudSuccess?.('Data exported successfully!');
    } catch (error) {
      window.notifyError(`Failed to export data: ${error?.message || error}`);
    }
  }

  async function scheduleAccountDeletion() {
    if (typeof window.AppDialogs?.form !== 'function') {
      window.showCloudError?.('Dialog system unavailable');
      return;
    }
    const values = await window.AppDialogs.form({
      title: 'Delete Account',
      message: 'Your account will be scheduled for deletion in 14 days. All cloud projects will be permanently removed after the grace period.',
      confirmText: 'Schedule Deletion',
      cancelText: 'Cancel',
      danger: true,
      fields: [{ id: 'reason', label: 'Reason (Optional)', placeholder: 'Tell us why you are leaving', maxLength: REASON_MAX_LENGTH }],
    });
    if (!values) return;
    const reason = String(values.reason || '').trim() || null;
    try {
      const answer = await window.invokeSecureFunction('delete-account', { body: { action: 'schedule', reason } });
      window.showCloudSuccess?.(answer?.message || 'Deletion scheduled');
      await window.loadProfile();
      window.updateCloudUI?.();
    } catch (error) {
      window.notifyError(`Failed to schedule deletion: ${error?.message || error}`);
    }
  }

  Object.assign(window, { exportMyData, scheduleAccountDeletion });
})();
