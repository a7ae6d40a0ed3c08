// The refine-mask mode on a real image window with the pair brush: entering and leaving with and
// without apply, the stroke backups behind undo and redo, reset, clear and soften, the painted-area and
// combined mask displays, the cache of the applied masks; the reduced render through the masks the
// preparation callback keeps, and the view drawn from masks of its own scale; strokes painted through the
// window with the refine panel as the brush's notify window; the mask display command.
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

#include "app/document/RefineMode.h"
#include "app/document/tests/document_test_support.h"
#include "controls/window/BaseWnd.h"
#include "display/tools/BrushTool.h"
#include "display/tools/MouseTracker.h"
#include "editor/panels/RefineSkinMaskPanel.h"
#include "windowsystem/mfc/gallery/Gallery.h"
#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/WinApi.h"

namespace {

/// Handles the thread's messages until `done` holds or five seconds passed; whether it holds.
bool pumpUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    PumpMessagesUntil([&] { return done() || std::chrono::steady_clock::now() >= until; });
    return done();
}
using PECTRL::IMGWND_TOOL::CPairBrushTool;

/// The host of the refine tests: the document's images in a real image window with the brush.
class WindowHost : public doctest::RecordingHost {
public:
    void ShowImages(CImageDataInfo* display, CImageDataInfo* source) override {
        RecordingHost::ShowImages(display, source);
        if (wnd)
            wnd->SetImage(display, source, nullptr, nullptr);
    }
    void ClearImages() override {
        RecordingHost::ClearImages();
        if (wnd)
            wnd->ClearImage(0);
    }
    void SetRefineView(bool on, PECTRL::ImageWndRenderCallback callback) override {
        views.push_back(on);
        wnd->SetRenderCallback(callback);
        if (on)
            wnd->AddTool(brush);
        else
            wnd->RemoveTool(brush, 0);
    }
    double DisplayScale() override { return wnd && wnd->HasImage() ? wnd->GetScale() : 1.0; }
    PECTRL::CImageWnd* wnd = nullptr;
    CPairBrushTool* brush = nullptr;
    std::vector<bool> views;
};

/// A region of the image size with a filled square.
CSelectedRegion paintedSquare(int64_t width, int64_t height, int32_t x, int32_t y, int32_t side) {
    CSelectedRegion region;
    EXPECT_TRUE(region.Create(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), 0));
    CSelectedRegion square;
    EXPECT_TRUE(square.Create(x, y, side, side, 65535));
    square.CopyRect(region, x, y, x, y, side, side);
    return region;
}

/// The 16-bit mask value of a region at an image point (0 outside it).
uint16_t regionAt(const CSelectedRegion* region, int64_t x, int64_t y) {
    if (!region)
        return 0;
    const __XRectI r = region->rect();
    if (x < r.x || y < r.y || x >= r.x + r.width || y >= r.y + r.height)
        return 0;
    uint16_t v;
    std::memcpy(&v, region->mask().image().pixels() + region->mask().stride() * (y - r.y) + (x - r.x) * 2, 2);
    return v;
}

/// The three 16-bit samples of a pixel.
std::array<uint16_t, 3> pixelAt(const CImageDataInfo& image, int64_t x, int64_t y) {
    std::array<uint16_t, 3> p;
    std::memcpy(p.data(), image.image().pixels() + image.stride() * y + x * 6, 6);
    return p;
}

class RefineFixture : public doctest::DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        document = std::make_unique<CLumidermaDocument>(&windows, &thread);
        document->SetRefinePoolFolder((folder / "frdpool").string());
        CLumidermaDocument::SetCurrent(document.get());
        // No persons: the skin mask comes from the colour box alone.
        thread.SetPersonPredictor([](Sibyls::PREDICTED_PERSONS_DATA& data, const XImageInfo&,
                                     const XColorSpace&) { data.clear(); });
        ASSERT_TRUE(hostWnd.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, 600, 600), u"host", nullptr, 0));
        wnd = std::make_unique<PECTRL::CImageWnd>();
        ASSERT_TRUE(wnd->Create(CRect(0, 0, 600, 600), &hostWnd, 1001));
        windows.wnd = wnd.get();
        windows.brush = &brush;
        document->Refining().SetBrushTool(&brush);
        PumpWaitingMessages();
    }
    void TearDown() override {
        document->Close();
        wnd->RemoveAllTools();
        wnd.reset();
        hostWnd.DestroyWindow();
        PumpWaitingMessages();
        DocumentFixture::TearDown();
    }
    void open() {
        photoPath = photo("astronaut.png");
        ASSERT_TRUE(document->Open(photoPath));
        wnd->SetZoom(PECTRL::ZOOM_ONE);
        PumpWaitingMessages();
    }
    /// Opens the photo and applies an add mask painted with an 80-pixel square at (40, 300).
    void openWithAppliedSquare() {
        open();
        CRefineMode& refine = document->Refining();
        refine.Enter();
        refine.StrokeBegins();
        const CSelectedRegion square = paintedSquare(512, 512, 40, 300, 80);
        brush.ReplaceCanvasImage(&square, 1);
        refine.Leave(true);
    }

    gallery::SimulatedMonitors monitors{96};
    WindowHost windows;
    PECTRL::CBaseWnd hostWnd;
    std::unique_ptr<PECTRL::CImageWnd> wnd;
    CRefineBrushTool brush{2};
    std::u16string photoPath;
};

