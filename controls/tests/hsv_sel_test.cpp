// The hue, saturation and value selector: its size and geometry at 100 % and 150 %, the colour
// normalisation of SetHSV, picking known colours on the wheel and the bar by injected presses and
// drags with the reports in order, the pictures recomputed only when their inputs change, and the
// wheel's pixels against the HSV conversion.
#include <gtest/gtest.h>

#include "controls/DpiScale.h"
#include "controls/colour/HSVSelCtrl.h"
#include "controls/tests/report_host.h"

using namespace PECTRL;
using ctrltest::ReportHost;
using ctrltest::SimulatedMonitors;

namespace {

constexpr UINT kSelId = 1000;

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Lets a failed comparison print the colour as numbers instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Converts the selector's stored HSV values, so it checks the picked colour without depending on
// what has been drawn.
Rgb rgbOf(const CHSVSelCtrl& sel) {
    double h, s, v;
    sel.GetHSV(&h, &s, &v);
    uint8_t r, g, b;
    HsvToRgbBytes(h, s, v, &r, &g, &b);
    return {r, g, b};
}

// The image stores blue first, so the bytes are swapped into red, green, blue order; alpha is left
// out.
Rgb imagePixel(const CImageDataInfo& image, int x, int y) {
    const uint8_t* p = image.image().pixelAddress(x, y);
    return {p[2], p[1], p[0]};
}

} // namespace

class HsvSelectors : public ::testing::Test {
protected:
    // The render contexts are released before and after each test, so none carries over into the
    // next. The monitors member is constructed before SetUp and destroyed after TearDown, so both
    // releases run while the simulated monitors exist.
    void SetUp() override { ReleaseAllRenderContexts(); }
    void TearDown() override { ReleaseAllRenderContexts(); }
    SimulatedMonitors monitors{96, 144};
};

TEST_F(HsvSelectors, ItsSizeAndGeometryFollowTheMetrics) {
    for (const UINT dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        ReportHost host;
        // The host's position decides its DPI: x = 0 is on the 96-DPI monitor, x = 1920 on the
        // 144-DPI one.
        const LONG left = dpi == 96 ? 0 : 1920;
        ASSERT_TRUE(
            host.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(left, 0, left + 700, 600), u"host", nullptr, 0));
        ctrltest::pumpTranslated();
        DPI_METRICS* m = host.GetDpiContext()->metrics;
        ASSERT_EQ(m->xDpi, dpi);
        CHSVSelCtrl sel;
        ASSERT_TRUE(sel.Create(10, 10, &host, kSelId, XColorSpace()));
        const int n = ScaleByDpi(258, dpi), c = ScaleByDpi(7, dpi), lw = ScaleByDpi(2, dpi);
        const int d = m->Size(DPI_SIZE_COMBO_HEIGHT), g = m->Size(DPI_SIZE_TEXT_PADDING),
                  a = ScaleByDpi(7, dpi);
        // At 96 DPI this is 7 - 2 = 5, the value CalcCanvasOffset must return. Adding lw again
        // puts the wheel's top at 7, so a margin of c remains above and below it.
        const int o = std::max(0, c - lw);
        CRect r;
        sel.GetClientRect(&r);
        // The arrow strip ends exactly at the right edge: it starts at 4 * lw + n + g + d and is a
        // + 1 wide, and a equals c.
        EXPECT_EQ(r.Width(), c + n + 4 * lw + d + g + 1);
        EXPECT_EQ(r.Height(), n + 2 * c);
        EXPECT_EQ(CRect(sel.WheelRect()), CRect(lw, o + lw, lw + n, o + lw + n));
        EXPECT_EQ(CRect(sel.BarRect()), CRect(3 * lw + n + g, o + lw, 3 * lw + n + g + d, o + lw + n));
        EXPECT_EQ(CRect(sel.ArrowStrip()).left, 3 * lw + n + g + d + lw);
        EXPECT_EQ(CRect(sel.ArrowStrip()).Width(), a + 1);
        if (dpi == 96) {
            EXPECT_EQ(CHSVSelCtrl::CalcCanvasOffset(m), 5);
            EXPECT_EQ(CRect(sel.WheelRect()).TopLeft(), CPoint(2, 7));
            EXPECT_EQ(CRect(sel.BarRect()).TopLeft(), CPoint(272, 7));
            std::printf("  96 DPI: combo height %d, selector %d x %d\n", d, r.Width(), r.Height());
        }
        // A request for 50 by 50 must not change the height, since the layout follows from the DPI
        // alone.
        sel.MoveWindow(10, 10, 50, 50, 1);
        sel.GetClientRect(&r);
        EXPECT_EQ(r.Height(), n + 2 * c) << "the selector keeps its own size";
    }
}

