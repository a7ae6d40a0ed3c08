// The image window's render thread and preparation: posted requests coalesce (one render serves all
// queued requests and reads the newest parameters), a render is finished when Stop returns, a paint
// never sees a half-copied render, the synchronous fallback without a callback, and the prepared
// copies at the display scale with their small preview (the window idle only once the newest
// preparation asked for is done).
#include <atomic>
#include <mutex>

#include "display/tests/imagewnd_test_support.h"

using namespace PECTRL;
using imgtest::channel0;
using imgtest::ImageWndFixture;
using imgtest::makeImage;
using imgtest::pump;
using imgtest::pumpUntil;

namespace {

/// What the render callback of the tests shares with them.
struct RenderProbe {
    std::atomic<int> calls{0};
    std::atomic<int> parameter{0}; ///< the "slider value" the callback renders
    std::atomic<bool> block{false};
    std::atomic<bool> entered{false};
    std::atomic<int> rowDelayUs{0};
    std::atomic<int> previews{0};
};
RenderProbe* g_probe = nullptr;

/// Fills the region with the current parameter, row by row (slowly when asked).
int probeRender(CImageWnd* w, CImageDataInfo* dst, const CImageDataInfo*, double, int, int,
                const CImageDataInfo*) {
    if (w->IsPreviewRender()) {
        ++g_probe->previews;
        return 0;
    }
    g_probe->entered = true;
    while (g_probe->block)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const uint16_t v = static_cast<uint16_t>(g_probe->parameter.load());
    for (int64_t y = 0; y < dst->height(); ++y) {
        auto* row =
            reinterpret_cast<uint16_t*>(const_cast<uint8_t*>(dst->image().pixels()) + dst->stride() * y);
        for (int64_t i = 0; i < dst->width() * dst->channelCount(); ++i)
            row[i] = v;
        if (g_probe->rowDelayUs)
            std::this_thread::sleep_for(std::chrono::microseconds(g_probe->rowDelayUs.load()));
    }
    ++g_probe->calls;
    return 0;
}

class ImageWndRender : public ImageWndFixture {
protected:
    void SetUp() override {
        ImageWndFixture::SetUp();
        g_probe = &probe;
    }
    void TearDown() override {
        ImageWndFixture::TearDown();
        g_probe = nullptr;
    }
    RenderProbe probe;
};

/// A tool that checks, at every paint, that the visible part of the display image is one value.
class UniformCheck : public IImageWndTool {
public:
    UniformCheck() {
        m_name = "uniform";
        m_eventMask = IWT_EVENT_DRAW;
    }
    void OnDraw(draw::DeviceContext*, int, int, const RECT*, DPI_METRICS*, const THEME_COLORS*) override {
        const CImageDataInfo* image = m_pOwner->GetDisplayImage();
        ++paints;
        const uint16_t first = channel0(*image, 0, 0);
        for (int y = 0; y < image->height(); y += 7)
            for (int x = 0; x < image->width(); x += 5)
                if (channel0(*image, x, y) != first) {
                    ++mixed;
                    return;
                }
    }
    int paints = 0, mixed = 0;
};

} // namespace

TEST_F(ImageWndRender, QueuedRequestsCoalesceAndTheNewestParametersWin) {
    make(200, 150);
    auto display = makeImage(200, 150, 0), source = makeImage(200, 150, 0);
    wnd->SetZoom(ZOOM_ONE);
    wnd->SetRenderCallback(&probeRender);
    ASSERT_TRUE(wnd->SetImage(display.get(), source.get(), nullptr, nullptr));
    wnd->StartRenderThread();
    ASSERT_TRUE(wnd->HasRenderThread());

    // The first render blocks; ten more requests arrive with newer values meanwhile.
    probe.block = true;
    probe.parameter = 1;
    wnd->RequestRender(1);
    ASSERT_TRUE(pumpUntil([&] { return probe.entered.load(); }));
    for (int v = 2; v <= 11; ++v) {
        probe.parameter = v;
        wnd->RequestRender(1);
    }
    probe.block = false;
    wnd->StopRenderThread();
    // Exactly one more render served the ten, and it rendered the newest value.
    EXPECT_EQ(probe.calls.load(), 2);
    EXPECT_EQ(channel0(*display, 100, 75), 11);
    EXPECT_FALSE(wnd->HasRenderThread());
}