/// The refine fixture with the refine panel as the brush's notify window, in a window of its own.
class RefinePanelFixture : public RefineFixture {
protected:
    void SetUp() override {
        RefineFixture::SetUp();
        ASSERT_TRUE(
            panelHost.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(640, 0, 960, 400), u"panels", nullptr, 0));
        panel = std::make_unique<CRefineSkinMaskPanel>(&document->Refining(), &brush);
        ASSERT_TRUE(panel->Create(0, 0, 300, 0, &panelHost));
    }
    void TearDown() override {
        panel.reset();
        panelHost.DestroyWindow();
        RefineFixture::TearDown();
    }
    /// The screen point of an image point of the main image window.
    POINT screenOf(double x, double y) {
        float cx = 0, cy = 0;
        wnd->ImageToClient(static_cast<float>(x), static_cast<float>(y), &cx, &cy);
        POINT p{static_cast<LONG>(std::lround(cx)), static_cast<LONG>(std::lround(cy))};
        wnd->ClientToScreen(&p);
        return p;
    }
    /// Paints a horizontal stroke over the image as a user drags the mouse.
    void stroke(int y, int fromX, int toX) {
        const POINT start = screenOf(fromX, y);
        FeedMouseMove(start);
        PumpWaitingMessages();
        FeedMouseButton(MouseButton::left, true, start);
        ASSERT_TRUE(pumpUntil([&] { return brush.IsPainting() != 0; }));
        // The stroke follows the pointer once the tracker listens.
        ASSERT_TRUE(pumpUntil([] { return GS_INPUT::MouseTracker::Instance().IsHooked(); }));
        POINT last = start;
        for (int x = fromX + 1; x <= toX; ++x) {
            last = screenOf(x, y);
            FeedMouseMove(last);
        }
        PumpWaitingMessages();
        FeedMouseButton(MouseButton::left, false, last);
        ASSERT_TRUE(pumpUntil([&] { return brush.IsPainting() == 0; }));
        PumpWaitingMessages();
    }

    PECTRL::CBaseWnd panelHost;
    std::unique_ptr<CRefineSkinMaskPanel> panel;
};

} // namespace

