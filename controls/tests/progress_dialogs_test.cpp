// The multi-task progress dialog and the progress window: the worker-side state rules as a table,
// stop and retry with a real worker on the dispatch queues that fails one file, closing by itself or
// staying open, Enter and Esc, the taskbar mirror; the progress window's rectangle, bar and end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

#include "controls/dialogs/MultiTaskProgressDlg.h"
#include "controls/progress/ProgressWnd.h"
#include "controls/tests/controls_test_support.h"
#include "controls/text/UiText.h"
#include "foundation/dispatch/XDispatch.h"
#include "windowsystem/mfc/tests/translated_pump.h"
#include "windowsystem/window/InputFeed.h"

using namespace PECTRL;
using ctrltest::SimulatedMonitors;

namespace {

/// A batch of files processed on the dispatch queues: each file is two steps of banded work; the
/// file `failing` fails (an error line) on the attempts listed; a gate can hold the worker after a
/// file until the test opens it.
struct Batch {
    int files = 5;
    int failing = 3;      ///< 1-based file that fails
    int failAttempts = 1; ///< how many runs it fails in
    int holdAfter = 0;    ///< 0: never hold; else wait at the gate after this file
    // A plain int is enough: the worker alone changes it, one run at a time, and the tests read it
    // after Run has returned.
    int attempts = 0;
    // Files that completed both steps, summed over all runs of the batch. With one failure in the
    // first run and a clean retry it ends at 4 + 5 = 9.
    std::atomic<int> processed{0};
    std::atomic<uint64_t> checksum{0};
    std::mutex gateLock;
    std::condition_variable gateCond;
    // Guarded by gateLock. It is not reset, so once the gate has been opened a retry of the same
    // batch passes the hold without waiting.
    bool gateOpen = false;
    // Tells the test that the worker has reached the gate. It also stays true after the first
    // hold, so it says nothing about a later run.
    std::atomic<bool> holding{false};