TEST_F(ImageWndRender, StopServesThePendingRenderBeforeItReturns) {
    make(160, 120);
    auto display = makeImage(160, 120, 0), source = makeImage(160, 120, 0);
    wnd->SetZoom(ZOOM_ONE);
    wnd->SetRenderCallback(&probeRender);
    ASSERT_TRUE(wnd->SetImage(display.get(), source.get(), nullptr, nullptr));
    probe.parameter = 77;
    wnd->StartRenderThread();
    wnd->RequestRender(1);
    wnd->StopRenderThread();
    EXPECT_EQ(probe.calls.load(), 1);
    EXPECT_EQ(channel0(*display, 0, 0), 77);
    EXPECT_EQ(channel0(*display, 159, 119), 77);
    // Rerender is one whole render, finished on return.
    probe.parameter = 78;
    wnd->Rerender();
    EXPECT_EQ(channel0(*display, 80, 60), 78);
}

TEST_F(ImageWndRender, APaintNeverSeesAHalfCopiedRender) {
    make(240, 180);
    auto display = makeImage(240, 180, 0), source = makeImage(240, 180, 0);
    wnd->SetZoom(ZOOM_ONE);
    wnd->SetRenderCallback(&probeRender);
    ASSERT_TRUE(wnd->SetImage(display.get(), source.get(), nullptr, nullptr));
    UniformCheck check;
    wnd->AddTool(&check);
    probe.rowDelayUs = 20; // a slow render: about 4 ms a region
    wnd->StartRenderThread();
    for (int v = 1; v <= 40; ++v) {
        probe.parameter = v;
        wnd->RequestRender(1);
        // Paint while the render thread writes its buffer and copies it in.
        wnd->InvalidateRect(nullptr, 0);
        wnd->UpdateWindow();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pump();
    }
    wnd->StopRenderThread();
    pump();
    EXPECT_GT(check.paints, 30);
    EXPECT_EQ(check.mixed, 0);
    EXPECT_EQ(channel0(*display, 10, 10), 40);
    wnd->RemoveTool(&check, 0);
}

TEST_F(ImageWndRender, WithoutACallbackTheParentIsAskedAndTheSourceIsShown) {
    make(120, 100);
    auto display = makeImage(120, 100, 5), source = makeImage(120, 100);
    wnd->SetZoom(ZOOM_ONE);
    int asked = 0;
    host->onNotify = [&](const NMHDR* nm) {
        if (nm->code != NC_IMAGE_RENDERED)
            return;
        ++asked;
        const auto* r = reinterpret_cast<const NMIMGWND_RENDER*>(nm);
        EXPECT_EQ(r->window, wnd.get());
        EXPECT_EQ(r->scale, 1.0);
        EXPECT_EQ(r->fullSource, nullptr);
    };
    ASSERT_TRUE(wnd->SetImage(display.get(), source.get(), nullptr, nullptr));
    wnd->Rerender();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(channel0(*display, 37, 21), 37) << "the unprocessed source region";
    EXPECT_FALSE(wnd->HasRenderThread());
}

TEST_F(ImageWndRender, BelowOneToOneCopiesArePreparedAtTheDisplayScale) {
    make(420, 320);
    auto display = makeImage(1600, 1200, 0), source = makeImage(1600, 1200);
    wnd->SetRenderCallback(&probeRender);
    ASSERT_TRUE(wnd->SetImage(display.get(), source.get(), nullptr, nullptr));
    EXPECT_TRUE(wnd->IsPreparedMode());
    EXPECT_GE(probe.previews.load(), 1) << "a preview on the small copies while preparing";
    EXPECT_EQ(wnd->GetSmallDisplay().width(), 512);
    EXPECT_EQ(wnd->GetSmallDisplay().height(), 384);
    ASSERT_TRUE(pumpUntil([&] { return wnd->IsPreparedCurrent() == 1; }));
    EXPECT_EQ(wnd->GetPreparedSource().width(), wnd->GetScaledSize().cx);
    EXPECT_EQ(wnd->GetPreparedDisplay().height(), wnd->GetScaledSize().cy);
    // Zooming out twice quickly: only the second preparation completes, at its size.
    wnd->ZoomStep(0);
    wnd->ZoomStep(0);
    ASSERT_TRUE(pumpUntil([&] { return wnd->IsPreparedCurrent() == 1; }));
    EXPECT_EQ(wnd->GetPreparedDisplay().width(), wnd->GetScaledSize().cx);
    // A live render in prepared mode renders into the prepared display copy.
    probe.parameter = 9;
    wnd->Rerender();
    EXPECT_EQ(channel0(wnd->GetPreparedDisplay(), 1, 1), 9);
}

