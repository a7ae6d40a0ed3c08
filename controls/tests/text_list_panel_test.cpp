// The text list panel: its height follows the rows, the columns share the width by the column
// mode, rows are hit top-down or bottom-up, clicks reach the item calls, and the drawing puts the
// selection band, the hover band and the separators where the rows are.
#include <gtest/gtest.h>

#include "controls/panels/TextListPanel.h"
#include "controls/tests/controls_test_support.h"
#include "controls/tests/panels_test_support.h"

using namespace PECTRL;
using namespace paneltest;
using ctrltest::SimulatedMonitors;

namespace {

class Row : public ISingleSelectListItem {
public:
    Row(std::u16string t, std::u16string d) : text(std::move(t)), detail(std::move(d)) {}
    void GetText(std::u16string& out) const override { out = text; }
    void GetDetailText(std::u16string& out) const override { out = detail; }
    std::u16string text, detail;
};

class Rows : public ISingleSelectList {
public:
    uint64_t GetCount() const override { return rows.size(); }
    // The interface is const but hands out a mutable item, hence the cast. An index past the end
    // gives null. The pointer leads into the vector, so adding rows may invalidate it.
    ISingleSelectListItem* GetAt(uint64_t i) const override {
        return i < rows.size() ? const_cast<Row*>(&rows[static_cast<size_t>(i)]) : nullptr;
    }
    std::vector<Row> rows;
};

// The overrides replace the item calls and note them in one vector, so a test checks their order
// as well as their indices.
class RecordingList : public CTextListPanel {
public:
    using CTextListPanel::CTextListPanel;
    void OnItemClick(int64_t i) override { calls.push_back("click " + std::to_string(i)); }
    void OnItemDblClick(int64_t i) override { calls.push_back("double " + std::to_string(i)); }
    void OnItemContextMenu(int64_t i, int, int) override { calls.push_back("menu " + std::to_string(i)); }
    std::vector<std::string> calls;
};

struct ListFixture {
    ListFixture(BOOL bottomUp, int rows, int columnMode = 0, int width = 218)
        : panel(&list, bottomUp, columnMode) {
        // The row number is a single character made from '0' + i, which limits a fixture to ten
        // rows. Odd rows have an empty detail text.
        for (int i = 0; i < rows; ++i)
            list.rows.emplace_back(u"Step " + std::u16string(1, static_cast<char16_t>(u'0' + i)),
                                   i % 2 ? u""
                                         : u"12:0" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
        EXPECT_TRUE(top.make(100, 100, 300, 300));
        // Created one pixel high, as the panel sets its own height from the rows. The list must be
        // filled before this.
        EXPECT_TRUE(panel.Create(0, 0, width, 1, &top));
        panel.ShowWindow(SW_SHOW);
        PumpWaitingMessages();
    }
    // The distance from one row to the next: the row height plus 3 pixels between rows.
    int pitch() const { return GetDpiMetrics(96, 96)->Size(DPI_SIZE_ROW_HEIGHT) + 3; }

    // The order of these members matters: the simulated monitor must exist before the windows, and
    // the list must be constructed before the panel that points to it and destroyed after it.
    SimulatedMonitors monitors{96};
    TopWindow top;
    Rows list;
    RecordingList panel;
};

} // namespace

TEST(TextListPanel, HeightAndColumnsFollowTheListAndTheMode) {
    const int h = GetDpiMetrics(96, 96)->Size(DPI_SIZE_ROW_HEIGHT);
    struct Case {
        int rows, mode, height, first, second;
    };
    // With rows the height is 3 + n * (h + 3), but an empty list gets 6 and not 3. At the
    // fixture's width of 218 the columns share 200 pixels: three quarters in mode 0, four fifths
    // in mode 1 and two thirds in mode 2, where 133.3 becomes 133 and the second column takes the
    // remaining 67.
    const Case cases[] = {
        {0, 0, 6, 150, 50},
        {1, 1, 3 + (h + 3), 160, 40},
        {3, 2, 3 + 3 * (h + 3), 133, 67},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        ListFixture f(0, c.rows, c.mode);
        EXPECT_EQ(placeOf(f.panel).Height(), c.height);
        EXPECT_EQ(f.panel.GetFirstColumnWidth(), c.first);
        EXPECT_EQ(f.panel.GetSecondColumnWidth(), c.second);
    }
    SimulatedMonitors at144{144};
    Rows empty;
    // This panel has no window; the height comes from the metrics passed in, and the 6 pixels of
    // an empty list become 9 at 144 DPI.
    CTextListPanel panel(&empty, 0, 0);
    EXPECT_EQ(panel.GetHeightFor(GetDpiMetrics(144, 144)), 9);
}

// Hovering and clicking rows: top-down the first row is at the top, bottom-up at the bottom; an
// empty list never calls the item functions.
TEST(TextListPanel, RowsAreHitInTheirOrder) {
    for (BOOL bottomUp : {0, 1}) {
        SCOPED_TRACE(bottomUp);
        ListFixture f(bottomUp, 3);
        const int pitch = f.pitch();
        click(f.panel, {20, pitch / 2});
        // The third row from the top, which is index 2 top-down and index 0 bottom-up. The middle
        // row is 1 either way.
        moveTo(f.panel, {20, 2 * pitch + pitch / 2});
        EXPECT_EQ(f.panel.GetHoverIndex(), bottomUp ? 0 : 2);
        f.panel.SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM(20, 2 * pitch + pitch / 2));
        // Just above the second row's band, which starts at pitch + 3. The point still counts as
        // that row, so the gap above a row belongs to its hit area.
        const CPoint at = toScreen(f.panel, {20, pitch + 2});
        FeedMouseMove(at);
        FeedMouseButton(MouseButton::right, true, at);
        FeedMouseButton(MouseButton::right, false, at);
        PumpWaitingMessages();
        EXPECT_EQ(f.panel.calls, bottomUp ? (std::vector<std::string>{"click 2", "double 0", "menu 1"})
                                          : (std::vector<std::string>{"click 0", "double 2", "menu 1"}));
        // Outside the panel but inside its parent, so the panel has to notice that the pointer
        // left and drop the hover.
        moveTo(f.top, {290, 290});
        EXPECT_EQ(f.panel.GetHoverIndex(), -1);
    }
    ListFixture none(0, 0);
    // The empty panel is 6 pixels high, so this click does land on it.
    click(none.panel, {10, 2});
    EXPECT_TRUE(none.panel.calls.empty());
}

