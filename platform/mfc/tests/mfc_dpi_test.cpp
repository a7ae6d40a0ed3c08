// Modal dialogs, the message box, popup menus and tooltips lay out at the DPI of the monitor they
// open on (a 96-DPI and a 144-DPI monitor side by side), and radio buttons draw round marks.
#include <cstring>

#include "platform/mfc/controls_pvt.h"
#include "platform/mfc/tests/mfc_test_support.h"

using namespace mfctest;

namespace {

/// A dialog of the tests' template with a combo box made in code.
class ComboDialog : public CDialog {
public:
    // The template is looked up by number, so registerTestTemplate has to run before DoModal.
    ComboDialog(CWnd* owner) : CDialog(kTestTemplate, owner) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        combo.Create(CBS_DROPDOWNLIST | WS_VISIBLE | WS_TABSTOP, CRect(10, 10, 200, 200), this, 1);
        return 1;
    }
    CComboBox combo;
};

/// A shown owner window in the middle of monitor `i`.
class Owner : public CWnd {
public:
    // The window is 600 x 400 and starts 400 pixels inside the monitor, so a dialog centred over
    // it belongs to that monitor too.
    Owner(const gallery::SimulatedMonitors& monitors, size_t i) {
        const LONG x = monitors.left(i) + 400;
        CreateEx(0, nullptr, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CRect(x, 200, x + 600, 600), nullptr,
                 0);
    }
    ~Owner() override { DestroyWindow(); }
};

int lineHeightAt(UINT dpi) {
    return afx_detail::lineHeight(afx_detail::uiFontForDpi(dpi));
}

} // namespace

TEST(DialogDpi, ModalDialogsAndTheMessageBoxOpenAtTheirOwnersMonitorDpi) {
    const gallery::SimulatedMonitors monitors{96, 144};
    registerTestTemplate();
    struct Case {
        size_t monitor;
        UINT dpi;
        SIZE client; // 160 x 100 dialog units
        int buttonHeight;
    };
    // At 96 DPI, 160 x 100 dialog units become 160 * 7 / 4 = 280 by 100 * 15 / 8 = 187.5, rounded
    // to 188. The 144-DPI client is 1.5 times that, and the button height 23 * 1.5 = 34.5 rounds
    // to 35.
    const Case cases[] = {{0, 96, {280, 188}, 23}, {1, 144, {420, 282}, 35}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        Owner owner(monitors, c.monitor);
        CRect ownerRect;
        owner.GetWindowRect(&ownerRect);

        UINT dpi = 0;
        CRect client, window;
        int itemHeight = 0;
        // Measurements are copied out while the dialog is open, since its window is gone once
        // DoModal returns. The value returned here becomes DoModal's result.
        AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
            dpi = GetDpiForWindow(d.m_hWnd);
            d.GetClientRect(&client);
            d.GetWindowRect(&window);
            // The cast holds only because a ComboDialog is the one dialog opened under this
            // callback; it is replaced before the message box opens.
            itemHeight =
                static_cast<int>(static_cast<ComboDialog&>(d).combo.SendMessage(CB_GETITEMHEIGHT, 0, 0));
            return IDCANCEL;
        });
        ComboDialog dialog(&owner);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(dpi, c.dpi);
        EXPECT_EQ(client.Size(), CSize(c.client.cx, c.client.cy)) << "dialog units at the monitor's DPI";
        EXPECT_EQ(window.CenterPoint(), ownerRect.CenterPoint()) << "centred over its owner";
        EXPECT_EQ(itemHeight, lineHeightAt(c.dpi) + 2)
            << "a control made in code has the UI font of that DPI";

        CRect label, ok;
        // 0xFFFF is the id of the box's text label. Its height shows the font in use, because the
        // message has exactly two lines.
        AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
            ::GetWindowRect(::GetDlgItem(d.m_hWnd, 0xFFFF), &label);
            ::GetWindowRect(::GetDlgItem(d.m_hWnd, IDOK), &ok);
            return IDOK;
        });
        CAfxMessageBox box(u"Saved.\nOpen the folder?", u"Title", MB_OKCANCEL, &owner);
        EXPECT_EQ(box.DoModal(), IDOK);
        // The callback refers to locals of this loop round, so it must be removed before they go
        // out of scope.
        AfxSetDialogAutoAnswer({});
        EXPECT_EQ(ok.Height(), c.buttonHeight);
        EXPECT_EQ(label.Height(), 2 * lineHeightAt(c.dpi)) << "two lines in the UI font of that DPI";
        EXPECT_GE(label.left, monitors.left(c.monitor));
    }
    // If both fonts had the same height, the height comparisons above could not tell the monitors
    // apart.
    EXPECT_GT(lineHeightAt(144), lineHeightAt(96));
}