// A hue outside the range becomes 0 and is not wrapped: -20 does not turn into 340, nor 400 into
// 40. Saturation and value are clamped to 0 to 1. The selector has no window here, so SetHSV must
// work before Create.
TEST_F(HsvSelectors, SetHsvNormalisesTheColour) {
    CHSVSelCtrl sel;
    struct Case {
        double h, s, v, wantH, wantS, wantV;
    };
    const Case cases[] = {
        {360, 0.5, 1, 0, 0.5, 1},
        {-20, 2, -1, 0, 1, 0},
        {400, -0.5, 2, 0, 0, 1},
        {210, 0.67, 0.6, 210, 0.67, 0.6},
    };
    for (const Case& c : cases) {
        sel.SetHSV(c.h, c.s, c.v);
        double h, s, v;
        sel.GetHSV(&h, &s, &v);
        EXPECT_EQ(h, c.wantH);
        EXPECT_EQ(s, c.wantS);
        EXPECT_EQ(v, c.wantV);
    }
}

// Channels are rounded to the nearest byte, so half of 255 gives 128. For hue 210 the largest
// channel is 0.6 × 255 = 153, the smallest 153 × (1 - 0.6666) = 51, and the middle one lies
// halfway at 102.
TEST_F(HsvSelectors, TheConversionMatchesKnownColours) {
    const struct {
        double h, s, v;
        Rgb rgb;
    } cases[] = {
        {0, 1, 1, {255, 0, 0}},       {120, 1, 1, {0, 255, 0}},       {240, 1, 1, {0, 0, 255}},
        {60, 1, 1, {255, 255, 0}},    {90, 1, 1, {128, 255, 0}},      {210, 0.6666, 0.6, {51, 102, 153}},
        {0, 0, 0.5, {128, 128, 128}}, {300, 0.5, 1, {255, 128, 255}},
    };
    for (const auto& c : cases) {
        uint8_t r, g, b;
        HsvToRgbBytes(c.h, c.s, c.v, &r, &g, &b);
        EXPECT_EQ((Rgb{r, g, b}), c.rgb) << c.h << " " << c.s << " " << c.v;
    }
}

// The injected-input table at 150 %, where the wheel's side (387) is odd and its centre a whole
// pixel: each press or drag, the colour it picks and the reports.
TEST_F(HsvSelectors, PressesAndDragsPickKnownColoursOnWheelAndBar) {
    ReportHost host;
    ASSERT_TRUE(
        host.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(1920, 0, 1920 + 700, 600), u"host", nullptr, 0));
    ctrltest::pumpTranslated();
    CHSVSelCtrl sel;
    ASSERT_TRUE(sel.Create(10, 10, &host, kSelId, XColorSpace()));
    sel.SetHSV(0, 0, 1);
    ctrltest::pumpTranslated();
    // Drops whatever was reported during creation and setup, so that the first step counts only
    // its own reports.
    host.take();
    const CRect wheel(sel.WheelRect()), bar(sel.BarRect());
    ASSERT_EQ(wheel.Width(), 387);
    // Screen position is the host's origin, plus the selector's offset of 10, plus the wheel's
    // place inside it. Pixel 193 of 387 has its middle at 193.5, exactly the wheel's radius, so
    // the centre falls on a whole pixel.
    const int cx = 1920 + 10 + wheel.left + 193, cy = 10 + wheel.top + 193; // the wheel's centre on screen
    const int barX = 1920 + 10 + bar.left + bar.Width() / 2, barTop = 10 + bar.top;
    const std::string picked = "NOTIFY(1000,129)";
    // Just under 1, so the weakest channel at the rim is 255 × (1 - 193 / 193.5) = 0.66, which
    // rounds to 1. That is why the rim colours below contain a 1 instead of a 0.
    const double kEdge = 193 / 193.5; // the outermost pixel of the wheel
    using ctrltest::moveTo;
    using ctrltest::press;
    using ctrltest::release;
    struct Step {
        const char* what;
        std::function<void()> act;
        int reports;
        Rgb colour;
        double hue, saturation, value;
    };
    // All steps act on one selector, and each starts from the colour the previous one left, so
    // their order matters. Hue runs clockwise from red at the top: right is 90, bottom 180, left
    // 270.
    const std::vector<Step> steps = {
        {"the centre is white",
         [&] {
             // The centre has no direction; the hue expected there is 90, the same as for the
             // right-hand side.
             press(cx, cy);
             release(cx, cy);
         },
         1,
         {255, 255, 255},
         90,
         0,
         1},
        {"the top row is red",
         [&] {
             press(cx, cy - 193);
             release(cx, cy - 193);
         },
         1,
         {255, 1, 1},
         0,
         kEdge,
         1},
        {"right is yellow-green",
         [&] {
             press(cx + 193, cy);
             release(cx + 193, cy);
         },
         1,
         {128, 255, 1},
         90,
         kEdge,
         1},
        {"dragged far below the wheel: cyan, saturation 1",
         [&] {
             // The press and the move report once each, and the release adds nothing. The end
             // point is 450 pixels from the centre, beyond the radius of 193.5, so saturation is
             // held at 1 while the hue still follows the direction.
             press(cx, cy - 10);
             moveTo(cx, cy + 450);
             release(cx, cy + 450);
         },
         2,
         {0, 255, 255},
         180,
         1,
         1},
        {"the bar's middle row halves the value",
         [&] {
             // The bar's rows run from 0 to 386, so row 193 gives 1 - 193 / 386 = 0.5. Hue and
             // saturation stay as the wheel left them.
             press(barX, barTop + 193);
             release(barX, barTop + 193);
         },
         1,
         {0, 128, 128},
         180,
         1,
         0.5},
        {"its bottom row is black",
         [&] {
             // Black keeps its hue and saturation, which lets the next step return to cyan by
             // raising the value alone.
             press(barX, barTop + 386);
             release(barX, barTop + 386);
         },
         1,
         {0, 0, 0},
         180,
         1,
         0},
        {"a drag that goes on above the bar keeps value 1",
         [&] {
             // The press already sets value 1, yet the move above the bar reports again: a drag
             // reports even when the colour stays the same.
             press(barX, barTop);
             moveTo(barX, barTop - 40);
             release(barX, barTop - 40);
         },
         2,
         {0, 255, 255},
         180,
         1,
         1},
        {"left on the wheel at that value: violet",
         [&] {
             press(cx - 193, cy);
             release(cx - 193, cy);
         },
         1,
         {128, 1, 255},
         270,
         kEdge,
         1},
        {"outside both: nothing",
         [&] {
             // The selector starts at 10, 10 in the host, so this point hits the host only.
             press(1920 + 5, 5);
             release(1920 + 5, 5);
         },
         0,
         {128, 1, 255},
         270,
         kEdge,
         1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(host.take(), std::vector<std::string>(static_cast<size_t>(step.reports), picked));
        EXPECT_EQ(rgbOf(sel), step.colour);
        double h, s, v;
        sel.GetHSV(&h, &s, &v);
        EXPECT_NEAR(h, step.hue, 1e-9);
        EXPECT_NEAR(s, step.saturation, 1e-9);
        EXPECT_NEAR(v, step.value, 1e-9);
        EXPECT_EQ(sel.DragMode(), 0);
    }
}

