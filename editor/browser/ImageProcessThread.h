#pragma once
// The editor's work thread: a window-class thread with its own queue on which long image jobs run
// while the UI thread shows their progress. Its one job here turns photo files of one folder by
// 90 degrees (thread message 1124); the files that cannot be turned are reported back by name.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/progress/ProgressWnd.h"
#include "windowsystem/mfc/AfxThread.h"

namespace PECTRL {

/// Thread message of the rotate job (wParam the number of files, lParam the ROTATE_REQUEST*).
constexpr UINT WMT_ROTATE_FILES = 1124;

/// What the rotate job works on; lives on the requester's stack until the job has ended.
struct ROTATE_REQUEST {
    int clockwise = 0;                          ///< non-zero: turn right, else left
    std::u16string folder;                      ///< without a trailing separator
    const std::vector<std::u16string>* files;   ///< file names in the folder, not owned
    std::vector<const std::u16string*>* failed; ///< receives the names not turned (into `files`)
    std::shared_ptr<__XProgressObj> progress;   ///< one step per file, done at the end
};

/// The work thread.
class CImageProcessThread : public CWinThread {
public:
    /// Waits on the UI thread for a job's progress to be done (the application shows its progress
    /// window after a grace time and keeps pumping messages meanwhile).
    using ProgressWaiter = std::function<void(const std::shared_ptr<__XProgressObj>&)>;

    /// Auto-delete off: the owner keeps the object beyond the thread.
    CImageProcessThread();
    ~CImageProcessThread() override;

    BOOL InitInstance() override;
    int ExitInstance() override;

    /// Ends the thread's loop and waits for it (not on the thread itself); nothing without a thread.
    void Stop();
    /// Turns the files (UI thread): posts the job and waits for it; the number of files not turned,
    /// whose names `failed` then points at. An empty list posts nothing. When the job cannot be
    /// posted (no thread), every file counts as not turned.
    int RotateFiles(const std::u16string& folder, const std::vector<std::u16string>& files, int clockwise,
                    std::vector<const std::u16string*>& failed);
    /// Replaces how RotateFiles waits; by default it pumps the UI thread's messages until done.
    void SetProgressWaiter(ProgressWaiter waiter);

protected:
    /// Blocks the caller until the job's done flag is set. A waiter may give up before (the application's
    /// busy wait ends when its progress window goes with the main window) while the job still writes into
    /// its request on the requester's stack: every requester ends its wait here.
    static void WaitUntilDone(const __XProgressObj& progress);
    void OnRotateFiles(WPARAM count, LPARAM request);
    DECLARE_MESSAGE_MAP()

private:
    ProgressWaiter m_waiter;
};

} // namespace PECTRL