    void openGate() {
        // The flag changes under the lock the waiter tests it with, so a wake-up cannot fall
        // between the worker's check and its wait.
        std::lock_guard<std::mutex> hold(gateLock);
        gateOpen = true;
        gateCond.notify_all();
    }
};

/// One step of a file: sums a buffer in bands on the global queue, reporting the bands as item progress.
void bandedStep(CMultiTaskProgressDlg* dialog, Batch* batch, int file) {
    std::vector<uint32_t> pixels(64 * 1024, static_cast<uint32_t>(file));
    const std::vector<XSplitRange> bands = splitRange(pixels.size(), 4096, 1);
    // Both are atomic because several bands may run at the same time. Each band reports its own
    // count through `++done`, whichever band it is.
    std::atomic<uint64_t> sum{0}, done{0};
    XDispatchTask task(XDispatchTaskKind::compute, "progressTestBands", bands.size());
    task.setBody(XDispatchTask::IndexBody([&](uint64_t i) {
        const XSplitRange r = bands[i];
        sum += std::accumulate(pixels.begin() + static_cast<ptrdiff_t>(r.start),
                               pixels.begin() + static_cast<ptrdiff_t>(r.start + r.length), uint64_t{0});
        dialog->SetItemProgress(++done, bands.size());
    }));
    // The synchronous call is what allows the body to capture locals by reference: the pixels, the
    // bands and both counters must outlive every band, and `sum` is read right after it.
    dispatchSync(getGlobalQueue(XQoS::utility), std::move(task));
    batch->checksum += sum;
}

// Plays the part of a real batch: it reports through the dialog's worker operations and returns 0
// whether it finished, was cancelled or had a failing file. Errors reach the dialog through
// AddError alone, so what the dialog does at the end must follow from the error, not from the
// return value.
UINT batchWorker(void* context) {
    auto* ctx = static_cast<CMultiTaskProgressDlg::WORKER_CONTEXT*>(context);
    auto* batch = static_cast<Batch*>(ctx->userData);
    CMultiTaskProgressDlg* dialog = ctx->dialog;
    // Counted before the loop because the failure test below compares the number of the current
    // run: with failAttempts 1, run 1 fails the file and run 2 processes it.
    ++batch->attempts;
    for (int file = 1; file <= batch->files; ++file) {
        // Cancelling is looked at only between files; a file once begun is finished. Stop pressed
        // while the worker holds after file 2 therefore ends the run at the top of file 3, with
        // exactly 2 files processed.
        if (dialog->IsCancelled())
            return 0;
        // The name has room for one digit, so a batch can have at most 9 files before the names
        // stop being numbers.
        const std::u16string name =
            u"photo_" + std::u16string(1, static_cast<char16_t>(u'0' + file)) + u".jpg";
        // The 2 announces the two bandedStep and StepTask pairs below; the step bar reaches its
        // end only if both numbers agree.
        dialog->BeginTask(file, batch->files, 2, name.c_str());
        bandedStep(dialog, batch, file);
        dialog->StepTask();
        // The failing file stops after its first step: it takes one StepTask instead of two and is
        // not counted as processed. A `failing` of 0 matches no file, since the loop starts at 1.
        if (file == batch->failing && batch->attempts <= batch->failAttempts) {
            dialog->AddError((name + u": The file format was not recognised.").c_str());
        } else {
            bandedStep(dialog, batch, file);
            dialog->StepTask();
            ++batch->processed;
        }
        // The hold comes after the file's last report, so while the worker waits the dialog's
        // state stands still and the test can compare exact values.
        if (file == batch->holdAfter) {
            std::unique_lock<std::mutex> hold(batch->gateLock);
            // Set while the lock is held: a test that sees it and calls openGate at once still
            // blocks until the wait below has released the lock.
            batch->holding = true;
            batch->gateCond.wait(hold, [batch] { return batch->gateOpen; });
        }
    }
    return 0;
}

/// What a test saw of the dialog while it was up.
struct Seen {
    // These defaults are what a test gets when the dialog closed by itself, as look() then returns
    // before filling anything in.
    bool retryVisible = false;
    bool stopEnabled = true;
    CString stopText;
    int errorRows = 0;
    // Distinguishes a real observation from the defaults; the other members mean something only
    // when this is true.
    bool stayedOpenAfterEnd = false;
    CString firstError;
};

/// Answers the dialog: `look` runs while it is up; its result answers the dialog.
void answer(std::function<std::optional<int>(CMultiTaskProgressDlg&)> look) {
    // The hook gets a plain CDialog. The cast to a reference throws for any other kind of dialog,
    // so an unexpected one cannot be answered unnoticed. An empty optional gives no answer and
    // leaves the dialog to end by itself.
    AfxSetDialogAutoAnswer(
        [look](CDialog& d) -> std::optional<int> { return look(dynamic_cast<CMultiTaskProgressDlg&>(d)); });
}

/// Waits (pumping) until the worker has ended and the dialog has seen it.
bool waitForEnd(CMultiTaskProgressDlg& dialog) {
    // The missing window counts as the end too, because a dialog that closes by itself may be gone
    // before the condition is tested again. Callers follow up with look(), which tells the two
    // cases apart.
    return ctrltest::pumpUntil([&dialog] { return !dialog.IsWorkerRunning() || !::IsWindow(dialog.m_hWnd); });
}

// Reads the controls of a dialog that stayed open after its worker ended. One that is destroyed,
// or still there but already closing by itself, yields the defaults.
Seen look(CMultiTaskProgressDlg& dialog) {
    Seen s;
    if (!::IsWindow(dialog.m_hWnd) || dialog.IsClosingByItself())
        return s;
    s.stayedOpenAfterEnd = true;
    // The button may have no window, so its handle is tested before its visibility is asked for;
    // the error list below is treated the same way.
    s.retryVisible = dialog.RetryButton().m_hWnd && dialog.RetryButton().IsWindowVisible();
    s.stopEnabled = dialog.StopButton().IsWindowEnabled();
    dialog.StopButton().GetWindowText(s.stopText);
    s.errorRows = dialog.ErrorList().m_hWnd ? dialog.ErrorList().GetItemCount() : 0;
    if (s.errorRows)
        s.firstError = dialog.ErrorList().GetItemText(0, 0);
    return s;
}

} // namespace