TEST_F(HsvSelectors, PicturesAreRecomputedOnlyWhenTheirInputsChange) {
    ReportHost host;
    ASSERT_TRUE(host.Make(400, 320));
    CHSVSelCtrl sel;
    ASSERT_TRUE(sel.Create(0, 0, &host, kSelId, XColorSpace()));
    sel.SetHSV(0, 1, 1);
    // The counters are read after the first SetHSV, so pictures built during creation do not enter
    // the comparison.
    const int wheel = sel.WheelBuilds(), bar = sel.BarBuilds();
    sel.SetHSV(0, 1, 0.5);
    EXPECT_EQ(sel.WheelBuilds(), wheel + 1);
    EXPECT_EQ(sel.BarBuilds(), bar) << "a new value leaves the bar";
    // The wheel is drawn for one value and shows every hue, so only a new value makes it stale.
    // The bar shows the chosen hue at every value, so only the hue change rebuilds it here.
    sel.SetHSV(120, 1, 0.5);
    EXPECT_EQ(sel.WheelBuilds(), wheel + 1) << "a new hue leaves the wheel";
    EXPECT_EQ(sel.BarBuilds(), bar + 1);

    // The wheel at value 0.5: the centre grey, the top red, transparent corners; the bar from the
    // full colour at the top to black.
    const CImageDataInfo& w = sel.WheelImage();
    const int n = static_cast<int>(w.width());
    // (The side is even: the edge pixels lie half a pixel off the axes, a fraction of a degree.)
    const auto near = [](Rgb a, Rgb b) {
        return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    };
    EXPECT_PRED2(near, imagePixel(w, n / 2, 0), (Rgb{128, 0, 0}));
    EXPECT_PRED2(near, imagePixel(w, n - 1, n / 2), (Rgb{64, 128, 0}));
    EXPECT_PRED2(near, imagePixel(w, n / 2, n / 2), (Rgb{128, 128, 128}));
    // The corner lies outside the circle and must have alpha 0.
    EXPECT_EQ(w.image().pixelAddress(0, 0)[3], 0);
    const CImageDataInfo& b = sel.BarImage();
    // The top row shows the hue at full value, although the selected value is 0.5.
    EXPECT_EQ(imagePixel(b, 0, 0), (Rgb{0, 255, 0}));
    EXPECT_EQ(imagePixel(b, 0, n - 1), (Rgb{0, 0, 0}));
    // Drawn through colour management from sRGB to the (sRGB) monitor the wheel keeps its colours.
    ctrltest::pumpTranslated();
    const CRect wr(sel.WheelRect());
    // The selector sits at 0, 0 in the host, so its wheel rectangle can be used directly as host
    // coordinates. The wheel is 258 wide, so its radius is 129; 20 rows down the saturation is
    // about 0.84, which leaves green at 127.5 × 0.16, about 20.
    const uint32_t top = ctrltest::windowPixel(host.m_hWnd, wr.left + n / 2, wr.top + 20);
    EXPECT_NEAR(static_cast<int>((top >> 16) & 0xFF), 128, 3);
    EXPECT_NEAR(static_cast<int>((top >> 8) & 0xFF), 20, 3); // saturation (128.5 - 20) / 129
}