TEST_F(RefineFixture, PaintEraseUndoResetClearAndApply) {
    open();
    CRefineMode& refine = document->Refining();
    EXPECT_FALSE(refine.IsBrushHistoryAvailable()) << "outside the mode";
    refine.Enter();
    ASSERT_TRUE(refine.IsOn());
    EXPECT_EQ(refine.Target(), 1);
    ASSERT_EQ(windows.views.size(), 1u);
    EXPECT_EQ(wnd->GetRenderCallback(), &CRefineMode::RenderCallback);
    EXPECT_TRUE(refine.SkinRegion().mask().isUsable());
    const CSelectedRegion* add = brush.GetCanvasMask(0, 0);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->rect().width, 512);
    EXPECT_EQ(brush.Engine().CurrentCanvas(), 0) << "the add canvas is painted first";
    refine.Enter(); // again: nothing
    EXPECT_EQ(windows.views.size(), 1u);

    // A stroke on the add mask; undo twice restores it (the backup is swapped, not popped).
    refine.StrokeBegins();
    EXPECT_TRUE(refine.IsBrushHistoryAvailable());
    const CSelectedRegion square = paintedSquare(512, 512, 40, 300, 60);
    brush.ReplaceCanvasImage(&square, 1);
    EXPECT_EQ(regionAt(brush.GetCanvasMask(0, 0), 50, 310), 65535);
    EXPECT_TRUE(refine.SwapWithBackup());
    EXPECT_EQ(regionAt(brush.GetCanvasMask(0, 0), 50, 310), 0) << "undone";
    EXPECT_TRUE(refine.SwapWithBackup());
    EXPECT_EQ(regionAt(brush.GetCanvasMask(0, 0), 50, 310), 65535) << "redone";

    // The mask display: the painted add square shows the photo, the non-skin background the colour.
    document->maskColor = SKINMASKCOLOR_GREEN;
    const CImageDataInfo& working = document->WorkingImage();
    CImageDataInfo shown(512, 512, 3, 2);
    ASSERT_TRUE(refine.Render(shown, working, 1.0, 0, 0, false));
    EXPECT_EQ(pixelAt(shown, 50, 310), pixelAt(working, 50, 310)) << "the added area is skin";
    uint16_t green[4];
    skinMaskColorPixel(SKINMASKCOLOR_GREEN, green);
    const std::array<uint16_t, 3> greenPixel{green[0], green[1], green[2]};
    // A pixel the skin mask leaves out, away from the painting.
    int64_t offX = -1, offY = -1;
    for (int64_t y = 0; y < 280 && offX < 0; ++y)
        for (int64_t x = 0; x < 512 && offX < 0; ++x)
            if (regionAt(&refine.SkinRegion(), x, y) == 0) {
                offX = x;
                offY = y;
            }
    ASSERT_GE(offX, 0);
    EXPECT_EQ(pixelAt(shown, offX, offY), greenPixel) << "no skin there";
    refine.SetShowPaintedArea(true);
    ASSERT_TRUE(refine.Render(shown, working, 1.0, 0, 0, false));
    EXPECT_EQ(pixelAt(shown, 50, 310), pixelAt(working, 50, 310));
    EXPECT_EQ(pixelAt(shown, 256, 200), greenPixel) << "only the painted area shows";
    refine.SetShowPaintedArea(false);

    // The erase mask: a stroke, Clear (undoable), then Reset (the stored mask back, no undo).
    refine.SetTarget(0);
    EXPECT_EQ(brush.Engine().CurrentCanvas(), 1);
    EXPECT_FALSE(refine.IsBrushHistoryAvailable()) << "the erase canvas has no backup yet";
    refine.StrokeBegins();
    const CSelectedRegion erased = paintedSquare(512, 512, 200, 100, 30);
    brush.ReplaceCanvasImage(&erased, 1);
    refine.ClearCanvas();
    EXPECT_EQ(regionAt(brush.GetCanvasMask(0, 1), 210, 110), 0);
    EXPECT_EQ(regionAt(&refine.Backup(1), 210, 110), 65535);
    refine.ResetCanvas();
    EXPECT_FALSE(refine.IsBrushHistoryAvailable());
    EXPECT_EQ(regionAt(brush.GetCanvasMask(0, 1), 210, 110), 0);

    // Apply: the add mask is taken trimmed to its painting, the erase mask (reset) is not.
    const CSelectedRegion eraseBefore = document->Refine().erase;
    refine.Leave(true);
    EXPECT_FALSE(refine.IsOn());
    EXPECT_EQ(refine.Target(), 1);
    EXPECT_EQ(wnd->GetRenderCallback(), &CLumidermaDocument::MainRenderCallback);
    EXPECT_EQ(document->RefineChangeCount(), 1);
    const __XRectI taken = document->Refine().add.rect();
    EXPECT_EQ(taken.x, 40);
    EXPECT_EQ(taken.y, 300);
    EXPECT_EQ(taken.width, 60);
    EXPECT_EQ(document->Refine().erase.rect().width, eraseBefore.rect().width);

    // Entering and applying without a stroke changes nothing; leaving without apply drops a Clear.
    refine.Enter();
    refine.Leave(true);
    EXPECT_EQ(document->RefineChangeCount(), 1);
    refine.Enter();
    refine.ClearCanvas();
    refine.Leave(false);
    EXPECT_EQ(document->Refine().add.rect().width, 60);

    // Closing writes the cache; the same photo opened again gets its masks back.
    document->Close();
    ASSERT_TRUE(document->Open(photoPath));
    EXPECT_EQ(document->Refine().add.rect().x, 40);
    EXPECT_EQ(document->Refine().add.rect().width, 60);
    EXPECT_EQ(document->RefineChangeCount(), 0);
}