class ProgressDialogs : public ::testing::Test {
protected:
    // The tests compare with texts of the program, such as IDS_CLOSE and the "Progress: 2/5"
    // counter, so these must be loaded before a dialog is made.
    void SetUp() override { ctrltest::loadProgramTexts(); }
    // The installed answers capture locals of the test by reference; left in place, the hook would
    // reach into a finished test when the next dialog opens.
    void TearDown() override { AfxSetDialogAutoAnswer({}); }
    SimulatedMonitors monitors{96};
};

// Calls the worker operations directly on a dialog that is never run, then compares the state and
// the values derived from it for the step bar. Neither a worker nor a window is needed for these
// rules.
TEST(MultiTaskProgressState, TheWorkerOperationsKeepTheirBounds) {
    struct Case {
        const char* what;
        std::function<void(CMultiTaskProgressDlg&)> calls;
        int currentTask, taskCount, stepIndex, stepCount;
        uint64_t itemPos, itemTotal;
        // The step bar counts 1000 per step: the range is 1000 x stepCount, the position 1000 x
        // stepIndex plus the item's share of one step.
        int stepRange, stepPos;
    };
    const Case cases[] = {
        {"a current task beyond the total is the last; no steps are one",
         [](auto& d) { d.BeginTask(5, 3, 0, u"x"); }, 3, 3, 0, 1, 0, 1, 1000, 0},
        {"no tasks at all are task 1 of 1", [](auto& d) { d.BeginTask(0, 0, 0, u"x"); }, 1, 1, 0, 1, 0, 1,
         1000, 0},
        {"an item total of 0 counts as 1", [](auto& d) { d.SetItemProgress(7, 0); }, 1, 1, 0, 1, 1, 1, 1000,
         1000},
        {"a position past the total is the total", [](auto& d) { d.SetItemProgress(9, 4); }, 1, 1, 0, 1, 4, 4,
         1000, 1000},
        {"the item progress rounds into the step value",
         [](auto& d) {
             // Three steps make a range of 3000. One finished step is 1000 and 1 of 3 items adds
             // 333, the fraction cut off, which gives 1333.
             d.BeginTask(2, 4, 3, u"x");
             d.StepTask();
             d.SetItemProgress(1, 3);
         },
         2, 4, 1, 3, 1, 3, 3000, 1333},
        {"stepping past the last step keeps the full range",
         [](auto& d) {
             d.BeginTask(1, 1, 2, u"x");
             // Four steps are taken where two exist, so stepIndex stops at 2. The half item that
             // follows would make 2500, and the position is held at the range of 2000.
             for (int i = 0; i < 4; ++i)
                 d.StepTask();
             d.SetItemProgress(1, 2);
         },
         1, 1, 2, 2, 1, 2, 2000, 2000},
        {"a one-level item resets the tasks and steps",
         [](auto& d) {
             d.BeginTask(3, 9, 4, u"x");
             d.StepTask();
             // Without the reset the state would still be task 3 of 9 in step 1 of 4. Afterwards
             // it is a single step, and 5 of 8 items give 625 of 1000.
             d.BeginItem(5, 8, u"adding");
         },
         1, 1, 0, 1, 5, 8, 1000, 625},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dialog for each row, so the rows that call only SetItemProgress also check the
        // initial state of task 1 of 1 and step 0 of 1.
        CMultiTaskProgressDlg dialog(1, 1, 1, nullptr);
        c.calls(dialog);
        const CMultiTaskProgressDlg::STATE s = dialog.GetState();
        EXPECT_EQ(s.currentTask, c.currentTask);
        EXPECT_EQ(s.taskCount, c.taskCount);
        EXPECT_EQ(s.stepIndex, c.stepIndex);
        EXPECT_EQ(s.stepCount, c.stepCount);
        EXPECT_EQ(s.itemPos, c.itemPos);
        EXPECT_EQ(s.itemTotal, c.itemTotal);
        EXPECT_EQ(CMultiTaskProgressDlg::StepValue(s), std::make_pair(c.stepRange, c.stepPos));
    }
}

