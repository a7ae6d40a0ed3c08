// The device-drawn window base: whole and partial frames, resizes, a lost device and a target to
// recreate recovered from on the next paint, resources that cannot be made, the GDI pass and the
// disabled veil.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/tests/controls_test_support.h"
#include "controls/window/D2DBaseWnd.h"
#include "foundation/log/XLog.h"

using namespace PECTRL;
using ctrltest::SimulatedMonitors;

namespace {

// Makes device-drawn windows paint on a simulated 96 DPI monitor and reads back the pixels they
// show. TestD2D overrides the base's drawing and resource hooks to count calls, record their
// arguments and fail on demand, and otherwise hands on to the base, whose background is compared
// with slotArgb. A test lets the first paint through, sets up one change or fault, invalidates and
// pumps again; counters are reset after that first paint so that they cover only the later ones.
// Render contexts are released around each test, so a lost device does not carry over.
class TestD2D : public CD2DBaseWnd {
public:
    explicit TestD2D(int mode = 0) : CD2DBaseWnd(mode) {}
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override {
        ++draws;
        // The bad result is planted while the frame is still open; drawing goes on and the failure
        // shows when the frame ends.
        if (failDrawing)
            dc->injectEndDrawResult(draw::hr::outOfMemory);
        lastUpdate = *update;
        lastSize = {cx, cy};
        if (wholeSlot >= 0) {
            // Fills everything, whatever the update rectangle: the clip decides what changes.
            GetBrush()->setColor((*theme)[wholeSlot]);
            dc->fillRectangle({0, 0, static_cast<float>(cx), static_cast<float>(cy)}, *GetBrush());
            return;
        }
        CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    }
    void OnGdiPaint(draw::GdiDc* dc, int cx, int cy, DPI_METRICS* m, const THEME_COLORS* theme) override {
        CD2DBaseWnd::OnGdiPaint(dc, cx, cy, m, theme);
        gdiFont = dc->font().get();
    }
    // Counts failed tries too. A failing one returns before the base has made anything.
    draw::HResult CreateDeviceResources() override {
        ++creations;
        return failCreation ? draw::hr::outOfMemory : CD2DBaseWnd::CreateDeviceResources();
    }
    int creations = 0;
    bool failCreation = false;
    bool failDrawing = false;
    int draws = 0;
    // -1 leaves the drawing to the base; 0 is already a theme slot.
    int wholeSlot = -1;
    RECT lastUpdate{};
    SIZE lastSize{};
    draw::GdiFont* gdiFont = nullptr;
};

// A popup without border or caption, so the client area is exactly cx by cy. The log test searches
// for the window text given here.
BOOL makeD2dTop(CBaseWnd& w, int x, int y, int cx, int cy) {
    return w.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(x, y, x + cx, y + cy), u"d2d", nullptr, 0);
}

uint32_t slotArgb(CBaseWnd& w) {
    return 0xFF000000u | w.GetDpiContext()->Theme()->Argb(static_cast<int>(w.GetBkColorIndex()));
}

/// The log lines written while it lives.
class LogCapture {
public:
    LogCapture() { _previous = setLogSink(&LogCapture::sink); }
    ~LogCapture() { setLogSink(_previous); }
    // The sink is a plain function with no object to write to, so the lines go into one static
    // list. It outlives each LogCapture and keeps old lines until a test clears it.
    static std::vector<std::string>& lines() {
        static std::vector<std::string> captured;
        return captured;
    }

private:
    static void sink(const char* line, size_t length) { lines().emplace_back(line, length); }
    XLogSink _previous;
};

/// Handles at most `limit` waiting messages of the thread; how many were left (0: the queue ran dry).
int pumpAtMost(int limit) {
    MSG msg;
    // A paint that leaves its update region in place is offered WM_PAINT again at every look, so a
    // pump without a limit would never end; here it shows as a result of 1.
    for (int i = 0; i < limit; ++i) {
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            return 0;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE) ? 1 : 0;
}

class OffscreenScope {
public:
    OffscreenScope() : presenter(std::dynamic_pointer_cast<OffscreenPresenter>(GetWindowPresenter())) {}
    std::shared_ptr<OffscreenPresenter> presenter;
};

} // namespace

class D2DWindows : public ::testing::Test {
protected:
    void SetUp() override { ReleaseAllRenderContexts(); }
    void TearDown() override { ReleaseAllRenderContexts(); }
    SimulatedMonitors monitors{96};
};