TEST_F(RefineFixture, ErasingOnlyKeepsTheAddMaskAndSoftenBlursByTheImageSize) {
    open();
    CRefineMode& refine = document->Refining();
    refine.Enter();
    refine.SetTarget(0);
    refine.StrokeBegins();
    const CSelectedRegion square = paintedSquare(512, 512, 100, 100, 40);
    brush.ReplaceCanvasImage(&square, 1);
    refine.SoftenCanvas();
    EXPECT_LT(regionAt(brush.GetCanvasMask(0, 1), 100, 120), 65535) << "the edge is soft";
    EXPECT_GT(regionAt(brush.GetCanvasMask(0, 1), 98, 120), 0);
    EXPECT_EQ(regionAt(&refine.Backup(1), 100, 120), 65535) << "soften is undoable";
    refine.Leave(true);
    EXPECT_EQ(document->RefineChangeCount(), 1);
    EXPECT_EQ(document->Refine().add.rect().width, 512) << "the add mask stays as it was";
    EXPECT_LT(document->Refine().erase.rect().width, 60);
    EXPECT_GT(document->Refine().erase.rect().width, 40);

    EXPECT_DOUBLE_EQ(CRefineMode::SoftenRadius(3000), 12.0);
    EXPECT_DOUBLE_EQ(CRefineMode::SoftenRadius(600), 4.0);
}

TEST_F(RefineFixture, ReducedRenderUsesThePreparedMasksLikeTheWholePass) {
    openWithAppliedSquare();
    document->showMask = true;

    const double scale = 0.5;
    CImageDataInfo reduced;
    ASSERT_TRUE(document->WorkingImage().resizeTo(reduced, 256, 256, 5));
    CImageDataInfo whole(256, 256, 3, 2), prepared(256, 256, 3, 2);
    ASSERT_TRUE(document->RenderView(whole, reduced, scale, 0, 0, true));
    document->PrepareScale(scale, 256, 256);
    EXPECT_EQ(document->PreviewScale(), scale);
    EXPECT_EQ(document->PreviewRefine().add.rect().width, 40);
    ASSERT_TRUE(document->RenderView(prepared, reduced, scale, 0, 0, false));
    EXPECT_EQ(pixelAt(whole, 40, 170), pixelAt(prepared, 40, 170));
    EXPECT_EQ(pixelAt(whole, 40, 170), pixelAt(reduced, 40, 170)) << "the added area shows in the mask";
    EXPECT_EQ(pixelAt(whole, 3, 3), pixelAt(prepared, 3, 3));
    document->PrepareScale(1.0, 512, 512); // a scale of 1 or more prepares nothing
    EXPECT_EQ(document->PreviewScale(), scale);
}