// The Must-show table: stop and retry with a worker that fails one file, as the batch runs it
// (the same dialog object, Run again while the result is Retry).
TEST_F(ProgressDialogs, StopAndRetryWithAWorkerThatFailsOneFile) {
    struct Case {
        const char* what;
        BOOL multiTask, errorList, allowRetry;
        int holdAfter;   ///< press Stop while the worker waits after this file (0: no stop)
        bool pressRetry; ///< answer an open dialog with Retry (else Close)
        // One entry for each call of Run, in order.
        std::vector<INT_PTR> results;
        // Totals over all runs of the row, not of the last run.
        int attempts, processed;
        // Both describe the end of the first run; a retry is judged by its result alone.
        bool retryShown, staysOpen;
    };
    // The rows vary one condition at a time. The dialog stays open only with the multi-task flag,
    // an error list and an error together; allowing Retry merely decides whether that button is
    // offered. The row that stops after the failing file and retries also shows that the first
    // run's cancel does not carry over, since its second run processes all 5 files (2 + 5).
    const Case cases[] = {
        {"a failed file keeps the dialog open with Close and Retry; Retry runs again and the clean run "
         "closes",
         1,
         1,
         1,
         0,
         true,
         {IDC_PROGRESS_RETRY, IDOK},
         2,
         5 + 4,
         true,
         true},
        {"Close after a failed run gives IDCANCEL", 1, 1, 1, 0, false, {IDCANCEL}, 1, 4, true, true},
        {"without Retry allowed only Close is offered", 1, 1, 0, 0, false, {IDCANCEL}, 1, 4, false, true},
        {"Stop before the failing file ends early and closes by itself",
         1,
         1,
         1,
         2,
         false,
         {IDOK},
         1,
         2,
         false,
         false},
        {"Stop with the error list but without the multi-task flag closes by itself",
         0,
         1,
         1,
         3,
         false,
         {IDOK},
         1,
         2,
         false,
         false},
        {"Stop after the failing file leaves it open with its error",
         1,
         1,
         1,
         3,
         true,
         {IDC_PROGRESS_RETRY, IDOK},
         2,
         2 + 5,
         true,
         true},
        {"without the multi-task flag it closes by itself despite the error",
         0,
         1,
         1,
         0,
         false,
         {IDOK},
         1,
         4,
         false,
         false},
        {"without an error list it closes by itself", 1, 0, 1, 0, false, {IDOK}, 1, 4, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Batch batch;
        batch.holdAfter = c.holdAfter;
        CMultiTaskProgressDlg dialog(c.multiTask, c.errorList, c.allowRetry, nullptr);
        Seen seen;
        bool stopDisabledWhileRunning = false;
        bool stayedWhileStopping = false;
        // Counts the showings of this row's dialog, because Stop, the recorded view and Retry all
        // belong to the first one.
        int shown = 0;
        answer([&](CMultiTaskProgressDlg& d) -> std::optional<int> {
            ++shown;
            if (c.holdAfter && shown == 1) {
                // Waiting for the hold makes Stop land after a known file; pressed at a random
                // moment, the number of processed files would vary.
                EXPECT_TRUE(ctrltest::pumpUntil([&] { return batch.holding.load(); }));
                // Sent rather than posted: the command has been handled when the call returns, so
                // the next two lines read what Stop left behind.
                d.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); // Stop
                // Must be read before the gate opens. Once the worker has ended, the same button
                // is enabled again as Close.
                stopDisabledWhileRunning = !d.StopButton().IsWindowEnabled();
                stayedWhileStopping = ::IsWindow(d.m_hWnd) && d.IsCancelled();
                batch.openGate();
            }
            waitForEnd(d);
            PumpWaitingMessages();
            const Seen now = look(d);
            // A clean retry closes by itself and would overwrite the first view with defaults.
            if (shown == 1)
                seen = now;
            if (!now.stayedOpenAfterEnd)
                return std::nullopt; // it closed by itself
            // Retry is given once; should the second showing stay open as well, it is closed and
            // the list of results no longer matches.
            return c.pressRetry && shown == 1 ? IDC_PROGRESS_RETRY : IDCANCEL;
        });
        std::vector<INT_PTR> results;
        INT_PTR result;
        do {
            result = dialog.Run(u"Retouching photos", batchWorker, &batch);
            // The limit of 4 turns a dialog that keeps returning Retry into a failed comparison
            // instead of an endless loop.
            results.push_back(result);
        } while (result == IDC_PROGRESS_RETRY && results.size() < 4);
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(batch.attempts, c.attempts);
        EXPECT_EQ(batch.processed.load(), c.processed);
        EXPECT_EQ(seen.retryVisible, c.retryShown);
        EXPECT_EQ(seen.stayedOpenAfterEnd, c.staysOpen);
        // The button that was Stop now reads Close and is enabled, and the one failing file has
        // left one row in the list.
        if (c.staysOpen) {
            EXPECT_TRUE(seen.stopEnabled);
            EXPECT_EQ(seen.stopText, CString(GetLangString(u"IDS_CLOSE")));
            EXPECT_EQ(seen.errorRows, 1);
            EXPECT_EQ(seen.firstError, CString(u"photo_3.jpg: The file format was not recognised."));
        }
        if (c.holdAfter) {
            EXPECT_TRUE(stopDisabledWhileRunning) << "Stop is disabled while the worker winds down";
            EXPECT_TRUE(stayedWhileStopping) << "Stop only asks the worker to end";
        }
        EXPECT_EQ(GetTaskbarProgress().state, TBPF_NOPROGRESS) << "the taskbar progress goes with the dialog";
    }
}