TEST_F(D2DWindows, AWholeFrameDrawsUnclippedAndAPartialOneOnlyItsRectangle) {
    TestD2D w(1);
    ASSERT_TRUE(makeD2dTop(w, 0, 0, 160, 100));
    OffscreenScope off;
    ASSERT_NE(off.presenter, nullptr);
    PumpWaitingMessages();
    // Taking the area also resets it, so the first paint does not count toward the area checked
    // below.
    off.presenter->takePresentedArea(w.m_hWnd);
    w.draws = 0;
    w.Invalidate(0);
    PumpWaitingMessages();
    EXPECT_EQ(w.draws, 1);
    EXPECT_EQ(CRect(w.lastUpdate), CRect(0, 0, 160, 100));
    EXPECT_EQ(CRect(off.presenter->takePresentedArea(w.m_hWnd)), CRect(0, 0, 160, 100));
    EXPECT_EQ(ctrltest::windowPixel(w.m_hWnd, 80, 50), slotArgb(w));

    const RECT strip{10, 20, 50, 30};
    w.wholeSlot = 22;
    w.InvalidateRect(&strip, 0);
    PumpWaitingMessages();
    EXPECT_EQ(CRect(w.lastUpdate), CRect(strip));
    const uint32_t changed = 0xFF000000u | w.GetDpiContext()->Theme()->Argb(22);
    EXPECT_EQ(ctrltest::windowPixel(w.m_hWnd, 10, 20), changed);
    // Right and bottom edges are exclusive: (49, 29) is the last pixel of the strip, while x = 50
    // and y = 30 are already outside.
    EXPECT_EQ(ctrltest::windowPixel(w.m_hWnd, 49, 29), changed);
    EXPECT_EQ(ctrltest::windowPixel(w.m_hWnd, 50, 29), slotArgb(w))
        << "drawing outside the update rectangle is clipped";
    EXPECT_EQ(ctrltest::windowPixel(w.m_hWnd, 10, 30), slotArgb(w));
}

TEST_F(D2DWindows, AResizedWindowTargetRepaintsEverything) {
    TestD2D w(0);
    ASSERT_TRUE(makeD2dTop(w, 0, 0, 100, 80));
    PumpWaitingMessages();
    w.MoveWindow(0, 0, 140, 90, 0);
    const RECT strip{0, 0, 10, 10};
    ::ValidateRect(w.m_hWnd, nullptr);
    // Only 10 by 10 pixels are invalid now, yet the paint must cover all 140 by 90; the pixel
    // (130, 85) checked below lies beyond the old 100 by 80.
    w.InvalidateRect(&strip, 0);
    PumpWaitingMessages();
    EXPECT_EQ(CRect(w.lastUpdate), CRect(0, 0, 140, 90));
    EXPECT_EQ(ctrltest::windowPixel(w.m_hWnd, 130, 85), slotArgb(w));
}

// The Must-show recovery: a device lost under two windows; each recreates its resources on the
// thread's software device on its next paint and draws again.
TEST_F(D2DWindows, ALostDeviceIsReplacedAndEveryWindowRecovers) {
    TestD2D a, b;
    ASSERT_TRUE(makeD2dTop(a, 0, 0, 120, 80));
    ASSERT_TRUE(makeD2dTop(b, 200, 0, 120, 80));
    PumpWaitingMessages();
    ASSERT_NE(a.GetDeviceContext(), nullptr);
    const draw::Ref<draw::Device> lost = a.GetRenderContext().d2dDevice;
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(b.GetRenderContext().d2dDevice, lost) << "one device per thread";
    // Starting on a hardware device makes the later useWarp of 1 a real change.
    EXPECT_FALSE(lost->adapter().software);

    lost->injectLoss(draw::hr::deviceRemoved);
    a.draws = b.draws = 0;
    a.Invalidate(0);
    b.Invalidate(0);
    PumpWaitingMessages();
    for (TestD2D* w : {&a, &b}) {
        ASSERT_NE(w->GetDeviceContext(), nullptr);
        EXPECT_NE(w->GetRenderContext().d2dDevice, lost);
        EXPECT_EQ(w->GetRenderContext().useWarp, 1) << "the thread goes on with a software device";
        EXPECT_GE(w->draws, 2) << "the failed frame, then one on the new device";
        EXPECT_EQ(ctrltest::windowPixel(w->m_hWnd, 60, 40), slotArgb(*w));
    }
    EXPECT_EQ(a.GetRenderContext().d2dDevice, b.GetRenderContext().d2dDevice);
}

