// The time from a move of the skin-details smoothing slider to the main image window's frame showing the
// re-rendered photo, in the editor's own window tree (off-screen): the real document opens a 24 MP
// portrait (a 6000 x 4000 JPEG made from a test portrait on the first run) with the real models and the
// inference service, the main window shows it in a 1920 x 1080 frame, and the skin-details panel's road
// takes the scroll messages of a slider drag. Each trial is one drag step (the bracket is opened before,
// closed after, untimed): from the step to the first present of the window after the main render
// callback finished the visible part. Measured at fit-to-window (goal: median at most 60 ms) and at
// 100 % centred on the face (at most 100 ms), the slowest at most 120 ms; the first step after the view
// changed, which makes what the later steps keep, is timed apart. Beside it, in the same run, a plain
// decode of the same photo and the same record rendered once at full size through the command line's
// render path (the whole retouch and its render part). Each figure is the median of the trials with the
// fastest and slowest, the process's CPU seconds per trial and the machine's load.
// With a preset, its sections are applied to the record after the open (presets/default.lmpreset: the
// red/yellow and eye-bag steps run before the smoothing too).
//   build/bin/slider_frame_bench [work-folder] [trials] [preset]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/document/LumidermaDocument.h"
#include "app/document/RefineMode.h"
#include "bench/BenchMeasures.h"
#include "bench/BenchMonitor.h"
#include "bench/BenchPortrait.h"
#include "editor/frame/MainWnd.h"
#include "editor/panels/AdjustmentRoad.h"
#include "foundation/data/IPDataTable.h"
#include "foundation/system/XFileUtils.h"
#include "foundation/text/XStringConversion.h"
#include "imagefile/IFConfigs.h"
#include "inference/service/AppServiceClient.h"
#include "inference/service/ServiceId.h"
#include "retouch/preset/Preset.h"
#include "windowsystem/mfc/AfxDefs.h"
#include "windowsystem/window/Presenter.h"
#include "windowsystem/window/WinApi.h"

using namespace PECTRL;

namespace {

namespace fs = std::filesystem;

constexpr int kFrameW = 1920, kFrameH = 1080;

double sliderNowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// What the timed render callback shares with the UI thread: the main image window, the presenter and
/// the frame's window, the number of finished renders of the visible part and the presents counted when
/// the last one finished.
struct RenderWatch {
    std::atomic<CImageWnd*> window{nullptr};
    std::shared_ptr<OffscreenPresenter> presenter;
    HWND frame = nullptr;
    std::atomic<uint64_t> renders{0}, presentsAtRender{0};
    std::atomic<double> lastRenderMs{0};
    uint64_t presents() const { return presenter && frame ? presenter->presentCount(frame) : 0; }
};
RenderWatch g_watch;

/// The document's main render callback, counting the renders of the main window's visible part (not its
/// small preview copies, not other windows).
int timedMainRender(CImageWnd* window, CImageDataInfo* destination, const CImageDataInfo* source,
                    double scale, int x, int y, const CImageDataInfo* fullSource) {
    const double start = sliderNowMs();
    const int result =
        CLumidermaDocument::MainRenderCallback(window, destination, source, scale, x, y, fullSource);
    if (window && window == g_watch.window.load() && !window->IsPreviewRender()) {
        g_watch.lastRenderMs = sliderNowMs() - start;
        g_watch.presentsAtRender = g_watch.presents();
        ++g_watch.renders;
    }
    return result;
}

class BenchPresets final : public CAdjustmentPresetsManager {
public:
    BenchPresets() : CAdjustmentPresetsManager(std::make_unique<CPresets>()) {}
    int CreatePresetFile(const std::u16string&, UniqueID*) override { return 0; }
    bool UpdatePresetFile(CAdjustmentPreset&) override { return false; }
    bool ApplyPreset(const UniqueID&) override { return false; }
    void ResetAdjustments() override {}
};

/// The application's side of the main window and the document's road, as the product answers it for
/// what a slider move touches: the document's session and adjustments, the display area in single view
/// with the timed main render callback, the render thread of the main image window, the right page's
/// controls and the navigator. Dialogs answer "cancel"; messages go to stderr.
class SliderBenchHost final : public IMainWndHost, public IDocumentHost {
public:
    CLumidermaDocument* document = nullptr;
    CMainWnd* frame = nullptr;

