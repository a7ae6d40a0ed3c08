#pragma once
// The editor's work thread: the two long jobs of the document road, off the UI thread. Opening a photo
// (thread message 1125) loads it, converts it into the 16-bit working copy and analyses it (persons,
// body and feature masks, dark circles); saving (thread message 1126) renders the full-size result. The
// UI thread posts a request that lives on its own stack and waits for the job's done flag, so at most
// one job runs at a time and the request outlives it.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "appbase/saveoptions/SaveOptionsEx.h"
#include "editor/browser/ImageProcessThread.h"
#include "image/model/CImageDataInfo.h"
#include "imagefile/ImageFileData.h"
#include "pipeline/PhotoRetouch.h"

/// Thread messages of the two jobs (wParam 0, lParam the request).
constexpr UINT WMT_ANALYZE_IMAGE = 1125;
constexpr UINT WMT_APPLY_FILTER = 1126;
/// The analysis job's result when it was cancelled before its end.
constexpr int kAnalyzeCancelled = -2;

/// The analysis job's record: filled by the work thread, read by the requester after the done flag.
struct ANALYZE_REQUEST {
    int result = -1;     ///< 0, the file layer's load code, kAnalyzeCancelled, another code or -1
    std::u16string path; ///< the photo to open
    ImageFile::IMAGE_FILE_DATA* record = nullptr; ///< filled by the load
    CImageDataInfo* destination = nullptr;        ///< the working copy (16-bit B, G, R, working space)
    /// When given, a second copy of the working copy for the window to show (none after a failure): made
    /// beside the prediction, which waits for the service, rather than on the UI thread before the first
    /// frame, which draws at the window's scale and shows none of its pixels.
    CImageDataInfo* display = nullptr;
    PHOTO_ANALYSIS* analysis = nullptr;       ///< persons, masks and dark circles of the copy
    std::shared_ptr<__XProgressObj> progress; ///< 4 steps
    /// Set by the requester: the job stops before its next step (between the load, the conversion, the
    /// prediction and the masks) with kAnalyzeCancelled.
    std::atomic<bool> cancelled{false};
};

/// The render job's record.
struct RENDER_REQUEST {
    int result = 0;                           ///< 1 rendered, 0 failed
    int32_t width = 1, height = 1;            ///< the output size
    std::shared_ptr<__XProgressObj> progress; ///< the render's stages
};

/// What the work thread asks of the application that owns the document.
class IWorkThreadOwner {
public:
    virtual ~IWorkThreadOwner() = default;
    /// The number of progress steps of a full render (the render's stages, at least 1).
    virtual int StartRenderProgress() { return 1; }
    /// Renders the full-size result of the current record at width x height (work thread); progress is
    /// reported into `progress`.
    virtual bool ApplyFilter(int32_t width, int32_t height, __XProgressObj& progress) = 0;
};

/// The work thread.
class CWorkThread : public PECTRL::CImageProcessThread {
public:
    /// Waits on the UI thread for a job: `graceMs` without any window, then with the progress window,
    /// until the done flag; messages keep flowing. The default pumps until done.
    using JobWaiter = std::function<void(const std::shared_ptr<__XProgressObj>&, int graceMs)>;
    /// Predicts the persons of a loaded photo in its own colour space (an integer exception is a result
    /// code); the default asks the inference service, else runs the models in this process.
    using PersonPredictor =
        std::function<void(Sibyls::PREDICTED_PERSONS_DATA&, const XImageInfo&, const XColorSpace&)>;

    /// Grace times before the progress window shows: the analysis and the render.
    static constexpr int kAnalyzeGraceMs = 1000;
    static constexpr int kRenderGraceMs = 500;

    CWorkThread();
    ~CWorkThread() override;

    void SetOwner(IWorkThreadOwner* owner) { m_owner = owner; }
    void SetJobWaiter(JobWaiter waiter);
    void SetPersonPredictor(PersonPredictor predictor);

    /// Opens and analyses a photo (UI thread): the job's result, 0 on success. The record, the working
    /// copy and the analysis are written only by the job; after a failure they hold what it reached.
    /// With `display`, the job also copies the working copy into it for the window (ANALYZE_REQUEST).
    /// Without a running thread the result is -1 and nothing is touched. It returns only once the job
    /// ended: when the waiter gives up before (the main window went, and the progress window with it),
    /// the job is cancelled and the result is kAnalyzeCancelled. CancelJobs, called while it waits (by the
    /// shut-down), cancels its job as well.
    int AnalyzeImage(const std::u16string& path, ImageFile::IMAGE_FILE_DATA& record,
                     CImageDataInfo& destination, PHOTO_ANALYSIS& analysis,
                     CImageDataInfo* display = nullptr);
    /// Starts opening and analysing a photo before it is asked for (UI thread): the editor's start does
    /// it with the photo of its command line while its window is made. The next AnalyzeImage of the same
    /// path takes this job's results, or its failure, instead of starting over; one of another path waits
    /// for it and drops them. A later call drops an earlier job the same way.
    void AnalyzeAhead(const std::u16string& path);
    /// Renders the full-size result at the options' output size (UI thread); false on failure, without an
    /// owner or without a running thread. It returns only once the render ended.
    bool ApplyFilter(const SAVE_OPTIONS_EX& options);
    /// Cancels the analysis started ahead and the one an open waits for (UI thread): each stops before its
    /// next step, and its open answers kAnalyzeCancelled. It returns at once.
    void CancelJobs();
    /// Cancels those jobs and waits until they ended (UI thread). Whoever frees what the jobs use (the
    /// document, the inference service's client, the thread itself) calls it first.
    void EndJobs();

protected:
    void OnAnalyze(WPARAM, LPARAM request);
    void OnApplyFilter(WPARAM, LPARAM request);
    DECLARE_MESSAGE_MAP()

private:
    /// A job started ahead: its request and what it fills, kept here until an open takes them.
    struct AheadJob {
        ImageFile::IMAGE_FILE_DATA record;
        CImageDataInfo working, display;
        PHOTO_ANALYSIS analysis;
        ANALYZE_REQUEST request;
    };

    /// Waits for an analysis job with the waiter, then until it ended; one the waiter gave up on is
    /// cancelled first.
    void WaitForAnalysis(ANALYZE_REQUEST& request);

    IWorkThreadOwner* m_owner = nullptr;
    JobWaiter m_waiter;
    PersonPredictor m_predictor;
    std::unique_ptr<AheadJob> m_ahead;      ///< destroyed after the thread stopped (the destructor stops it)
    ANALYZE_REQUEST* m_waitedFor = nullptr; ///< the job an open waits for now (UI thread)
};