// The drawing: the selected row's band in slot 24, the hovered row's in a light veil, separators
// above every row but the topmost.
TEST(TextListPanel, DrawsTheSelectionAndHoverBands) {
    ListFixture f(1, 3);
    f.list.SetSelection(0);
    const int pitch = f.pitch(), h = pitch - 3;
    const int cy = placeOf(f.panel).Height();
    moveTo(f.panel, {100, pitch / 2}); // the top row: index 2 bottom-up
    ASSERT_EQ(f.panel.GetHoverIndex(), 2);
    PumpWaitingMessages();
    const THEME_COLORS* theme = f.panel.GetDpiContext()->Theme();
    // The alpha byte is forced to opaque so that theme colours compare with window pixels.
    const uint32_t band = 0xFF000000u | theme->Argb(24),
                   background = 0xFF000000u | theme->Argb(static_cast<int>(f.panel.GetBkColorIndex()));
    // The same as 3 + 2 * pitch, the third band from the top. With h = 20, pitch is 23 and cy is 3
    // + 3 * 23 = 72, so the band starts at 72 - 20 - 6 + 3 = 49 = 3 + 46.
    const int row0Top = cy - h - 6 + 3;
    // The panel sits at (0, 0) of the top window, so its coordinates serve for the window's pixels
    // as well.
    EXPECT_EQ(ctrltest::windowPixel(f.top.m_hWnd, 2, row0Top + 1), band) << "selected row 0 at the bottom";
    // The veil's exact colour is left open: it only has to differ from the plain background and
    // from the selection band.
    const uint32_t hovered = ctrltest::windowPixel(f.top.m_hWnd, 2, 3 + 1);
    EXPECT_NE(hovered, background) << "the hovered top row is veiled";
    EXPECT_NE(hovered, band);
    EXPECT_EQ(ctrltest::windowPixel(f.top.m_hWnd, 2, 1), background) << "no separator above the top row";
    EXPECT_EQ(ctrltest::windowPixel(f.top.m_hWnd, 2, pitch + 3 + h / 2), background) << "row 1, not hovered";
}
