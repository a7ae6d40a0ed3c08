// The multi-task progress dialog.
#include "controls/dialogs/MultiTaskProgressDlg.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "controls/text/UiText.h"
#include "controls/window/WindowFitting.h"
#include "foundation/log/XLog.h"

namespace PECTRL {

namespace {
constexpr UINT kNoId = 0xFFFF;
// Each step is worth 1000 bar units, so the progress of the current item can move the bar inside a
// step.
constexpr int kStepScale = 1000;
// A placeholder for creating the controls; LayoutControls gives them their real places.
const CRect kTiny(0, 0, 1, 1);
} // namespace

// The Stop button needs no entry: it is created with the id IDCANCEL, and the dialog's standard
// handling brings that to OnCancel.
BEGIN_MESSAGE_MAP(CMultiTaskProgressDlg, CBaseDialog)
afx::onTimer(&CMultiTaskProgressDlg::OnTimer),
    afx::onCommand(IDC_PROGRESS_RETRY, &CMultiTaskProgressDlg::OnRetry),
    afx::onMessage(WM_DESTROY, &CMultiTaskProgressDlg::OnMsgDestroy),
    END_MESSAGE_MAP()

        CMultiTaskProgressDlg::CMultiTaskProgressDlg(BOOL multiTask, BOOL errorList, BOOL allowRetry,
                                                     CWnd* parent)
    : CBaseDialog(IDD_BASE_DIALOG, parent), m_bMultiTask(multiTask), m_bErrorList(errorList),
      m_bAllowRetry(allowRetry) {
    // The worker receives the address of this member, so the dialog object must not be moved or
    // destroyed while the worker runs.
    m_context.dialog = this;
}

// The lock is released before the join. The worker needs the same mutex for IsCancelled and its
// reports, so joining with it held would deadlock. The join lasts until the worker returns, so a
// worker should ask IsCancelled often.
CMultiTaskProgressDlg::~CMultiTaskProgressDlg() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bStop = 1;
    }
    JoinWorker();
}

// The stop flag is cleared and the worker and its data are stored before DoModal, because
// OnInitDialog starts the thread from them. Clearing the flag also lets the same object run again,
// for example after Retry.
INT_PTR CMultiTaskProgressDlg::Run(LPCWSTR title, WorkerFunction worker, void* userData) {
    m_title = title ? title : u"";
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bStop = 0;
    }
    m_pWorker = worker;
    m_context.userData = userData;
    const INT_PTR result = DoModal();
    // However the dialog went, the worker's data must outlive the worker.
    if (m_bThreadStarted) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_bStop = 1;
    }
    JoinWorker();
    return result;
}

BOOL CMultiTaskProgressDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(m_title);
    {
        // The totals start at 1, not 0, because StepValue divides by the item total. This reset
        // comes before the thread starts, so it cannot wipe out an early report.
        std::lock_guard<std::mutex> hold(m_lock);
        m_itemPos = 0;
        m_itemTotal = 1;
        m_stepIndex = 0;
        m_stepCount = 1;
        m_currentTask = 1;
        m_taskCount = 1;
        m_taskText.Empty();
        m_pendingErrors.clear();
    }
    SetTaskbarProgress(0, 1, 0);

    m_taskLabel.Create(u"", kDialogChildStyle | SS_CENTERIMAGE | SS_WORDELLIPSIS, kTiny, this, kNoId);
    // In a single-task run the counter shares its row with the task text, so it is aligned right;
    // in a multi-task run it has a row of its own.
    m_counterLabel.Create(u"",
                          kDialogChildStyle | SS_CENTERIMAGE | SS_ENDELLIPSIS | (m_bMultiTask ? 0 : SS_RIGHT),
                          kTiny, this, kNoId);
    if (m_bMultiTask)
        m_stepBar.Create(kDialogChildStyle | PBS_SMOOTH, kTiny, this, kNoId);
    m_mainBar.Create(kDialogChildStyle | PBS_SMOOTH, kTiny, this, kNoId);
    if (m_bErrorList) {
        m_errorList.Create(kDialogChildStyle | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                               LVS_ALIGNLEFT | LVS_NOCOLUMNHEADER,
                           kTiny, this, kNoId);
        m_errorList.SetExtendedStyle(LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT);
        // A report-style list shows its rows through columns, so one is needed even with the
        // header hidden.
        m_errorList.InsertColumn(0, u"", LVCFMT_LEFT);
    }
    m_stopButton.Create(GetLangString(u"IDS_STOP"), kDialogChildStyle | WS_TABSTOP | BS_NOTIFY, kTiny, this,
                        IDCANCEL);
    // Retry exists only together with the error list and stays hidden until Poll finds that the
    // run ended with errors. Elsewhere its window handle is tested before use.
    if (m_bErrorList) {
        m_retryButton.Create(GetLangString(u"IDS_RETRY"), kDialogChildStyle | WS_TABSTOP | BS_NOTIFY, kTiny,
                             this, IDC_PROGRESS_RETRY);
        m_retryButton.ShowWindow(SW_HIDE);
    }
    ApplyDpiFonts(this, 0);
    UpdateLayout();
    CenterWindow(GetParent());

    m_bThreadStarted = 0;
    m_bClosingByItself = 0;
    if (m_pWorker) {
        try {
            m_workerThread = xthread::start(
                XQoS::utility, "multiTaskProgress",
                [this](std::shared_ptr<void>) {
                    // An exception must not leave the thread function. It is logged and the worker
                    // then counts as ended. The worker's return value is not used, so a caller
                    // learns of failures through AddError or its own user data.
                    try {
                        m_pWorker(&m_context);
                    } catch (const std::exception& e) {
                        logMessage(XLogLevel::error, "", "progress worker failed: %s", e.what());
                    } catch (...) {
                        logMessage(XLogLevel::error, "", "progress worker failed");
                    }
                },
                nullptr);
            m_bThreadStarted = 1;
        } catch (const std::exception& e) {
            // Without a thread there is nothing to wait for: the first tick ends the run.
            logMessage(XLogLevel::error, "", "cannot start the progress worker: %s", e.what());
        }
    }
    // The timer also starts when there is no worker or no thread. WorkerEnded is then true at
    // once, and the first tick finishes the run.
    SetTimer(kTimerId, kPeriodMs);
    return 1;
}