TEST_F(D2DWindows, ATargetToRecreateIsRecreatedOnTheSameDevice) {
    TestD2D w;
    ASSERT_TRUE(makeD2dTop(w, 0, 0, 100, 60));
    PumpWaitingMessages();
    const draw::Ref<draw::Device> device = w.GetRenderContext().d2dDevice;
    w.GetDeviceContext()->injectEndDrawResult(draw::hr::recreateTarget);
    w.draws = 0;
    w.Invalidate(0);
    PumpWaitingMessages();
    // One invalidation gives both frames: the one that ends with recreateTarget, and its repeat on
    // the new target.
    EXPECT_EQ(w.draws, 2);
    ASSERT_NE(w.GetDeviceContext(), nullptr);
    EXPECT_EQ(w.GetRenderContext().d2dDevice, device) << "only the window's resources were dropped";
    EXPECT_EQ(ctrltest::windowPixel(w.m_hWnd, 50, 30), slotArgb(w));
}

TEST_F(D2DWindows, TheGdiPassGetsTheWindowsFontAndADisabledChildIsVeiled) {
    TestD2D top, child;
    ASSERT_TRUE(makeD2dTop(top, 0, 0, 100, 60));
    top.SetBkColorIndex(22);
    child.m_bGdiCompatible = 1;
    child.m_bDisabledVeil = 1;
    ASSERT_TRUE(child.Create(WS_CHILD | WS_VISIBLE, CRect(50, 0, 100, 60), u"c", &top, 1));
    child.SetFontIndex(6);
    child.SetBkColorIndex(18);
    PumpWaitingMessages();
    // Compared by pointer: the GDI pass must have selected the very font object that the 96 DPI
    // metrics hold at index 6.
    EXPECT_EQ(child.gdiFont, GetDpiMetrics(96, 96)->Font(6));
    const uint32_t plain = ctrltest::windowPixel(top.m_hWnd, 75, 30);
    EXPECT_EQ(plain, slotArgb(child));
    child.EnableWindow(0);
    PumpWaitingMessages();
    const uint32_t veiled = ctrltest::windowPixel(top.m_hWnd, 75, 30);
    // Blue, green and red are checked one by one. Each must lie halfway between the child's colour
    // and the parent's background, as 200 over 100 gives 150, with 2 allowed for rounding.
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(drawtest::channel(veiled, shift),
                    (drawtest::channel(plain, shift) + drawtest::channel(slotArgb(top), shift)) / 2, 2);
}

// A frame whose resources cannot be made, or that cannot be drawn: the paint gives up its update
// region instead of coming back at once forever, says so in the log once, and tries again on the
// next invalidation; a drawn frame ends the failure.
TEST_F(D2DWindows, AFrameThatCannotBeMadeOrDrawnIsTriedAgainOnTheNextInvalidationNotInALoop) {
    LogCapture log;
    for (const bool atCreation : {true, false}) {
        SCOPED_TRACE(atCreation ? "resources" : "drawing");
        const std::string expected =
            atCreation ? "cannot make the drawing resources of window \"d2d\"" : "cannot draw window \"d2d\"";
        TestD2D w;
        ASSERT_TRUE(makeD2dTop(w, 0, 0, 100, 60));
        PumpWaitingMessages();
        const auto fail = [&w, atCreation] {
            // Resources left from the last good frame would be used again and the failing creation
            // never reached, so they are dropped first.
            if (atCreation)
                w.DiscardDeviceResources();
            w.failCreation = atCreation;
            w.failDrawing = !atCreation;
        };
        fail();
        w.creations = w.draws = 0;
        // The list is shared by both cases, so lines from the first would otherwise count in the
        // second.
        LogCapture::lines().clear();
        for (int round = 1; round <= 3; ++round) {
            w.Invalidate(0);
            EXPECT_EQ(pumpAtMost(200), 0) << "round " << round << ": the paint came back again and again";
            // One try per invalidation: the counters run on through the rounds, so they read 1, 2
            // and 3.
            EXPECT_EQ(atCreation ? w.creations : w.draws, round);
            RECT update;
            // The update region must be empty although nothing was drawn; a remaining one would
            // bring the paint straight back.
            EXPECT_FALSE(::GetUpdateRect(w.m_hWnd, &update, 0));
        }
        ASSERT_EQ(LogCapture::lines().size(), 1u) << "logged once, not per paint";
        EXPECT_NE(LogCapture::lines()[0].find(expected), std::string::npos) << LogCapture::lines()[0];
        // A drawn frame ends the failure; a later one is logged anew.
        w.failCreation = w.failDrawing = false;
        w.Invalidate(0);
        PumpWaitingMessages();
        EXPECT_EQ(ctrltest::windowPixel(w.m_hWnd, 50, 30), slotArgb(w));
        fail();
        w.Invalidate(0);
        EXPECT_EQ(pumpAtMost(200), 0);
        // The list has not been cleared since the first failure, so 2 means its line plus one for
        // this new failure.
        EXPECT_EQ(LogCapture::lines().size(), 2u);
    }
}