// Holds the worker after the first of five files and feeds both keys while it waits, so neither
// can meet a run that has already ended. No file fails, hence the dialog closes by itself with
// IDOK once the gate opens.
TEST_F(ProgressDialogs, EnterNeverClosesAndEscWhileRunningOnlyAsksToStop) {
    Batch batch;
    batch.failing = 0;
    batch.holdAfter = 1;
    CMultiTaskProgressDlg dialog(1, 1, 1, nullptr);
    bool openAfterEnter = false, openAfterEsc = false, cancelled = false;
    answer([&](CMultiTaskProgressDlg& d) -> std::optional<int> {
        EXPECT_TRUE(ctrltest::pumpUntil([&] { return batch.holding.load(); }));
        // The keys go through the dialog manager, as the program's message loop hands them on.
        FeedKey(VK_RETURN, true, U'\r');
        FeedKey(VK_RETURN, false);
        mfctest::pumpTranslated();
        // Taken before Esc is fed: Enter must neither close the dialog nor ask the worker to stop,
        // and after Esc the second half could not be told.
        openAfterEnter = ::IsWindow(d.m_hWnd) && !d.IsCancelled();
        FeedKey(VK_ESCAPE, true, 27);
        FeedKey(VK_ESCAPE, false);
        mfctest::pumpTranslated();
        openAfterEsc = ::IsWindow(d.m_hWnd);
        cancelled = d.IsCancelled();
        batch.openGate();
        return std::nullopt;
    });
    EXPECT_EQ(dialog.Run(u"Adding files", batchWorker, &batch), IDOK);
    EXPECT_TRUE(openAfterEnter);
    EXPECT_TRUE(openAfterEsc);
    EXPECT_TRUE(cancelled);
    // The worker finished file 1, saw the cancel at the top of file 2 and left.
    EXPECT_EQ(batch.processed.load(), 1);
}