void CMultiTaskProgressDlg::OnOK() {}

// A thread that was not started and a missing state object both count as ended.
bool CMultiTaskProgressDlg::WorkerEnded() const {
    if (!m_bThreadStarted)
        return true;
    const auto& state = m_workerThread.stateInfo();
    return !state || state->waitForState(3, 0);
}

// This blocks until the worker returns, so it must not be called with m_lock held. Clearing the
// flag makes a second call return at once, which lets Poll, OnCancel, Run and the destructor each
// call it without knowing who came first.
void CMultiTaskProgressDlg::JoinWorker() {
    if (!m_bThreadStarted)
        return;
    m_workerThread.join();
    m_workerThread = xthread();
    m_bThreadStarted = 0;
}

// Works in two stages. While the worker runs, a press only sets the flag and greys the button; the
// worker sees the flag through IsCancelled, and a later Poll notices its end. Once the worker has
// ended, the press joins it and closes the dialog.
void CMultiTaskProgressDlg::OnCancel() {
    if (m_bThreadStarted && !WorkerEnded()) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_bStop = 1;
        }
        if (m_stopButton.m_hWnd)
            m_stopButton.EnableWindow(0);
        return;
    }
    JoinWorker();
    EndDialog(IDCANCEL);
}

// The button is shown only after Poll has joined the worker, so no thread is left to stop here.
// The caller has to start the new run itself.
void CMultiTaskProgressDlg::OnRetry() {
    EndDialog(IDC_PROGRESS_RETRY);
}

LRESULT CMultiTaskProgressDlg::OnMsgDestroy(WPARAM wParam, LPARAM lParam) {
    KillTimer(kTimerId);
    ClearTaskbarProgress();
    return CBaseDialog::OnMsgDestroy(wParam, lParam);
}

