// DPI metrics and the theme palette: the scaled sizes at the DPI steps, the fonts and text formats,
// one shared record per DPI pair; the default palette, its GDI forms and its conversion to a
// monitor profile.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/dpi/DpiMetrics.h"
#include "controls/dpi/ThemeColors.h"
#include "controls/tests/controls_test_support.h"
#include "controls/window/BaseWnd.h"
#include "image/colour/XColorSpace.h"

using namespace PECTRL;

TEST(DpiMetrics, FixedSizesAtTheDpiSteps) {
    // Sizes 1..15 except the measured ones (4 and 13), at 96, 120, 144 and 192 DPI.
    struct Case {
        uint32_t dpi;
        int sizes[15];
    };
    const Case cases[] = {
        //        1  2   3  4  5  6   7   8    9  10  11  12 13   14  15
        {96, {2, 4, 12, 0, 4, 6, 50, 30, 80, 35, 30, 8, 0, 80, 2}},
        {120, {3, 5, 15, 0, 5, 8, 63, 38, 100, 44, 38, 10, 0, 100, 3}},
        {144, {3, 6, 18, 0, 6, 9, 75, 45, 120, 53, 45, 12, 0, 120, 3}},
        {192, {4, 8, 24, 0, 8, 12, 100, 60, 160, 70, 60, 16, 0, 160, 4}},
    };
    for (const Case& k : cases) {
        const DPI_METRICS* m = GetDpiMetrics(k.dpi, k.dpi);
        ASSERT_TRUE(m->built);
        EXPECT_EQ(m->xDpi, k.dpi);
        for (int n = 1; n <= 15; ++n) {
            if (n == DPI_SIZE_ROW_HEIGHT || n == DPI_SIZE_COMBO_HEIGHT)
                continue;
            EXPECT_EQ(m->Size(n), k.sizes[n - 1]) << "size " << n << " at " << k.dpi;
        }
    }
}

TEST(DpiMetrics, MeasuredHeightsGrowWithTheDpi) {
    int lastRow = 0, lastItem = 0, lastCombo = 0;
    for (uint32_t dpi : {96u, 120u, 144u, 192u}) {
        const DPI_METRICS* m = GetDpiMetrics(dpi, dpi);
        const int row = m->Size(DPI_SIZE_ROW_HEIGHT), item = m->Size(DPI_SIZE_ITEM_HEIGHT);
        EXPECT_GE(row, static_cast<int>(std::lround(16.0 * dpi / 96))) << dpi;
        EXPECT_GT(row, lastRow);
        EXPECT_GT(item, lastItem);
        EXPECT_GT(m->Size(DPI_SIZE_COMBO_HEIGHT), std::max(lastCombo, item));
        EXPECT_EQ(m->Size(DPI_SIZE_ITEM_ROW), item + m->Size(DPI_SIZE_GAP));
        lastRow = row;
        lastItem = item;
        lastCombo = m->Size(DPI_SIZE_COMBO_HEIGHT);
    }
}

TEST(DpiMetrics, FontsAndTextFormatsFollowTheVerticalDpi) {
    // Text-format sizes are points × y DPI / 72; GDI heights round(−points × y DPI / 72).
    const float formatPoints[kDpiFontCount] = {14, 13, 12, 10, 8, 9, 9, 13, 8};
    const int gdiPoints[kDpiFontCount] = {14, 13, 12, 9, 8, 9, 9, 13, 8};
    for (uint32_t dpi : {96u, 144u}) {
        const DPI_METRICS* m = GetDpiMetrics(dpi, dpi);
        for (int i = 0; i < kDpiFontCount; ++i) {
            ASSERT_NE(m->TextFormat(i), nullptr);
            ASSERT_NE(m->Font(i), nullptr);
            EXPECT_FLOAT_EQ(m->TextFormat(i)->size(), formatPoints[i] * dpi / 72.0f) << i;
            EXPECT_EQ(m->Font(i)->logFont().height,
                      std::lround(-gdiPoints[i] * static_cast<double>(dpi) / 72.0))
                << i;
            EXPECT_EQ(m->TextFormat(i)->weight(), i == 6 ? draw::FontWeight::bold : draw::FontWeight::normal);
        }
    }
    EXPECT_EQ(GetDpiMetrics(96, 96)->Font(9), nullptr);
    EXPECT_EQ(GetDpiMetrics(96, 96)->TextFormat(-1), nullptr);
}