TEST_F(RefinePanelFixture, AStrokeThroughTheWindowIsKeptUndoneAndApplied) {
    open();
    CRefineMode& refine = document->Refining();
    refine.Enter();
    ASSERT_TRUE(refine.IsOn());
    EXPECT_EQ(brush.GetNotifyWnd(), panel.get());
    EXPECT_FALSE(refine.IsBrushHistoryAvailable());
    BRUSH_SETTINGS hard;
    CopyBrushSettings(hard, brush.GetSettings());
    hard.size = 10;
    hard.feather = 0;
    brush.SetSettings(hard);
    // A size from the panel reaches the tool, whose cursor follows at once.
    const HCURSOR small = brush.GetCursor();
    ASSERT_NE(small, nullptr);
    panel->m_sliders[0].slider.SetPos(40);
    panel->SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 40),
                       reinterpret_cast<LPARAM>(panel->m_sliders[0].slider.m_hWnd));
    EXPECT_EQ(brush.GetSettings().size, 40);
    EXPECT_NE(brush.GetCursor(), small);
    brush.SetSettings(hard);

    // The stroke's first notice reaches the mode through the panel: the canvas before it is kept.
    stroke(60, 40, 200);
    EXPECT_TRUE(refine.IsBrushHistoryAvailable()) << "undo follows the stroke";
    EXPECT_GT(regionAt(brush.GetCanvasMask(0, 0), 120, 60), 0);
    EXPECT_EQ(regionAt(&refine.Backup(0), 120, 60), 0);
    EXPECT_TRUE(refine.SwapWithBackup());
    EXPECT_EQ(regionAt(brush.GetCanvasMask(0, 0), 120, 60), 0) << "undone";
    EXPECT_TRUE(refine.SwapWithBackup());

    // Apply keeps the painting in the document's add mask, as one history step.
    const CHistory& history = document->Session().History();
    const uint64_t rows = history.GetCount();
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(2001, BN_CLICKED), 0);
    EXPECT_FALSE(refine.IsOn());
    EXPECT_EQ(document->RefineChangeCount(), 1);
    EXPECT_GT(regionAt(&document->Refine().add, 120, 60), 0);
    EXPECT_EQ(regionAt(&document->Refine().add, 120, 120), 0);
    ASSERT_EQ(history.GetCount(), rows + 1);
    EXPECT_EQ(history.GetAt(rows)->operation, OP_REFINE_MASKS);
    // The main view's mask shows the painted area as skin.
    document->showMask = true;
    const CImageDataInfo& working = document->WorkingImage();
    CImageDataInfo shown(512, 512, 3, 2);
    ASSERT_TRUE(document->RenderView(shown, working, 1.0, 0, 0, false));
    EXPECT_EQ(pixelAt(shown, 120, 60), pixelAt(working, 120, 60));
    document->showMask = false;

    // Undo takes the applied masks back, redo brings them again.
    ASSERT_TRUE(document->GoToHistory(-1));
    EXPECT_EQ(regionAt(&document->Refine().add, 120, 60), 0) << "undone";
    ASSERT_TRUE(document->GoToHistory(-2));
    EXPECT_GT(regionAt(&document->Refine().add, 120, 60), 0) << "redone";

    // Escape over the image cancels the mode: a second stroke is dropped.
    const int changes = document->RefineChangeCount();
    refine.Enter();
    stroke(150, 40, 200);
    EXPECT_GT(regionAt(brush.GetCanvasMask(0, 0), 120, 150), 0);
    wnd->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(refine.IsOn());
    EXPECT_EQ(document->RefineChangeCount(), changes);
    EXPECT_EQ(history.GetCount(), rows + 1);
    EXPECT_EQ(regionAt(&document->Refine().add, 120, 150), 0);

    // A snapshot keeps the painted masks with the record: N, undo, a click on the snapshot (the panel
    // reaches the session alone) brings the painting back; undo crosses it like any state.
    ASSERT_TRUE(document->CreateSnapshot());
    ASSERT_TRUE(document->GoToHistory(-1));
    EXPECT_EQ(regionAt(&document->Refine().add, 120, 60), 0) << "undone";
    ASSERT_TRUE(document->Session().ApplySnapshot(0));
    EXPECT_GT(regionAt(&document->Refine().add, 120, 60), 0) << "the snapshot's painting";
    EXPECT_EQ(history.GetAt(history.GetCount() - 1)->operation, OP_SNAPSHOT);
    ASSERT_TRUE(document->GoToHistory(-1));
    EXPECT_EQ(regionAt(&document->Refine().add, 120, 60), 0) << "the state before the snapshot";
    ASSERT_TRUE(document->ApplySnapshot(0));
    EXPECT_GT(regionAt(&document->Refine().add, 120, 60), 0) << "the snapshot's painting";
}

