// Labels, group boxes and split lines: the label's text flags from its static styles, its creation
// style and failure, the linked-hot look, the split lines' placement, and the gallery page against its
// golden pictures at 100 % and 150 %.
#include <gtest/gtest.h>

#include <string>

#include "controls/labels/Label.h"
#include "controls/tests/control_input_support.h"

using namespace PECTRL;
using ctrltest::Recorder;

// Creates labels and split lines under a recording parent and reads back their flags, styles, hot
// state and rectangles; the gallery page is drawn to pixels and compared with stored pictures. The
// tests with windows set up the simulated monitors before the first window, since sizes follow the
// monitor's DPI.
TEST(Labels, TextFlagsFromTheStaticStyles) {
    ctrltest::SimulatedMonitors monitors{96};
    Recorder parent;
    parent.Make(300, 200);
    struct Case {
        DWORD style;
        int multiLine;
        UINT flags;
    };
    // A path or word ellipsis adds DT_SINGLELINE even to a multi-line label, next to DT_WORDBREAK.
    // A single-line label is centred vertically without SS_CENTERIMAGE; a multi-line one needs
    // that style.
    const Case cases[] = {
        {SS_RIGHT | SS_CENTERIMAGE | SS_ENDELLIPSIS, 0,
         DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_END_ELLIPSIS},
        {SS_LEFT, 0, DT_SINGLELINE | DT_VCENTER},
        {SS_CENTER | SS_NOPREFIX, 1, DT_WORDBREAK | DT_CENTER | DT_NOPREFIX},
        {SS_PATHELLIPSIS, 1, DT_WORDBREAK | DT_PATH_ELLIPSIS | DT_SINGLELINE},
        {SS_WORDELLIPSIS | SS_CENTERIMAGE, 1, DT_WORDBREAK | DT_VCENTER | DT_WORD_ELLIPSIS | DT_SINGLELINE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        CLabel label(c.multiLine);
        // The qualified call bypasses the label's own version, so this compares it with the base
        // class's result.
        EXPECT_EQ(label.GetDrawTextFlags(), label.CTextCtrlBase::GetDrawTextFlags())
            << "before the window: the plain flags";
        ASSERT_TRUE(label.Create(u"Smoothing", c.style, CRect(10, 10, 110, 30), &parent, 1));
        EXPECT_EQ(label.GetStaticStyle(), c.style);
        EXPECT_EQ(label.GetDrawTextFlags(), c.flags);
    }
}

TEST(Labels, CreationKeepsTheCallersHighStyleBitsAndForgetsTheStyleOnFailure) {
    ctrltest::SimulatedMonitors monitors{96};
    Recorder parent;
    parent.Make(300, 200);
    CLabel label(0);
    ASSERT_TRUE(
        label.Create(u"Tone", WS_DISABLED | WS_BORDER | SS_RIGHT, CRect(10, 10, 110, 30), &parent, 1));
    // The low 16 bits hold the static styles, so the mask leaves only the general window styles to
    // compare.
    EXPECT_EQ(label.GetStyle() & 0xFFFF0000u, kControlStyle | WS_DISABLED | WS_BORDER);
    EXPECT_FALSE(label.IsWindowEnabled());

    CLabel orphan(0);
    // This window object was never created and has no handle, so it cannot serve as a parent.
    CWnd noWindow;
    EXPECT_FALSE(orphan.Create(u"Tone", SS_RIGHT, CRect(0, 0, 10, 10), &noWindow, 2))
        << "a child without parent";
    EXPECT_EQ(orphan.GetStaticStyle(), 0);
}

TEST(Labels, ALinkedControlLightsTheLabel) {
    ctrltest::SimulatedMonitors monitors{96};
    Recorder parent;
    parent.Make(300, 200);
    CLabel label(0);
    ASSERT_TRUE(label.Create(u"Smoothing", SS_LEFT, CRect(10, 10, 110, 30), &parent, 1));
    // A stand-in for the row's slider: hovering it lights its peers.
    struct Peer : IConnectedCtrl {
        // Does nothing because the slider only sends the hot state here; the label is the one that
        // receives it.
        void SetConnectedHot(BOOL) override {}
    } slider;
    slider.Connect(&label, 0);
    slider.SetPeersHot(1);
    EXPECT_TRUE(label.IsConnectedHot());
    slider.SetPeersHot(0);
    EXPECT_FALSE(label.IsConnectedHot());
}

namespace {

/// A split line that counts its moves and sizes.
struct CountingLine : CSplitLine {
    CountingLine() : CSplitLine(0, 8, 4) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Counts, then passes the message on, so the line behaves as it would without the counter.
        if (message == WM_WINDOWPOSCHANGED)
            ++changes;
        return CSplitLine::WindowProc(message, wParam, lParam);
    }
    int changes = 0;
};

} // namespace

TEST(Labels, SplitLinesPlaceThemselvesInTheirParent) {
    for (UINT dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        ctrltest::SimulatedMonitors monitors{dpi};
        Recorder parent;
        parent.Make(300, 200);
        CountingLine line;
        ASSERT_TRUE(line.Create(40, &parent));
        // The line is 2 pixels thick at 96 DPI, and 2 * 144 / 96 = 3 at 144.
        const int height = dpi == 96 ? 2 : 3;
        CRect r;
        line.GetWindowRect(&r);
        // GetWindowRect gives screen coordinates, while the insets are measured inside the parent.
        parent.ScreenToClient(&r);
        EXPECT_EQ(r, CRect(8, 40, 300 - 4, 40 + height)) << "stretched between the insets at its top";
        const int y = 60;
        // Creating the line may already have been counted, so the count starts afresh here.
        line.changes = 0;
        // Place returns the position just past the line, 62 at 96 DPI and 63 at 144, so whatever
        // follows can be laid out from there.
        EXPECT_EQ(line.Place(&y), 60 + height);
        EXPECT_EQ(line.changes, 1);
        EXPECT_EQ(line.Place(&y), 60 + height);
        EXPECT_EQ(line.changes, 1) << "the same place again does not move the window";

        CSplitVLine vertical(0);
        ASSERT_TRUE(vertical.Create(&parent, 0, 20, 10));
        EXPECT_EQ(vertical.GetLength(), GetWndDpiContext(&parent)->metrics->Size(DPI_SIZE_ROW_HEIGHT));
        EXPECT_EQ(vertical.Place(20, 10), 20 + height);
    }
    CSplitLine none(0, 0, 0);
    EXPECT_EQ(none.Place(nullptr), 0) << "no window, no place";
}

TEST(Labels, TheGalleryPageMatchesItsGoldenPictures) {
    for (const gallery::PageKind& kind : gallery::galleryPages()) {
        if (kind.name != "labels")
            continue;
        for (const int percent : {100, 150}) {
            SCOPED_TRACE(percent);
            const gallery::Snapshot shot = kind.shoot(percent / 100.0);
            // Stops before the comparison reads the pixel data of an empty picture.
            ASSERT_FALSE(shot.pixels.empty());
            EXPECT_TRUE(golden::matches(LUMIDERMA_DRAW_GOLDEN, "gallery_labels_" + std::to_string(percent),
                                        shot.pixels.data(), shot.stride, shot.width, shot.height,
                                        {16, 0.0002}));
        }
        // Leaves after the page is found, so the failure below is reached only when no page has
        // that name.
        return;
    }
    FAIL() << "no label page in the gallery";
}