TEST(DpiMetrics, OneSharedRecordPerPairAndTheLabelWidthOfItsTime) {
    EXPECT_EQ(GetDpiMetrics(144, 144), GetDpiMetrics(144, 144));
    EXPECT_NE(GetDpiMetrics(144, 96), GetDpiMetrics(96, 144));
    // A pair built after the application changed the label width takes the new value, sign kept.
    const int saved = g_nLabelWidth;
    g_nLabelWidth = -40;
    const DPI_METRICS* late = GetDpiMetrics(144, 97);
    g_nLabelWidth = saved;
    EXPECT_EQ(late->Size(DPI_SIZE_LABEL_WIDTH), -60);
    EXPECT_EQ(GetDpiMetrics(144, 144)->Size(DPI_SIZE_LABEL_WIDTH), 120) << "built earlier: unchanged";
}

// A dialog's controls after ApplyDpiFonts at 96, 144 and 192 DPI: font 5 everywhere but the group box
// (font 6), also in a nested child window; combo boxes take the item height, and a drop-down list then
// stands exactly as high as the combo-height metric says.
TEST(DpiMetrics, ApplyDpiFontsAndTheComboHeightOfARealComboBox) {
    for (UINT dpi : {96u, 144u, 192u}) {
        SCOPED_TRACE(dpi);
        ctrltest::SimulatedMonitors monitors{dpi};
        CBaseWnd host;
        ASSERT_TRUE(host.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, 400, 300), u"host", nullptr, 0));
        const DPI_METRICS* m = host.GetDpiContext()->metrics;
        ASSERT_EQ(m->yDpi, dpi);
        CComboBox combo, nestedCombo;
        CButton group;
        CStatic label;
        CBaseWnd pane;
        ASSERT_TRUE(
            combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 150, 200), &host, 1));
        ASSERT_TRUE(
            group.Create(u"Group", WS_CHILD | WS_VISIBLE | BS_GROUPBOX, CRect(10, 40, 150, 90), &host, 2));
        ASSERT_TRUE(label.Create(u"Label", WS_CHILD | WS_VISIBLE, CRect(10, 100, 150, 120), &host, 3));
        ASSERT_TRUE(pane.Create(WS_CHILD | WS_VISIBLE, CRect(200, 10, 390, 200), u"pane", &host, 4));
        ASSERT_TRUE(
            nestedCombo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 150, 200), &pane, 5));
        ApplyDpiFonts(&host, 0);
        PumpWaitingMessages();
        const auto fontOf = [](CWnd& w) { return reinterpret_cast<HFONT>(w.SendMessage(WM_GETFONT)); };
        EXPECT_EQ(fontOf(label), ToHFont(m->Font(5)));
        EXPECT_EQ(fontOf(group), ToHFont(m->Font(6))) << "group boxes take the bold font";
        for (CComboBox* c : {&combo, &nestedCombo}) {
            EXPECT_EQ(fontOf(*c), ToHFont(m->Font(5)));
            EXPECT_EQ(c->GetItemHeight(0), m->Size(DPI_SIZE_ITEM_HEIGHT)) << "the list's rows";
            CRect r;
            c->GetWindowRect(&r);
            EXPECT_EQ(r.Height(), m->Size(DPI_SIZE_COMBO_HEIGHT)) << "the closed combo box";
        }
        // A combo box given as the window itself is one only as a child.
        CComboBox alone;
        ASSERT_TRUE(
            alone.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 130, 150, 250), &host, 6));
        const int itemHeight = alone.GetItemHeight(0);
        ApplyDpiFonts(&alone, 0);
        EXPECT_EQ(alone.GetItemHeight(0), itemHeight);
        ApplyDpiFonts(&alone, 1);
        EXPECT_EQ(alone.GetItemHeight(0), m->Size(DPI_SIZE_ITEM_HEIGHT));
        host.DestroyWindow();
    }
}