TEST_F(RefineFixture, TheViewIsDrawnFromMasksOfItsOwnScale) {
    openWithAppliedSquare();
    CRefineMode& refine = document->Refining();
    refine.Enter();
    const CImageDataInfo& working = document->WorkingImage();

    // 1:1: the brush just attached, before its canvases are loaded, draws what it draws after.
    CImageDataInfo loaded(512, 512, 3, 2), early(512, 512, 3, 2);
    ASSERT_TRUE(refine.Render(loaded, working, 1.0, 0, 0, false));
    EXPECT_EQ(pixelAt(loaded, 60, 320), pixelAt(working, 60, 320)) << "the added area is skin";
    brush.ResetCanvases();
    ASSERT_TRUE(refine.Render(early, working, 1.0, 0, 0, false));
    for (auto [x, y] : {std::pair{60, 320}, std::pair{3, 3}, std::pair{256, 200}, std::pair{500, 500}})
        EXPECT_EQ(pixelAt(early, x, y), pixelAt(loaded, x, y)) << x << "," << y;
    refine.Leave(false);

    // Zoomed out: the masks prepared for another scale are not used for this one; the view equals the
    // whole pass at the same scale.
    refine.Enter();
    refine.PrepareScale(0.25);
    const double scale = 0.5;
    CImageDataInfo reduced;
    ASSERT_TRUE(working.resizeTo(reduced, 256, 256, 5));
    CImageDataInfo whole(256, 256, 3, 2), live(256, 256, 3, 2), part(100, 60, 3, 2);
    ASSERT_TRUE(refine.Render(whole, reduced, scale, 0, 0, true));
    ASSERT_TRUE(refine.Render(live, reduced, scale, 0, 0, false));
    ASSERT_TRUE(refine.Render(part, reduced, scale, 10, 140, false));
    EXPECT_EQ(pixelAt(whole, 30, 170), pixelAt(reduced, 30, 170)) << "the added area shows";
    for (auto [x, y] : {std::pair{30, 170}, std::pair{3, 3}, std::pair{128, 100}, std::pair{250, 250}})
        EXPECT_EQ(pixelAt(live, x, y), pixelAt(whole, x, y)) << x << "," << y;
    for (auto [x, y] : {std::pair{20, 30}, std::pair{0, 0}, std::pair{99, 59}})
        EXPECT_EQ(pixelAt(part, x, y), pixelAt(whole, x + 10, y + 140)) << x << "," << y;
}

TEST_F(RefineFixture, TheMaskCommandDrawsTheOverlayAtOnce) {
    open();
    const int before = windows.rerenders;
    document->ToggleMaskDisplay();
    EXPECT_TRUE(document->showMask);
    EXPECT_GT(windows.rerenders, before);
    document->ToggleMaskDisplay();
    EXPECT_FALSE(document->showMask);
    EXPECT_GT(windows.rerenders, before + 1);
}

// The view keeps its regions and bands from one render to the next: through every change of the refine
// masks (a stroke applied, undone, redone, a stroke painted and cancelled) a render of the view equals a
// render of the same record and masks made from scratch, bit for bit.
TEST_F(RefinePanelFixture, TheViewsKeptRegionsFollowEveryRefineChange) {
    open();
    {
        std::lock_guard<std::mutex> hold(document->Params().mutex);
        document->Params().skinDetails.smooth_amount = 70;
    }
    const CImageDataInfo& working = document->WorkingImage();
    const auto matchesScratch = [&](const char* when) {
        SCOPED_TRACE(when);
        const LumidermaParam param = [&] {
            std::lock_guard<std::mutex> hold(document->Params().mutex);
            return LumidermaParam(document->Params());
        }();
        CImageDataInfo shown(512, 512, 3, 2), scratch(512, 512, 3, 2);
        ASSERT_TRUE(document->RenderView(shown, working, 1.0, 0, 0, false));
        ASSERT_TRUE(applySkinFilter(SkinRenderContext(), scratch, working, 1.0, 0, 0, param,
                                    document->AutoValues(), false, document->Analysis().bodyMask, nullptr,
                                    document->Refine(), document->Analysis().featureMasks,
                                    document->Analysis().darkCircles, {}, {}));
        for (int64_t y = 0; y < 512; ++y)
            ASSERT_EQ(
                std::memcmp(shown.image().pixelAddress(0, y), scratch.image().pixelAddress(0, y), 512 * 6), 0)
                << "row " << y;
    };
    matchesScratch("opened");
    const uint64_t builds = document->RenderCache().regionBuilds();
    matchesScratch("again, from what the view kept");
    EXPECT_EQ(document->RenderCache().regionBuilds(), builds);

    CRefineMode& refine = document->Refining();
    BRUSH_SETTINGS hard;
    CopyBrushSettings(hard, brush.GetSettings());
    hard.size = 30;
    hard.feather = 0;
    refine.Enter();
    brush.SetSettings(hard);
    stroke(60, 40, 200);
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(2001, BN_CLICKED), 0);
    ASSERT_FALSE(refine.IsOn());
    ASSERT_GT(regionAt(&document->Refine().add, 120, 60), 0);
    matchesScratch("stroke applied");
    ASSERT_TRUE(document->GoToHistory(-1));
    matchesScratch("undone");
    ASSERT_TRUE(document->GoToHistory(-2));
    matchesScratch("redone");
    refine.Enter();
    brush.SetSettings(hard);
    stroke(150, 40, 200);
    wnd->SendMessage(WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_FALSE(refine.IsOn());
    matchesScratch("stroke cancelled");
}