    // ---- IAppCommandHost ----
    void OnAppCommand(UINT) override {}
    bool HasImage() const override { return document->HasImage(); }
    bool IsModified() const override { return document->IsModified(); }
    bool IsRefineMode() const override { return false; }
    bool IsBrushHistoryAvailable() const override { return false; }
    int64_t HistoryIndex() const override { return document->Session().History().GetSelection(); }
    uint64_t HistoryCount() const override { return document->Session().History().GetCount(); }
    bool IsStandalone() const override { return false; }
    bool IsHelperPluginAvailable() const override { return false; }

    // ---- IMainWndHost ----
    CEditorSession& Session() override { return document->Session(); }
    ISkinMaskHost* AdjustmentHost() override { return document; }
    IRefineHost* RefineHost() override { return &document->Refining(); }
    INaviPanelHost* NaviHost() override { return &m_navigator; }
    CAdjustmentPresetsManager* PresetsManager() override { return &m_presets; }
    MAIN_WND_SETTINGS& WindowSettings() override { return m_settings; }
    ImageWndRenderCallback ResultRenderCallback() override { return &timedMainRender; }
    ImageWndPrepareCallback MaskPreviewCallback() override { return &CLumidermaDocument::PrepareCallback; }

    // ---- IDocumentHost ----
    int ShowMessage(const std::u16string& text, unsigned) override {
        std::fprintf(stderr, "message: %s\n", utf16ToUTF8(text).c_str());
        return 1;
    }
    void ShowEmptyState(bool empty) override { frame->SetEmptyState(empty ? 1 : 0); }
    void ShowImages(CImageDataInfo* display, CImageDataInfo* source) override {
        CImageDisplayArea& area = frame->DisplayArea();
        area.SetDisplayMode(IDA_SINGLE);
        area.SetImageColorSpace(XColorSpace::workingSpace());
        area.SetRenderCallback(&timedMainRender);
        area.SetImages(display, source);
        frame->NaviPanel().UpdateOverview();
    }
    void ClearImages() override {
        frame->DisplayArea().CancelPreparation(1);
        frame->DisplayArea().ClearImages();
    }
    void CancelPreparation() override { frame->DisplayArea().CancelPreparation(1); }
    void NotifyRightPanel() override { frame->UpdateControls(); }
    void StartRenderThread() override { frame->MainImageWnd()->StartRenderThread(); }
    void StopRenderThread() override { frame->MainImageWnd()->StopRenderThread(); }
    void RequestRender() override { frame->MainImageWnd()->RequestRender(1); }
    double DisplayScale() override {
        CImageWnd* window = frame->MainImageWnd();
        return window->HasImage() ? window->GetScale() : 1.0;
    }
    int64_t DisplayImageShortSide() override {
        CImageWnd* window = frame->MainImageWnd();
        return window->HasImage() ? std::min<int64_t>(window->GetImageWidth(), window->GetImageHeight()) : 0;
    }
    void RefreshNavigator(const SkinMaskParams& mask) override {
        frame->NaviPanel().SetSkinMaskParam(mask);
        frame->NaviPanel().UpdateOverview();
    }
    void OnAppCommand(int) override {}
    void RefreshHistoryPanel() override { frame->HistoryPanel().RelayoutInParent(); }
    void UpdateControls() override {
        frame->UpdateControls();
        frame->RefreshToolbar();
    }
    void Rerender() override { frame->MainImageWnd()->Rerender(); }

private:
    INaviPanelHost m_navigator;
    BenchPresets m_presets;
    MAIN_WND_SETTINGS m_settings;
};

/// Pumps the UI thread's messages until `done`; false after `timeoutMs`.
bool pumpUntil(const std::function<bool()>& done, double timeoutMs) {
    const double start = sliderNowMs();
    while (!done()) {
        if (sliderNowMs() - start > timeoutMs)
            return false;
        PumpWaitingMessages();
        WaitMessageTimeout(1);
    }
    return true;
}

struct SliderFigure {
    double medianMs = 0, bestMs = 0, worstMs = 0, cpuPerTrial = 0, load = 0;
    double renderMs = 0; ///< median time inside the render callback
    double firstMs = 0;  ///< the first step after the view changed, which makes what the next steps keep
    int failed = 0;
};

/// The skin-details slider that writes the smoothing amount.
const SliderBinding* smoothingSlider() {
    for (const SliderBinding& binding : SlidersOfSection(LumidermaParam::kSkinDetails)) {
        LumidermaParam probe;
        binding.write(probe, 77);
        if (probe.skinDetails.smooth_amount == 77)
            return &binding;
    }
    return nullptr;
}

/// `trials` drag steps of the slider through the panel's road, each timed from the step to the first
/// present after the render of the visible part.
SliderFigure measureDrag(CAdjustmentRoad& road, const SliderBinding& slider, int trials) {
    std::vector<double> times, renders;
    SliderFigure figure;
    double cpu = 0;
    // The first step after the view changed (zoom, scroll) makes the regions and bands that the later
    // steps keep: timed apart, from a drag of its own, once the frame before it is shown.
    {
        road.OnHScroll(SB_THUMBTRACK, slider.id, 20);
        const uint64_t rendersBefore = g_watch.renders;
        const double t0 = sliderNowMs();
        road.OnHScroll(SB_THUMBTRACK, slider.id, 25);
        const bool shown = pumpUntil(
            [&] { return g_watch.renders > rendersBefore && g_watch.presents() > g_watch.presentsAtRender; },
            30000);
        figure.firstMs = shown ? sliderNowMs() - t0 : -1;
        road.OnHScroll(SCROLL_END, slider.id, 25);
        pumpUntil([] { return false; }, 50);
    }
    for (int i = 0; i < trials; ++i) {
        const int from = 30 + (i % 2) * 10, to = from + 25;
        road.OnHScroll(SB_THUMBTRACK, slider.id, from); // the drag's first message opens the bracket
        const uint64_t rendersBefore = g_watch.renders;
        const double c0 = benchCpuSeconds(), t0 = sliderNowMs();
        road.OnHScroll(SB_THUMBTRACK, slider.id, to);
        const bool shown = pumpUntil(
            [&] { return g_watch.renders > rendersBefore && g_watch.presents() > g_watch.presentsAtRender; },
            30000);
        const double elapsed = sliderNowMs() - t0;
        cpu += benchCpuSeconds() - c0;
        road.OnHScroll(SCROLL_END, slider.id, to);
        if (shown) {
            times.push_back(elapsed);
            renders.push_back(g_watch.lastRenderMs);
        } else
            ++figure.failed;
        pumpUntil([] { return false; }, 50); // the end of the drag's redraws settle
    }
    if (times.empty())
        return figure;
    std::sort(times.begin(), times.end());
    std::sort(renders.begin(), renders.end());
    figure.renderMs = renders[renders.size() / 2];
    figure.medianMs = times[times.size() / 2];
    figure.bestMs = times.front();
    figure.worstMs = times.back();
    figure.cpuPerTrial = cpu / trials;
    figure.load = benchLoad1();
    return figure;
}

void printSliderFigure(const char* name, const SliderFigure& figure, double goalMs, double worstGoalMs,
                       double decodeMs) {
    const bool met = figure.medianMs <= goalMs && figure.worstMs <= worstGoalMs;
    std::printf(
        "%-38s %7.1f ms (best %6.1f, worst %6.1f; in the render callback %6.1f; cpu %6.3f s/trial, "
        "load %5.2f) goal median <= %3.0f ms, worst <= %3.0f ms %s | ratio to the plain decode %5.3f\n",
        name, figure.medianMs, figure.bestMs, figure.worstMs, figure.renderMs, figure.cpuPerTrial,
        figure.load, goalMs, worstGoalMs, met ? "met" : "MISSED",
        decodeMs > 0 ? figure.medianMs / decodeMs : 0.0);
    std::printf("%-38s %7.1f ms (makes the regions and bands the later steps keep)\n",
                "  first step after the view changed", figure.firstMs);
    if (figure.failed)
        std::printf("warning: %d trials showed no rendered frame within 30 s\n", figure.failed);
}

} // namespace