void CMultiTaskProgressDlg::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    // Stop is created after the labels, bars and list, so its handle shows that they exist. Layout
    // calls that come earlier are ignored.
    if (!m_stopButton.m_hWnd)
        return;
    if (m_bDpiChanging)
        ApplyDpiFonts(this, 0);
    const int g = m->Size(DPI_SIZE_TEXT_PADDING), d = m->Size(DPI_SIZE_COMBO_HEIGHT);
    const int bw = m->Size(DPI_SIZE_14), bg = m->Size(DPI_SIZE_GAP);
    const int wantX = 25 * d;
    // With g = 4 and d = 20 the client width is 500. The height is 3 * 24 = 72 for the plain form;
    // the multi-task rows add 44 and the error list adds 104, giving 220 for both.
    const int wantY = 3 * (g + d) + (m_bMultiTask ? g + 2 * d : 0) + (m_bErrorList ? g + 5 * d : 0);
    if (cx != wantX || cy != wantY) {
        SetDialogClientSizeOnMonitor(m_hWnd, wantX, wantY);
        return; // the WM_SIZE of the new size lays out again
    }
    const int w = cx - 2 * g;
    int lastBarBottom;
    if (m_bMultiTask) {
        m_taskLabel.MoveWindow(g, g, w, d, 1);
        m_stepBar.MoveWindow(g, g + d, w, d, 1);
        m_counterLabel.MoveWindow(g, 2 * g + 2 * d, w, d, 1);
        m_mainBar.MoveWindow(g, 2 * g + 3 * d, w, d, 1);
        lastBarBottom = 2 * g + 4 * d;
    } else {
        m_taskLabel.MoveWindow(g, g, w, d, 1);
        // The counter gets the same rectangle as the task text; Poll later fits it to its text and
        // shortens the task label.
        m_counterLabel.MoveWindow(g, g, w, d, 1);
        m_mainBar.MoveWindow(g, g + d, w, d, 1);
        lastBarBottom = g + 2 * d;
    }
    if (m_bErrorList) {
        m_errorList.MoveWindow(g, lastBarBottom + g, w, 5 * d, 1);
        m_errorList.SetColumnWidth(0, LVSCW_AUTOSIZE);
    }
    m_stopButton.MoveWindow(cx - g - bw, cy - g - d, bw, d, 1);
    if (m_retryButton.m_hWnd)
        m_retryButton.MoveWindow(cx - g - bw - (bw + bg), cy - g - d, bw, d, 1);
}

// ---- worker side ----

void CMultiTaskProgressDlg::BeginTask(int current, int total, int steps, LPCWSTR text) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Out-of-range values are pulled in: current 5 of 3 becomes 3, and a total of 0 gives task 1
    // of 1. The step and item progress of the task before are dropped.
    m_taskCount = std::max(1, total);
    m_currentTask = std::max(1, std::min(current, total));
    m_stepCount = std::max(1, steps);
    m_stepIndex = 0;
    m_itemPos = 0;
    m_itemTotal = 1;
    m_taskText = text ? text : u"";
}

void CMultiTaskProgressDlg::StepTask() {
    std::lock_guard<std::mutex> hold(m_lock);
    // The index may reach the step count, which stands for all steps done and a full bar.
    m_stepIndex = std::min(m_stepIndex + 1, m_stepCount);
    m_itemPos = 0;
    m_itemTotal = 1;
}

void CMultiTaskProgressDlg::SetItemProgress(uint64_t pos, uint64_t total) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_itemTotal = total ? total : 1;
    m_itemPos = std::min(pos, m_itemTotal);
}

// Describes the run as one task with a single step, so the bar's range is 1000 and this item's
// progress alone fills it.
void CMultiTaskProgressDlg::BeginItem(uint64_t pos, uint64_t total, LPCWSTR text) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_stepIndex = 0;
    m_stepCount = 1;
    m_currentTask = 1;
    m_taskCount = 1;
    m_itemTotal = total ? total : 1;
    m_itemPos = std::min(pos, m_itemTotal);
    m_taskText = text ? text : u"";
}

// The line is only queued here, since the worker must not touch the list control. Poll moves it
// there on the user-interface thread.
void CMultiTaskProgressDlg::AddError(LPCWSTR line) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_pendingErrors.emplace_back(line ? line : u"");
}

BOOL CMultiTaskProgressDlg::IsCancelled() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_bStop;
}

CMultiTaskProgressDlg::STATE CMultiTaskProgressDlg::GetState() {
    std::lock_guard<std::mutex> hold(m_lock);
    STATE s;
    s.itemPos = m_itemPos;
    s.itemTotal = m_itemTotal;
    s.stepIndex = m_stepIndex;
    s.stepCount = m_stepCount;
    s.currentTask = m_currentTask;
    s.taskCount = m_taskCount;
    s.taskText = m_taskText;
    s.stop = m_bStop;
    return s;
}

// With 4 steps, step index 1 and item 1 of 4, the range is 4000 and the position 1000 + 250 =
// 1250. The product is taken in double, because a large byte count times 1000 could overflow 64
// bits. The position is capped for the case where all steps are done and an item still reports.
// The item total must not be 0, which the setters ensure.
std::pair<int, int> CMultiTaskProgressDlg::StepValue(const STATE& s) {
    const int range = s.stepCount * kStepScale;
    const double item = static_cast<double>(s.itemPos) * kStepScale / static_cast<double>(s.itemTotal);
    const long long position = static_cast<long long>(s.stepIndex) * kStepScale + std::llround(item);
    return {range, static_cast<int>(std::min<long long>(range, position))};
}