TEST(ThemeColors, DefaultPaletteAndItsGdiForms) {
    const THEME_COLORS& d = GetDefaultThemeColors();
    ASSERT_EQ(d.palette.size(), 305u);
    EXPECT_EQ(d.baseColorCount, 49);
    struct Case {
        int slot;
        uint32_t argb;
    };
    const Case cases[] = {
        {0, 0xFF000000},  {3, 0xFFFF0000},  {8, 0xFF0080FF},   {11, 0xFFFFFFFF}, {18, 0xFF141414},
        {22, 0xFF7F7F7F}, {29, 0x14FFFFFF}, {37, 0x80000000},  {41, 0xFFA0A0A0}, {45, 0xFFFFFF00},
        {48, 0xFFC8C8C8}, {49, 0xFF000000}, {304, 0xFF000000},
    };
    for (const Case& k : cases)
        EXPECT_EQ(d.Argb(k.slot), k.argb) << "slot " << k.slot;
    // COLORREF of 18, 19, 20, 21, 22, 24; ARGB of 27..37; COLORREF of 38, 39; ARGB of 40; COLORREF of 41..47.
    const uint32_t gdi[26] = {0x141414,   0x282828,   0x3C3C3C,   0x3C3C3C,   0x7F7F7F,   0xB4B4B4,
                              0xFF323232, 0xFF141414, 0x14FFFFFF, 0x0AFFFFFF, 0x32000000, 0x64000000,
                              0x14000000, 0x14FFFFFF, 0x24FFFFFF, 0x24000000, 0x80000000, 0x464646,
                              0x3C3C3C,   0xFFCDCDCD, 0xA0A0A0,   0xFFFFFF,   0x282828,   0x00FFFF,
                              0xE6E6E6,   0x141414};
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(d.gdiColors[static_cast<size_t>(i)], gdi[i]) << i;
}

TEST(ThemeColors, ConversionToAMonitorProfileTouchesOnlyTheDefinedSlots) {
    THEME_COLORS srgb;
    srgb.ApplyColorSpace(XColorSpace::builtIn(0));
    EXPECT_TRUE(srgb.converter.isEmpty());
    EXPECT_EQ(srgb.palette, GetDefaultThemeColors().palette);
    EXPECT_FLOAT_EQ(srgb[22].r, 127 / 255.0f);

    THEME_COLORS wide; // a wide-gamut monitor: Wide Gamut RGB
    wide.ApplyColorSpace(XColorSpace::builtIn(6));
    EXPECT_FALSE(wide.converter.isEmpty());
    int changed = 0;
    for (int slot = 0; slot < 49; ++slot)
        if (!(wide[slot] == GetDefaultThemeColors()[slot]))
            ++changed;
    EXPECT_GT(changed, 20);
    for (int slot = 49; slot < 305; ++slot)
        ASSERT_TRUE(wide[slot] == (draw::ColorF{0, 0, 0, 1})) << slot;
    for (int slot = 0; slot < 305; ++slot) {
        EXPECT_GE(wide[slot].g, 0.0f);
        EXPECT_LE(wide[slot].g, 1.0f);
    }
    EXPECT_FLOAT_EQ(wide[29].a, 20 / 255.0f) << "alpha is not converted";
    // Pure red lies inside the wide gamut: it loses saturation there.
    EXPECT_LT(wide[3].r, 1.0f);
    // A copy keeps its own slots.
    THEME_COLORS copy = wide;
    EXPECT_EQ(copy.colors, copy.palette.data());
    EXPECT_TRUE(copy[3] == wide[3]);
}
