#pragma once
// The multi-task progress dialog: runs a caller's worker function on a thread of its own while a
// modal dialog shows its progress (a main bar, a bar for the steps of the current task when the run
// goes over many tasks, the task's text, an optional list of error lines) with Stop / Close and an
// optional Retry. The worker reports through the thread-safe operations below; the dialog reads that
// state every 50 ms and mirrors it into its controls and the taskbar button.

#include <cstdint>
#include <mutex>
#include <vector>

#include "controls/window/BaseDialog.h"
#include "controls/window/StandardControlDefs.h"
#include "foundation/thread/XThread.h"
#include "windowsystem/mfc/AfxControls.h"

namespace PECTRL {

/// The dialog's Retry button and result.
constexpr UINT IDC_PROGRESS_RETRY = 4;

/// The multi-task progress dialog.
class CMultiTaskProgressDlg : public CBaseDialog {
public:
    /// The worker's argument: this dialog and the caller's data.
    struct WORKER_CONTEXT {
        CMultiTaskProgressDlg* dialog = nullptr;
        void* userData = nullptr;
    };
    using WorkerFunction = UINT (*)(void* context);

    CMultiTaskProgressDlg(BOOL multiTask, BOOL errorList, BOOL allowRetry, CWnd* parent);
    ~CMultiTaskProgressDlg() override;

    BOOL OnInitDialog() override;
    /// Enter does not close the dialog.
    void OnOK() override;
    /// While the worker runs: asks it to stop (the dialog stays). After its end: IDCANCEL.
    void OnCancel() override;
    void LayoutControls(int cx, int cy, DPI_METRICS* m) override;
    /// Runs the worker under the dialog: IDOK when the dialog closed itself at the worker's end,
    /// IDCANCEL when closed by the user after the end, 4 for Retry. The worker has ended on return.
    virtual INT_PTR Run(LPCWSTR title, WorkerFunction worker, void* userData);

    // ---- worker side: safe from any thread ----
    void BeginTask(int current, int total, int steps, LPCWSTR text);
    void StepTask();
    void SetItemProgress(uint64_t pos, uint64_t total);
    void BeginItem(uint64_t pos, uint64_t total, LPCWSTR text);
    void AddError(LPCWSTR line);
    BOOL IsCancelled();

    /// A copy of the shared state (for tests and callers).
    struct STATE {
        uint64_t itemPos = 0, itemTotal = 1;
        int stepIndex = 0, stepCount = 1;
        int currentTask = 1, taskCount = 1;
        CString taskText;
        BOOL stop = 0;
    };
    STATE GetState();
    /// The step bar's range (step count × 1000) and position of a state.
    static std::pair<int, int> StepValue(const STATE& state);

    // The controls (for tests).
    CStaticDef& TaskLabel() { return m_taskLabel; }
    CStaticDef& CounterLabel() { return m_counterLabel; }
    CProgressCtrl& StepBar() { return m_stepBar; }
    CProgressCtrl& MainBar() { return m_mainBar; }
    CListCtrl& ErrorList() { return m_errorList; }
    CButtonDef& RetryButton() { return m_retryButton; }
    CButtonDef& StopButton() { return m_stopButton; }
    BOOL IsWorkerRunning() const { return m_bThreadStarted; }
    /// TRUE once the run has ended and the dialog is closing by itself (IDOK).
    BOOL IsClosingByItself() const { return m_bClosingByItself; }

    static constexpr UINT_PTR kTimerId = 100;
    static constexpr UINT kPeriodMs = 50;

protected:
    void OnTimer(UINT_PTR id);
    void OnRetry();
    LRESULT OnMsgDestroy(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    /// Mirrors the shared state into the controls (the timer's work); sees the worker's end.
    void Poll();
    /// Whether the worker thread has ended (a zero time-out look).
    bool WorkerEnded() const;
    /// Waits for an ended (or stopped) worker and forgets the thread.
    void JoinWorker();

    CStaticDef m_taskLabel;
    CStaticDef m_counterLabel;
    CProgressCtrl m_stepBar;
    CProgressCtrl m_mainBar;
    CListCtrl m_errorList;
    CButtonDef m_retryButton;
    CButtonDef m_stopButton;
    BOOL m_bMultiTask;
    BOOL m_bErrorList;
    BOOL m_bAllowRetry;
    CString m_title;
    xthread m_workerThread;
    BOOL m_bThreadStarted = 0;
    WorkerFunction m_pWorker = nullptr;
    WORKER_CONTEXT m_context;
    uint64_t m_itemPos = 0, m_itemTotal = 1;
    int m_stepIndex = 0, m_stepCount = 1;
    int m_currentTask = 1, m_taskCount = 1;
    CString m_taskText;
    std::vector<CString> m_pendingErrors;
    std::mutex m_lock;
    BOOL m_bStop = 0;
    BOOL m_bClosingByItself = 0;
};

} // namespace PECTRL