// The worker reports its error in its last instant, right as the dialog mirrors the state (the taskbar
// button shows the task it began): the dialog still sees the error with the worker's end and stays open
// with Close and Retry. Run a few times, as the instant falls differently each time.
TEST_F(ProgressDialogs, AnErrorOfTheWorkersLastInstantKeepsTheDialogOpen) {
    const auto worker = [](void* context) -> UINT {
        CMultiTaskProgressDlg* dialog = static_cast<CMultiTaskProgressDlg::WORKER_CONTEXT*>(context)->dialog;
        // Task 2 of 3 is what the loop below waits to see on the taskbar, which proves that the
        // dialog is mirroring the state at that moment.
        dialog->BeginTask(2, 3, 1, u"photo_2.jpg");
        // If the dialog never mirrors the task, the worker gives up after 10 seconds instead of
        // spinning for good.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const TASKBAR_PROGRESS shown = GetTaskbarProgress();
            if ((shown.value == 2 && shown.total == 3) || std::chrono::steady_clock::now() > end)
                break;
            std::this_thread::yield();
        }
        dialog->AddError(u"photo_2.jpg: The file could not be written.");
        return 0;
    };
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE(run);
        // A 2 of 3 left from an earlier run would end the worker's wait at once, and the error
        // would miss the instant this test is about.
        ClearTaskbarProgress();
        CMultiTaskProgressDlg dialog(1, 1, 1, nullptr);
        Seen seen;
        answer([&](CMultiTaskProgressDlg& d) -> std::optional<int> {
            waitForEnd(d);
            PumpWaitingMessages();
            seen = look(d);
            // Answers only a dialog that stayed open. One that lost the error would close by
            // itself, and Run would not return IDCANCEL.
            return seen.stayedOpenAfterEnd ? std::optional<int>(IDCANCEL) : std::nullopt;
        });
        EXPECT_EQ(dialog.Run(u"Saving photos", worker, nullptr), IDCANCEL);
        EXPECT_TRUE(seen.stayedOpenAfterEnd);
        EXPECT_TRUE(seen.retryVisible);
        EXPECT_EQ(seen.errorRows, 1);
        EXPECT_EQ(seen.firstError, CString(u"photo_2.jpg: The file could not be written."));
    }
}