int main(int argc, char** argv) {
    // The inference service of this run: under the default name one another build started could answer.
    setenv(AppService::kServiceIdVariable, ("lumiderma-slider-bench-" + std::to_string(getpid())).c_str(), 1);
    const std::string packProblem = checkDataPack();
    if (!packProblem.empty()) {
        std::fprintf(stderr, "%s\n", packProblem.c_str());
        return 1;
    }
    const std::string programFolder = getProgramFolder().utf8();
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::path(programFolder) / "../slider-bench";
    const int trials = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    fs::create_directories(work / "temp");
    fs::create_directories(work / "frdpool");
    ImageFile::Init(nullptr, utf8ToUTF16((work / "temp").string()).c_str(), nullptr, true);
    const std::string photo = (work / "portrait_24mp.jpg").string();
    if (!fs::exists(photo) &&
        !makeBenchPortrait(std::string(LUMIDERMA_SOURCE_FOLDER) + "/testdata/astronaut.png", photo, 1000)) {
        std::fprintf(stderr, "cannot make %s\n", photo.c_str());
        return 1;
    }

    useBenchMonitor();

    AppService::Client::shared().connect();
    CWorkThread thread;
    if (!thread.CreateThread()) {
        std::fprintf(stderr, "cannot start the work thread\n");
        return 1;
    }
    SliderBenchHost host;
    auto document = std::make_unique<CLumidermaDocument>(&host, &thread);
    document->SetRefinePoolFolder((work / "frdpool").string());
    CLumidermaDocument::SetCurrent(document.get());
    host.document = document.get();
    auto frame = std::make_unique<CMainWnd>(&host);
    host.frame = frame.get();
    if (!frame->CreateFrame(CRect(0, 0, kFrameW, kFrameH), u"Lumiderma", nullptr)) {
        std::fprintf(stderr, "cannot create the main window\n");
        return 1;
    }
    frame->ShowWindow(SW_SHOW);
    frame->SetEmptyState(1);
    PumpWaitingMessages();
    g_watch.presenter = std::dynamic_pointer_cast<OffscreenPresenter>(GetWindowPresenter());
    g_watch.frame = frame->m_hWnd;

    const double openStart = sliderNowMs();
    if (!document->Open(utf8ToUTF16(photo)) || !document->HasImage()) {
        std::fprintf(stderr, "cannot open %s\n", photo.c_str());
        return 1;
    }
    const double openMs = sliderNowMs() - openStart;
    if (argc > 3) {
        CPreset preset;
        if (!preset.LoadFromFile(utf8ToUTF16(argv[3]), true) || !document->ApplyPreset(preset)) {
            std::fprintf(stderr, "cannot apply the preset %s\n", argv[3]);
            return 1;
        }
        std::printf("preset %s applied\n", argv[3]);
    }
    CImageWnd* window = frame->MainImageWnd();
    g_watch.window = window;
    CSliderSubPanel* details = frame->RightPanel().Page().AdjustmentPanel(1);
    const SliderBinding* slider = smoothingSlider();
    const PHOTO_ANALYSIS& analysis = document->Analysis();
    if (!window || !details || !slider || analysis.prediction.persons.empty()) {
        std::fprintf(stderr, "no image window, skin-details slider or face\n");
        return 1;
    }
    CAdjustmentRoad& road = details->Road();
    const CImageDataInfo& working = document->WorkingImage();
    const SIZE visible = window->GetVisibleSize();
    std::printf("24 MP portrait %lld x %lld (%s), opened and analysed in %.0f ms; main window %d x %d, image "
                "window %ld x %ld; %d trials per figure, median\n",
                static_cast<long long>(working.width()), static_cast<long long>(working.height()),
                photo.c_str(), openMs, kFrameW, kFrameH, static_cast<long>(visible.cx),
                static_cast<long>(visible.cy), trials);

    // Fit to window: the prepared copies at the display scale first, then one render as after the open.
    window->SetZoom(ZOOM_FIT);
    pumpUntil([&] { return window->IsPreparedCurrent() != 0; }, 60000);
    window->Rerender();
    pumpUntil([] { return false; }, 200);
    const double fitScale = window->GetScale(), fitPreviewScale = document->PreviewScale();
    const SliderFigure fit = measureDrag(road, *slider, trials);

    // One to one, centred on the face.
    const Sibyls::PredictResult& face = analysis.prediction.persons[0].detection;
    window->SetZoom(ZOOM_ONE);
    window->CenterOnImagePoint(
        static_cast<int>((face->x + face->width / 2) * static_cast<double>(working.width())),
        static_cast<int>((face->y + face->height / 2) * static_cast<double>(working.height())));
    window->Rerender();
    pumpUntil([] { return false; }, 200);
    const SliderFigure one = measureDrag(road, *slider, trials);

    // A plain decode of the same photo, the figure the steps are measured against.
    double decodeMs = 0, decodeCpu = 0;
    {
        ImageFile::IMAGE_FILE_DATA decodedRecord;
        XImage decoded;
        const double c0 = benchCpuSeconds(), t0 = sliderNowMs();
        if (ImageFile::LoadImageFile(decodedRecord, decoded, XString::fromUTF8(photo), 1) != 0)
            std::printf("warning: the plain decode failed\n");
        decodeMs = sliderNowMs() - t0;
        decodeCpu = benchCpuSeconds() - c0;
    }
    const double decodeLoad = benchLoad1();

    // The command line's render path on the same photo with the same record, at full size.
    ImageFile::IMAGE_FILE_DATA record;
    XImage loaded;
    CImageDataInfo source, output;
    LumidermaParam param = document->Params();
    PHOTO_RETOUCH_OPTIONS options;
    options.outputSpace = XColorSpace::builtIn(0);
    PHOTO_RETOUCH_TIMES spent;
    const double clLoad0 = benchLoad1();
    const double clCpu0 = benchCpuSeconds(), clStart = sliderNowMs();
    const bool retouched = ImageFile::LoadImageFile(record, loaded, XString::fromUTF8(photo), 1) == 0 &&
                           source.setImage(loaded) &&
                           retouchPhoto(output, source, record.colorSpace, param, options, &spent);
    const double clMs = sliderNowMs() - clStart, clCpu = benchCpuSeconds() - clCpu0;
    if (!retouched)
        std::printf("warning: the command line's render path failed\n");
    const double renderMs = spent.render * 1000;

    std::printf("smoothing amount %d -> %d and back per trial, one drag step each\n", 30, 55);
    char fitName[64];
    std::snprintf(fitName, sizeof fitName, "slider -> frame at fit (%.3f)", fitScale);
    std::printf("fit: display scale %.4f, masks prepared at %.4f\n", fitScale, fitPreviewScale);
    printSliderFigure(fitName, fit, 60, 120, decodeMs);
    printSliderFigure("slider -> frame at 100 % on the face", one, 100, 120, decodeMs);
    std::printf("%-38s %7.1f ms (cpu %6.3f s, load %5.2f)\n", "plain decode of the same photo", decodeMs,
                decodeCpu, decodeLoad);
    std::printf("%-38s %7.1f ms (cpu %6.3f s, load %5.2f): convert %.0f, prediction %.0f, analysis %.0f, "
                "render %.0f, output %.0f ms\n",
                "command line retouch, full size", clMs, clCpu, clLoad0, spent.convert * 1000,
                spent.prediction * 1000, spent.analysis * 1000, renderMs, spent.output * 1000);
    std::printf("ratios to the command line's whole retouch: fit %.3f, 100 %% %.3f\n", fit.medianMs / clMs,
                one.medianMs / clMs);
    std::printf("Load (1 min) at the end: %.2f on %ld processors\n", benchLoad1(),
                sysconf(_SC_NPROCESSORS_ONLN));

    frame->DestroyWindow();
    CLumidermaDocument::SetCurrent(nullptr);
    document.reset();
    thread.Stop();
    AppService::Client& client = AppService::Client::shared();
    client.connection();
    client.close();
    ImageFile::Uninit();
    std::fflush(stdout);
    // The service client's detached connection threads may still be winding down.
    std::_Exit(fit.failed || one.failed || !retouched ? 1 : 0);
}
