/*
 * Runs photo rotation on a separate thread while the calling thread waits. The caller builds a
 * request on its own stack, posts its address as a thread message and lets a replaceable waiter
 * pass the time. The handler turns the files one by one, collects failures and sets the done flag
 * last. That flag is what hands the request back, so the caller's frame must outlive it.
 */
#include "editor/browser/ImageProcessThread.h"

#include <chrono>
#include <thread>

#include "imagefile/FileRotation.h"
#include "windowsystem/window/WinApi.h"

namespace PECTRL {

namespace {

/// Pumps the calling thread's messages until the work is done.
void pumpUntilDone(const std::shared_ptr<__XProgressObj>& progress) {
    // Handlers dispatched here run while RotateFiles is still on the stack, so they must leave its
    // file list alone.
    while (!progress->done.load()) {
        PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

BEGIN_MESSAGE_MAP(CImageProcessThread, CWinThread)
afx::onThreadMessage(WMT_ROTATE_FILES, &CImageProcessThread::OnRotateFiles),
    END_MESSAGE_MAP()

        CImageProcessThread::CImageProcessThread()
    : m_waiter(&pumpUntilDone) {
    m_bAutoDelete = 0;
}

CImageProcessThread::~CImageProcessThread() {
    Stop();
}

BOOL CImageProcessThread::InitInstance() {
    return 1;
}

int CImageProcessThread::ExitInstance() {
    return CWinThread::ExitInstance();
}

void CImageProcessThread::Stop() {
    if (!HasThread())
        return;
    PostThreadMessage(WM_QUIT, 0, 0);
    WaitForExit(-1);
}

void CImageProcessThread::SetProgressWaiter(ProgressWaiter waiter) {
    // An empty function restores the pumping default, so m_waiter can always be called.
    m_waiter = waiter ? std::move(waiter) : ProgressWaiter(&pumpUntilDone);
}

int CImageProcessThread::RotateFiles(const std::u16string& folder, const std::vector<std::u16string>& files,
                                     int clockwise, std::vector<const std::u16string*>& failed) {
    // Cleared before the early return, so an empty list leaves no names from an earlier call.
    failed.clear();
    failed.shrink_to_fit();
    if (files.empty())
        return 0;
    ROTATE_REQUEST request;
    request.clockwise = clockwise;
    request.folder = folder;
    // Only the address is stored, and `failed` will point into these strings: the caller must keep
    // the vector unchanged until it has finished with the failed names.
    request.files = &files;
    request.failed = &failed;
    request.progress = std::make_shared<__XProgressObj>(files.size());
    if (!PostThreadMessage(WMT_ROTATE_FILES, files.size(), reinterpret_cast<LPARAM>(&request))) {
        // No thread serves the job: nothing was turned, and nobody is left waiting.
        for (const std::u16string& name : files)
            failed.push_back(&name);
        return static_cast<int>(failed.size());
    }
    m_waiter(request.progress);
    WaitUntilDone(*request.progress);
    return static_cast<int>(failed.size());
}

void CImageProcessThread::WaitUntilDone(const __XProgressObj& progress) {
    while (!progress.done.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CImageProcessThread::OnRotateFiles(WPARAM, LPARAM lParam) {
    auto* request = reinterpret_cast<ROTATE_REQUEST*>(lParam);
    if (!request)
        return;
    const int32_t operation =
        request->clockwise ? ImageFile::kTurnClockwise : ImageFile::kTurnCounterClockwise;
    uint64_t i = 0;
    for (const std::u16string& name : *request->files) {
        // Counts the file about to be turned: with three files the position reads 3 while the last
        // is still in work, so only the done flag marks the end.
        request->progress->SetPosition(++i);
        const std::u16string path = request->folder + u"/" + name;
        // Stays -1 when the call throws, so the file is listed as failed and the loop goes on.
        int32_t result = -1;
        try {
            result = ImageFile::RotateImageFile(XString(path), operation);
        } catch (...) {
            // a file the layer cannot handle is a file not turned
        }
        if (result != 0)
            request->failed->push_back(&name);
    }
    // The requester reads the failed names only after this.
    request->progress->SetDone();
}

} // namespace PECTRL