TEST_F(ProgressDialogs, TheControlsMirrorTheStateAndTheLayoutFollowsTheFlags) {
    struct Case {
        BOOL multiTask, errorList;
    };
    for (const Case c : {Case{1, 1}, Case{1, 0}, Case{0, 1}, Case{0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.multiTask << c.errorList);
        Batch batch;
        batch.failing = 0;
        // Holding after file 2 freezes the state at task 2 of 5 with both steps taken, that is
        // 2000 of 2000 in the step value.
        batch.holdAfter = 2;
        CMultiTaskProgressDlg dialog(c.multiTask, c.errorList, 1, nullptr);
        answer([&](CMultiTaskProgressDlg& d) -> std::optional<int> {
            EXPECT_TRUE(
                ctrltest::pumpUntil([&] { return batch.holding.load() && d.MainBar().GetPos() > 0; }));
            // The worker posts the main and the step position one after the other: wait for both.
            ctrltest::pumpUntil([&] {
                // The main bar changes its meaning with the flag: it counts tasks (2) when a step
                // bar is below it, and otherwise shows the step value itself (2000).
                return d.MainBar().GetPos() == (c.multiTask ? 2 : 2000) &&
                       (!c.multiTask || d.StepBar().GetPos() == 2000);
            });
            DPI_METRICS* m = d.GetDpiContext()->metrics;
            const int g = m->Size(DPI_SIZE_TEXT_PADDING), dd = m->Size(DPI_SIZE_COMBO_HEIGHT);
            CRect client;
            d.GetClientRect(&client);
            // The client size is built from the padding g and the row height dd: three rows are
            // common to all layouts, the multi-task flag adds a gap and two rows, the error list a
            // gap and five.
            EXPECT_EQ(client.Width(), 25 * dd);
            EXPECT_EQ(client.Height(),
                      3 * (g + dd) + (c.multiTask ? g + 2 * dd : 0) + (c.errorList ? g + 5 * dd : 0));
            CString counter, task;
            d.CounterLabel().GetWindowText(counter);
            d.TaskLabel().GetWindowText(task);
            EXPECT_EQ(task, CString(u"photo_2.jpg"));
            int low = 0, high = 0;
            d.MainBar().GetRange(low, high);
            if (c.multiTask) {
                EXPECT_EQ(counter, CString(u"Progress: 2/5"));
                EXPECT_EQ(high, 5);
                d.StepBar().GetRange(low, high);
                EXPECT_EQ(high, 2000);
                EXPECT_EQ(d.StepBar().GetPos(), 2000);
                EXPECT_EQ(GetTaskbarProgress().value, 2u);
                EXPECT_EQ(GetTaskbarProgress().total, 5u);
            } else {
                // Without the multi-task flag the counter shows the item progress, which StepTask
                // has set back.
                EXPECT_EQ(counter, CString(u"(0/1)")) << "the step just taken starts at 0 of 1";
                EXPECT_EQ(high, 2000);
                CRect counterRect, taskRect;
                // GetWindowRect gives screen coordinates; both rectangles are converted before
                // being compared with the client width.
                d.CounterLabel().GetWindowRect(&counterRect);
                d.ScreenToClient(&counterRect);
                d.TaskLabel().GetWindowRect(&taskRect);
                d.ScreenToClient(&taskRect);
                EXPECT_EQ(counterRect.right, client.Width() - g) << "the counter keeps its right edge";
                EXPECT_LT(counterRect.Width(), client.Width() / 2) << "and is fitted to its text";
                // The file name gets the space that the fitted counter leaves, up to one padding
                // before it.
                EXPECT_EQ(taskRect.right, counterRect.left - g);
            }
            EXPECT_EQ(GetTaskbarProgress().state, TBPF_NORMAL);
            batch.openGate();
            return std::nullopt;
        });
        EXPECT_EQ(dialog.Run(u"Retouching photos", batchWorker, &batch), IDOK);
    }
}

// ---- the progress window ----

class ProgressWindow : public ::testing::Test {
protected:
    SimulatedMonitors monitors{96};
};

TEST_F(ProgressWindow, TheRectangleGrowsToTheMinimumAndTheBarFollowsTheProgress) {
    struct Case {
        RECT rect;
        RECT shown;
    };
    // Each side is raised to at least 10 on its own while the top left corner stays: 4 x 3 becomes
    // 10 x 10, and a width of 0 becomes 10 with the height of 30 kept.
    const Case cases[] = {
        {{100, 100, 104, 103}, {100, 100, 110, 110}},
        {{50, 60, 450, 80}, {50, 60, 450, 80}},
        {{10, 10, 10, 40}, {10, 10, 20, 40}},
    };
    for (const Case& c : cases) {
        CProgressWnd window(nullptr);
        auto progress = std::make_shared<__XProgressObj>(4);
        ASSERT_TRUE(window.Show(progress, &c.rect));
        EXPECT_EQ(CRect(window.GetShownRect()), CRect(c.shown));
        CRect r;
        window.GetWindowRect(&r);
        EXPECT_EQ(r, CRect(c.shown));
        window.DestroyWindow();
    }

    CProgressWnd window(nullptr);
    auto progress = std::make_shared<__XProgressObj>(4);
    // A margin of 6 on each side leaves an inner area of 200 x 8, so with a total of 4 each
    // position is worth 50 pixels.
    const RECT rect{0, 0, 212, 20};
    ASSERT_TRUE(window.Show(progress, &rect));
    DPI_METRICS* m = window.GetDpiContext()->metrics;
    // The right edge is 6 + 200 x (position + part / all) / 4. Position 1 with half a step gives
    // 1.5 x 50 = 75; position 3 with a full step fills the bar. The rows go upwards because a
    // position cannot go back.
    struct Bar {
        uint64_t position;
        uint32_t part, all;
        float right;
    };
    // Inner width 200 from x = 6; a step total of 0 counts as 1.
    for (const Bar& b : {Bar{0, 0, 1, 6}, Bar{1, 1, 2, 6 + 75}, Bar{1, 1, 0, 6 + 100}, Bar{3, 1, 1, 206}}) {
        SCOPED_TRACE(b.position);
        // The position goes first, since a new position sets the step progress back to 0 of 1 and
        // would wipe a step set before it.
        progress->SetPosition(b.position);
        progress->SetStepProgress(b.part, b.all);
        // The outcome is not checked here; if the bar does not get there in time, the comparison
        // below fails and shows the rectangle.
        ctrltest::pumpUntil([&] { return window.GetBarRect(212, 20, m).right == b.right; });
        EXPECT_EQ(window.GetBarRect(212, 20, m), (draw::RectF{6, 6, b.right, 14}));
    }
    EXPECT_EQ(window.GetBarRect(212, 20, m).left, 6.0f);
}

TEST_F(ProgressWindow, TheWindowGoesAwayOnceTheWorkIsDoneAndReenablesItsOwner) {
    CBaseWnd owner;
    ASSERT_TRUE(owner.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, 300, 100), u"owner", nullptr, 0));
    CProgressWnd window(&owner);
    auto progress = std::make_shared<__XProgressObj>(2);
    const RECT rect{15, 40, 285, 60};
    ASSERT_TRUE(window.Show(progress, &rect));
    // Disabled after Show, so the window has met an enabled owner and has to enable it again at
    // the end. The next test does it the other way round.
    owner.EnableWindow(0);
    BYTE alpha = 0;
    EXPECT_TRUE(::GetLayeredWindowAttributes(window.m_hWnd, nullptr, &alpha, nullptr));
    // 70 % of 255 is 178.5, rounded up.
    EXPECT_EQ(alpha, 179) << "70 % opaque";
    EXPECT_EQ(window.GetBkColorIndex(), 19u);
    // The thread holds its own reference to the progress object, so the object lives on even if
    // the window lets go first.
    std::thread worker([progress] {
        progress->SetPosition(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        progress->SetDone();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ctrltest::pumpUntil([&] { return !::IsWindow(window.m_hWnd); }));
    // Joined before the reference count is checked, because the thread's copy of the pointer would
    // still count.
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_FALSE(window.HasProgress()) << "the reference to the progress object is dropped";
    // Only the test's own pointer is left: the window and the worker have both given theirs up.
    EXPECT_EQ(progress.use_count(), 1);
}

// An owner that a modal dialog had disabled as the window showed (a save its question started waits under
// it) stays disabled for the dialog when the work is done.
TEST_F(ProgressWindow, AnOwnerDisabledAsTheWindowShowedStaysDisabled) {
    CBaseWnd owner;
    ASSERT_TRUE(owner.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, 300, 100), u"owner", nullptr, 0));
    // Disabled before Show, as under a modal dialog; this order is the whole difference from the
    // test above.
    owner.EnableWindow(0);
    CProgressWnd window(&owner);
    auto progress = std::make_shared<__XProgressObj>(1);
    const RECT rect{15, 40, 285, 60};
    ASSERT_TRUE(window.Show(progress, &rect));
    progress->SetDone();
    EXPECT_TRUE(ctrltest::pumpUntil([&] { return !::IsWindow(window.m_hWnd); }));
    EXPECT_FALSE(owner.IsWindowEnabled());
}

TEST(ProgressObject, ThePositionNeverGoesBackAndStaysBelowTheTotal) {
    // A total of 0 is raised to 1, which keeps it usable as a divisor; at the other end 70000 is
    // cut to 65535, the largest 16-bit value.
    __XProgressObj p(0);
    EXPECT_EQ(p.total.load(), 1u);
    __XProgressObj q(70000);
    EXPECT_EQ(q.total.load(), 65535u);
    __XProgressObj r(10);
    r.SetStepProgress(3, 4);
    // SetPosition returns the position now in force, not the one asked for. Moving on to 4 also
    // drops the 3 of 4 step progress, as the next two lines check.
    EXPECT_EQ(r.SetPosition(4), 4u);
    EXPECT_EQ(r.StepPart(), 0u);
    EXPECT_EQ(r.StepAll(), 1u);
    EXPECT_EQ(r.SetPosition(2), 4u);
    // The position stops at total - 1, here 9 of 10; the last part of the bar is filled by step
    // progress.
    EXPECT_EQ(r.SetPosition(40), 9u);
}