TEST(DialogDpi, PopupMenusAndTooltipsFollowTheirMonitor) {
    const gallery::SimulatedMonitors monitors{96, 144};
    for (size_t i : {size_t(0), size_t(1)}) {
        const UINT dpi = i == 0 ? 96 : 144;
        SCOPED_TRACE(dpi);
        Owner owner(monitors, i);
        CMenu menu;
        menu.CreatePopupMenu();
        menu.AppendMenu(MF_STRING, 1, u"&Open");
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING, 2, u"&Quit");
        LoopAction inLoop;
        CRect popup;
        // Queued beforehand because TrackPopupMenu does not return until the menu closes. The
        // action measures the open popup, then posts Escape to end the loop, which is why the
        // command returned is 0.
        inLoop.post([&] {
            ::GetClientRect(gallery::findOwnTopLevel(u"LmMenuPopup"), &popup);
            ::PostMessage(owner.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
        });
        CRect r;
        owner.GetWindowRect(&r);
        EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, r.left + 20, r.top + 20, &owner), 0);
        const int item = lineHeightAt(dpi) + afx_detail::scaleForDpi(8, dpi);
        // Two text items and one separator, plus 4 pixels that do not scale. With a line height of
        // h at 96 DPI this is 4 + 2 * (h + 8) + 9 = 2h + 29.
        EXPECT_EQ(popup.Height(), 4 + 2 * item + afx_detail::scaleForDpi(9, dpi));

        CToolTipCtrl tip;
        ASSERT_TRUE(tip.Create(&owner));
        const RECT tool{0, 0, 100, 100};
        ASSERT_TRUE(tip.AddTool(&owner, u"Tip", &tool, 1));
        TOOLINFO ti;
        ti.hwnd = owner.m_hWnd;
        ti.uId = 1;
        // 1 - i picks the other monitor, so a tip sized for the place where it appears would fail
        // the height check below.
        tip.SendMessage(TTM_TRACKPOSITION, 0, MAKELPARAM(static_cast<WORD>(monitors.left(1 - i) + 10), 10));
        tip.SendMessage(TTM_TRACKACTIVATE, 1, reinterpret_cast<LPARAM>(&ti));
        CRect tipRect;
        tip.GetWindowRect(&tipRect);
        // One line with scaled padding of 4 above and below, plus 2 unscaled pixels: h + 10 at 96
        // DPI.
        EXPECT_EQ(tipRect.Height(), lineHeightAt(dpi) + 2 * afx_detail::scaleForDpi(4, dpi) + 2)
            << "the owner's DPI, wherever the tip shows";
        tip.DestroyWindow();
    }
}

TEST(DialogDpi, RadioButtonsAreRound) {
    Recorder parent;
    CButton radio;
    ASSERT_TRUE(radio.Create(u"", BS_AUTORADIOBUTTON | WS_VISIBLE, CRect(0, 0, 40, 40), &parent, 1));
    radio.SetCheck(BST_CHECKED);
    const int h = afx_detail::lineHeight();
    // The mark is taken as a square of one line height at the left edge, centred vertically in the
    // 40-pixel button; the three probes below depend on that.
    const int top = (40 - h) / 2;
    const gallery::Snapshot shot = gallery::snapshot(parent.m_hWnd);
    ASSERT_FALSE(shot.pixels.empty());
    // Rows are stride bytes apart, with 4 bytes per pixel. memcpy avoids an unaligned read, and
    // the mask drops the alpha byte.
    auto pixel = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, shot.pixels.data() + static_cast<size_t>(shot.stride) * y + 4 * x, 4);
        return v & 0xFFFFFF;
    };
    const uint32_t face = GetSysColor(COLOR_BTNFACE);
    // GetSysColor puts red in the low byte, while a BGRA pixel read as a little-endian integer has
    // blue there, so the two are swapped: 0x112233 becomes 0x332211.
    const uint32_t faceBgra = ((face & 0xFF) << 16) | (face & 0xFF00) | ((face >> 16) & 0xFF);
    // A square mark would colour this corner, so it has to stay background while the next two
    // probes must not.
    EXPECT_EQ(pixel(0, top), faceBgra) << "the corner of the mark's square is outside the circle";
    EXPECT_NE(pixel(h / 2, top + h / 2), faceBgra) << "the dot in its middle";
    EXPECT_NE(pixel(0, top + h / 2), faceBgra) << "the circle's edge";
}
