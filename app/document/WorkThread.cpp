#include "app/document/WorkThread.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include "foundation/log/XStepTimings.h"
#include "image/operators/XImageOperatorConvertImage.h"
#include "imagefile/ImageLoading.h"
#include "imagefile/codec/JpegBands.h"
#include "windowsystem/window/WinApi.h"

namespace {

/// Pumps the calling thread's messages until the job is done.
void pumpUntilJobDone(const std::shared_ptr<__XProgressObj>& progress, int) {
    while (!progress->done.load()) {
        PumpWaitingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

/// The file layer's code of an image that cannot be allocated.
constexpr int kOutOfMemoryCode = 9;

} // namespace

BEGIN_MESSAGE_MAP(CWorkThread, PECTRL::CImageProcessThread)
afx::onThreadMessage(WMT_ANALYZE_IMAGE, &CWorkThread::OnAnalyze),
    afx::onThreadMessage(WMT_APPLY_FILTER, &CWorkThread::OnApplyFilter),
    END_MESSAGE_MAP()

        CWorkThread::CWorkThread()
    : m_waiter(&pumpUntilJobDone), m_predictor(&predictPhotoPersons) {}

CWorkThread::~CWorkThread() {
    Stop();
}

void CWorkThread::SetJobWaiter(JobWaiter waiter) {
    m_waiter = waiter ? std::move(waiter) : JobWaiter(&pumpUntilJobDone);
}

void CWorkThread::SetPersonPredictor(PersonPredictor predictor) {
    m_predictor = predictor ? std::move(predictor) : PersonPredictor(&predictPhotoPersons);
}

int CWorkThread::AnalyzeImage(const std::u16string& path, ImageFile::IMAGE_FILE_DATA& record,
                              CImageDataInfo& destination, PHOTO_ANALYSIS& analysis,
                              CImageDataInfo* display) {
    if (const std::unique_ptr<AheadJob> ahead = std::move(m_ahead)) {
        WaitForAnalysis(ahead->request);
        if (ahead->request.path == path || ahead->request.result == kAnalyzeCancelled) {
            record = std::move(ahead->record);
            destination = ahead->working;
            analysis = std::move(ahead->analysis);
            if (display)
                *display = ahead->display;
            return ahead->request.result;
        }
    }
    ANALYZE_REQUEST request;
    request.path = path;
    request.record = &record;
    request.destination = &destination;
    request.display = display;
    request.analysis = &analysis;
    request.progress = std::make_shared<__XProgressObj>(4);
    if (!PostThreadMessage(WMT_ANALYZE_IMAGE, 0, reinterpret_cast<LPARAM>(&request)))
        return -1;
    WaitForAnalysis(request);
    return request.result;
}

void CWorkThread::WaitForAnalysis(ANALYZE_REQUEST& request) {
    ANALYZE_REQUEST* const outer = std::exchange(m_waitedFor, &request);
    m_waiter(request.progress, kAnalyzeGraceMs);
    m_waitedFor = outer;
    if (request.progress->done.load())
        return;
    // The waiter gave up: the main window went, and its progress window with it. The open is given up
    // too, and the job, which writes into the request, is cancelled and waited for.
    request.cancelled = true;
    WaitUntilDone(*request.progress);
    request.result = kAnalyzeCancelled;
}

void CWorkThread::CancelJobs() {
    if (m_waitedFor)
        m_waitedFor->cancelled = true;
    if (m_ahead)
        m_ahead->request.cancelled = true;
}

void CWorkThread::EndJobs() {
    CancelJobs();
    if (m_waitedFor)
        WaitUntilDone(*m_waitedFor->progress);
    if (m_ahead)
        WaitUntilDone(*m_ahead->request.progress);
}

void CWorkThread::AnalyzeAhead(const std::u16string& path) {
    if (const std::unique_ptr<AheadJob> earlier = std::move(m_ahead))
        WaitForAnalysis(earlier->request); // it writes into its job until done
    auto job = std::make_unique<AheadJob>();
    ANALYZE_REQUEST& request = job->request;
    request.path = path;
    request.record = &job->record;
    request.destination = &job->working;
    request.display = &job->display;
    request.analysis = &job->analysis;
    request.progress = std::make_shared<__XProgressObj>(4);
    if (PostThreadMessage(WMT_ANALYZE_IMAGE, 0, reinterpret_cast<LPARAM>(&request)))
        m_ahead = std::move(job);
}

bool CWorkThread::ApplyFilter(const SAVE_OPTIONS_EX& options) {
    if (!m_owner)
        return false;
    RENDER_REQUEST request;
    request.width = options.width;
    request.height = options.height;
    request.progress =
        std::make_shared<__XProgressObj>(static_cast<uint64_t>(std::max(1, m_owner->StartRenderProgress())));
    if (!PostThreadMessage(WMT_APPLY_FILTER, 0, reinterpret_cast<LPARAM>(&request)))
        return false;
    m_waiter(request.progress, kRenderGraceMs);
    WaitUntilDone(*request.progress);
    return request.result != 0;
}

void CWorkThread::OnAnalyze(WPARAM, LPARAM lParam) {
    auto* request = reinterpret_cast<ANALYZE_REQUEST*>(lParam);
    if (!request)
        return;
    __XProgressObj& progress = *request->progress;
    uint64_t stage = 2;
    progress.SetPosition(stage);
    XImage loaded;
    // A cancelled job ends before its next step (the editor ends, or its window went under the open).
    const auto endIfCancelled = [request] {
        if (request->cancelled.load())
            throw kAnalyzeCancelled;
    };
    try {
        endIfCancelled();
        // The open waits for the photo alone: a JPEG decodes in bands on all cores.
        const ImageFile::Codec::ScopedJpegBands bands;
        const int32_t code = ImageFile::LoadImageFile(*request->record, loaded, XString(request->path), 1);
        if (code != 0)
            throw static_cast<int>(code);
        logStartStep("photo decoded");
        endIfCancelled();

        progress.SetPosition(stage = 3);
        CImageDataInfo& destination = *request->destination;
        const XColorSpace& space =
            request->record->colorSpace.isEmpty() ? XColorSpace::builtIn(0) : request->record->colorSpace;
        if (!destination.allocate({loaded.width(), loaded.height()}, XPixelFormats::BGR16, false))
            throw kOutOfMemoryCode;
        if (!convertImage(loaded, space, destination.image(), XColorSpace::workingSpace()))
            throw -1;
        logStartStep("working space");
        endIfCancelled();

        // The persons are found on the photo as loaded, in its own colour space; the masks on the copy.
        // Meanwhile the window's copy is made: the prediction mostly waits for the service.
        progress.SetPosition(stage = 4);
        std::future<bool> displayCopy;
        if (CImageDataInfo* display = request->display)
            displayCopy = std::async(std::launch::async | std::launch::deferred, [display, &destination] {
                return display->copyFrom(destination).hasImage();
            });
        PHOTO_ANALYSIS& analysis = *request->analysis;
        try {
            m_predictor(analysis.prediction, loaded, space);
            logStartStep("prediction");
            endIfCancelled();
            buildPhotoMasks(analysis, destination.image(), true, true);
        } catch (...) {
            if (displayCopy.valid())
                displayCopy.wait(); // it reads the working copy
            throw;
        }
        if (displayCopy.valid() && !displayCopy.get())
            request->display->reset(); // the window's copy is made on the UI thread then
        logStartStep("analysis");

        request->result = 0;
        progress.SetPosition(5);
    } catch (int code) {
        request->result = code;
        progress.SetPosition(stage + 1);
    } catch (...) {
        request->result = -1;
        progress.SetPosition(stage + 1);
    }
    if (request->result != 0 && request->display)
        request->display->reset();
    loaded = XImage();
    // The requester reads the request only after this.
    progress.SetDone();
}

void CWorkThread::OnApplyFilter(WPARAM, LPARAM lParam) {
    auto* request = reinterpret_cast<RENDER_REQUEST*>(lParam);
    if (!request)
        return;
    bool done = false;
    try {
        done = m_owner && m_owner->ApplyFilter(request->width, request->height, *request->progress);
    } catch (...) {
        done = false;
    }
    request->result = done ? 1 : 0;
    request->progress->SetDone();
}