// ---- the user-interface side ----

void CMultiTaskProgressDlg::OnTimer(UINT_PTR id) {
    if (id == kTimerId)
        Poll();
}

void CMultiTaskProgressDlg::Poll() {
    // Looked at before the state is read: a worker seen ended has made all its reports, so the errors
    // of its last instant are among the ones taken below.
    const bool ended = WorkerEnded();
    bool hasErrors = false;
    {
        // The lock is held during the control updates, so reports from the worker wait meanwhile.
        // The fields are copied by hand because GetState locks the same non-recursive mutex.
        // Nothing called from this block may take it either.
        std::lock_guard<std::mutex> hold(m_lock);
        STATE s;
        s.itemPos = m_itemPos;
        s.itemTotal = m_itemTotal;
        s.stepIndex = m_stepIndex;
        s.stepCount = m_stepCount;
        s.currentTask = m_currentTask;
        s.taskCount = m_taskCount;
        const auto [range, position] = StepValue(s);
        CString text;
        if (m_bMultiTask) {
            text.Format(u"%s: %d/%d", GetLangString(u"IDS_PROGRESS"), m_currentTask, m_taskCount);
            m_counterLabel.SetWindowText(text);
            m_taskLabel.SetWindowText(m_taskText);
            m_stepBar.SetRange32(0, range);
            m_stepBar.SetPos(position);
            m_mainBar.SetRange32(0, m_taskCount);
            // The bar shows the number of the current task, not of finished ones: with 3 tasks it
            // stands at 1 during the first and is full once the last begins.
            m_mainBar.SetPos(m_currentTask);
        } else {
            text.Format(u"(%llu/%llu)", static_cast<unsigned long long>(m_itemPos),
                        static_cast<unsigned long long>(m_itemTotal));
            m_counterLabel.SetWindowText(text);
            FitWindowToText(&m_counterLabel, 0, 0, 0);
            m_taskLabel.SetWindowText(m_taskText);
            CRect counter, task;
            m_counterLabel.GetWindowRect(&counter);
            ScreenToClient(&counter);
            m_taskLabel.GetWindowRect(&task);
            ScreenToClient(&task);
            const int g = GetDpiContext()->metrics->Size(DPI_SIZE_TEXT_PADDING);
            // The task text ends one padding before the counter: with the counter at 300, g = 4
            // and the label at 4, its width is 292. The lower limit of 0 guards against a counter
            // wider than the row.
            m_taskLabel.MoveWindow(task.left, task.top, std::max(0, counter.left - g - task.left),
                                   task.Height(), 1);
            m_mainBar.SetRange32(0, range);
            m_mainBar.SetPos(position);
        }
        if (m_bErrorList) {
            for (const CString& line : m_pendingErrors) {
                m_errorList.InsertItem(m_errorList.GetItemCount(), line);
                m_errorList.SetColumnWidth(0, LVSCW_AUTOSIZE);
            }
            // Counts all rows, not only those added in this tick, so an earlier error still marks
            // the taskbar and the end of the run.
            hasErrors = m_errorList.GetItemCount() > 0;
        }
        // Emptied even without an error list, so that the queue does not grow through the run.
        m_pendingErrors.clear();
        if (m_bMultiTask)
            SetTaskbarProgress(static_cast<UINT>(m_currentTask), static_cast<UINT>(m_taskCount), hasErrors);
        else
            SetTaskbarProgress(static_cast<UINT>(position), static_cast<UINT>(range), hasErrors);
    }
    if (!ended)
        return;
    // Reached with the lock released. After this join a press of the button, now Close, takes the
    // closing path of OnCancel. The button is enabled again because a Stop press may have greyed
    // it.
    JoinWorker();
    KillTimer(kTimerId);
    m_stopButton.SetWindowText(GetLangString(u"IDS_CLOSE"));
    m_stopButton.EnableWindow(1);
    if (hasErrors && m_bAllowRetry && m_retryButton.m_hWnd)
        m_retryButton.ShowWindow(SW_SHOW);
    // Only a multi-task run with listed errors stays open for the user to read them. The others
    // close with IDOK, even after a Stop press, so a caller that must tell the two apart can look
    // at the stop field of GetState.
    if (!(m_bMultiTask && m_bErrorList && hasErrors)) {
        m_bClosingByItself = 1;
        EndDialog(IDOK);
    }
}

} // namespace PECTRL