namespace {

/// A prepare callback that, once armed, holds the preparation thread until the test lets it go.
std::atomic<int> g_prepareHold{0}; // 1 armed, 2 holding, 3 let go
void holdPreparation(HWND, const int64_t*, double) {
    int armed = 1;
    if (!g_prepareHold.compare_exchange_strong(armed, 2))
        return;
    while (g_prepareHold.load() != 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

// A preparation that finishes while a newer one waits: asking whether the copies are current then must
// not read the copies the newer preparation is rebuilding.
TEST_F(ImageWndRender, AskingWhetherTheCopiesAreCurrentWhileANewerPreparationRebuildsThem) {
    make(420, 320);
    auto display = makeImage(1600, 1200, 0), source = makeImage(1600, 1200);
    wnd->SetRenderCallback(&probeRender);
    wnd->SetPrepareCallback(&holdPreparation);
    ASSERT_TRUE(wnd->SetImage(display.get(), source.get(), nullptr, nullptr));
    ASSERT_TRUE(pumpUntil([&] { return wnd->IsPreparedCurrent() == 1; }));
    g_prepareHold = 1;
    wnd->ZoomStep(0);
    // Not pumped meanwhile: a paint would wait for the held preparation.
    for (int i = 0; i < 10000 && g_prepareHold.load() != 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(g_prepareHold.load(), 2);
    wnd->ZoomStep(0); // posted while the first is held after its copies were built
    const SIZE wanted = wnd->GetScaledSize();
    g_prepareHold = 3;
    // Asked again and again while the newer copies are built.
    for (int i = 0; i < 20000 && !wnd->IsPreparedCurrent(); ++i)
        std::this_thread::yield();
    ASSERT_TRUE(pumpUntil([&] { return wnd->IsPreparedCurrent() == 1; }));
    EXPECT_EQ(wnd->GetPreparedDisplay().width(), wanted.cx);
    EXPECT_EQ(wnd->GetPreparedDisplay().height(), wanted.cy);
    g_prepareHold = 0;
}

namespace {

/// A prepare callback that, while armed, holds each preparation after its copies are built until the
/// test lets that one go.
struct PreparationGate {
    std::atomic<bool> armed{false};
    std::atomic<int> entered{0}, released{0};
};
PreparationGate g_gate;
void gatePreparation(HWND, const int64_t*, double) {
    if (!g_gate.armed)
        return;
    const int mine = ++g_gate.entered;
    while (g_gate.armed && g_gate.released.load() < mine)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
bool waitForGate(int entered) {
    for (int i = 0; i < 10000 && g_gate.entered.load() < entered; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return g_gate.entered.load() >= entered;
}

} // namespace

// A preparation that finishes after a newer one of the same size was asked for leaves the window busy:
// the newer one rebuilds the copies (drawing the small copy meanwhile), and whoever waits for the
// window to be idle (a brush stroke, a cancel before the images change, a settled picture) waits for
// it too.
TEST_F(ImageWndRender, APreparationOvertakenByANewerOneOfTheSameSizeLeavesTheWindowBusy) {
    make(420, 320);
    auto display = makeImage(1600, 1200, 0), source = makeImage(1600, 1200);
    wnd->SetRenderCallback(&probeRender);
    wnd->SetPrepareCallback(&gatePreparation);
    ASSERT_TRUE(wnd->SetImage(display.get(), source.get(), nullptr, nullptr));
    ASSERT_TRUE(pumpUntil([&] { return wnd->IsPreparedCurrent() == 1; }));
    struct Disarm {
        ~Disarm() {
            g_gate.armed = false;
            g_gate.entered = g_gate.released = 0;
        }
    } disarm;
    g_gate.armed = true;
    // The same images again: the copies are rebuilt at the same size.
    ASSERT_TRUE(wnd->UpdateImage(display.get(), source.get(), nullptr, 0));
    ASSERT_TRUE(waitForGate(1));
    wnd->UpdateScale(); // asks again while the first is held after building its copies
    g_gate.released = 1;
    ASSERT_TRUE(waitForGate(2));
    EXPECT_NE(wnd->WaitPrepared(0), 0) << "idle while the newer preparation rebuilds the copies";
    EXPECT_FALSE(wnd->IsPreparedCurrent());
    g_gate.released = 2;
    EXPECT_EQ(wnd->WaitPrepared(10000), 0);
    EXPECT_TRUE(wnd->IsPreparedCurrent());
}

TEST_F(ImageWndRender, AOnePixelImageHasPlainCopiesAtScaleOne) {
    make(100, 100);
    auto display = makeImage(1, 1, 3), source = makeImage(1, 1, 4);
    ASSERT_TRUE(wnd->SetImage(display.get(), source.get(), nullptr, nullptr));
    EXPECT_EQ(wnd->GetSmallScale(), 1.0);
    EXPECT_EQ(wnd->GetSmallDisplay().width(), 1);
    EXPECT_EQ(channel0(wnd->GetSmallDisplay(), 0, 0), 4);
}
