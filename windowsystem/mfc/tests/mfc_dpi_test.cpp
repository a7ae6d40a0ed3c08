// Modal dialogs, the message box, popup menus and tooltips lay out at the DPI of the monitor they
// open on (a 96-DPI and a 144-DPI monitor side by side), and radio buttons draw round marks.
#include <cstring>

#include "windowsystem/mfc/controls_pvt.h"
#include "windowsystem/mfc/tests/mfc_test_support.h"

using namespace mfctest;

namespace {

/// A dialog of the tests' template with a combo box made in code.
class ComboDialog : public CDialog {
public:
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
    const Case cases[] = {{0, 96, {280, 188}, 23}, {1, 144, {420, 282}, 35}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        Owner owner(monitors, c.monitor);
        CRect ownerRect;
        owner.GetWindowRect(&ownerRect);

        UINT dpi = 0;
        CRect client, window;
        int itemHeight = 0;
        AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
            dpi = GetDpiForWindow(d.m_hWnd);
            d.GetClientRect(&client);
            d.GetWindowRect(&window);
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
        AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
            ::GetWindowRect(::GetDlgItem(d.m_hWnd, 0xFFFF), &label);
            ::GetWindowRect(::GetDlgItem(d.m_hWnd, IDOK), &ok);
            return IDOK;
        });
        CAfxMessageBox box(u"Saved.\nOpen the folder?", u"Title", MB_OKCANCEL, &owner);
        EXPECT_EQ(box.DoModal(), IDOK);
        AfxSetDialogAutoAnswer({});
        EXPECT_EQ(ok.Height(), c.buttonHeight);
        EXPECT_EQ(label.Height(), 2 * lineHeightAt(c.dpi)) << "two lines in the UI font of that DPI";
        EXPECT_GE(label.left, monitors.left(c.monitor));
    }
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
        inLoop.post([&] {
            ::GetClientRect(gallery::findOwnTopLevel(u"LmMenuPopup"), &popup);
            ::PostMessage(owner.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
        });
        CRect r;
        owner.GetWindowRect(&r);
        EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, r.left + 20, r.top + 20, &owner), 0);
        const int item = lineHeightAt(dpi) + afx_detail::scaleForDpi(8, dpi);
        EXPECT_EQ(popup.Height(), 4 + 2 * item + afx_detail::scaleForDpi(9, dpi));

        CToolTipCtrl tip;
        ASSERT_TRUE(tip.Create(&owner));
        const RECT tool{0, 0, 100, 100};
        ASSERT_TRUE(tip.AddTool(&owner, u"Tip", &tool, 1));
        TOOLINFO ti;
        ti.hwnd = owner.m_hWnd;
        ti.uId = 1;
        tip.SendMessage(TTM_TRACKPOSITION, 0, MAKELPARAM(static_cast<WORD>(monitors.left(1 - i) + 10), 10));
        tip.SendMessage(TTM_TRACKACTIVATE, 1, reinterpret_cast<LPARAM>(&ti));
        CRect tipRect;
        tip.GetWindowRect(&tipRect);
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
    const int top = (40 - h) / 2;
    const gallery::Snapshot shot = gallery::snapshot(parent.m_hWnd);
    ASSERT_FALSE(shot.pixels.empty());
    auto pixel = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, shot.pixels.data() + static_cast<size_t>(shot.stride) * y + 4 * x, 4);
        return v & 0xFFFFFF;
    };
    const uint32_t face = GetSysColor(COLOR_BTNFACE);
    const uint32_t faceBgra = ((face & 0xFF) << 16) | (face & 0xFF00) | ((face >> 16) & 0xFF);
    EXPECT_EQ(pixel(0, top), faceBgra) << "the corner of the mark's square is outside the circle";
    EXPECT_NE(pixel(h / 2, top + h / 2), faceBgra) << "the dot in its middle";
    EXPECT_NE(pixel(0, top + h / 2), faceBgra) << "the circle's edge";
}

namespace {

/// A dialog that sizes itself while initialising, keeping its top-left corner (as the dialogs that lay
/// themselves out do), without placing itself.
class SizingDialog : public CDialog {
public:
    SizingDialog(CWnd* owner, CSize size) : CDialog(kTestTemplate, owner), _size(size) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetWindowPos(nullptr, 0, 0, _size.cx, _size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 1;
    }

private:
    CSize _size;
};

/// A shown top-level window at a rectangle.
class PlacedOwner : public CWnd {
public:
    explicit PlacedOwner(const CRect& r) {
        // Shown, then moved where a user may drag it (partly off the screen): a window is shown on
        // the work area.
        CreateEx(0, nullptr, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, r, nullptr, 0);
        MoveWindow(r);
    }
    ~PlacedOwner() override { DestroyWindow(); }
};

/// A window that answers TTN_SHOW by giving its tooltip a larger font, as the library's windows give
/// theirs the tooltip font of their DPI.
class FontSettingOwner : public CWnd {
public:
    FontSettingOwner(const CRect& r, HFONT font) : _font(font) {
        CreateEx(0, nullptr, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, r, nullptr, 0);
    }
    ~FontSettingOwner() override { DestroyWindow(); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY) {
            const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
            if (nm && nm->code == TTN_SHOW) {
                ::SendMessage(nm->hwndFrom, WM_SETFONT, reinterpret_cast<WPARAM>(_font), 1);
                return 0;
            }
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    HFONT _font;
};

/// Restores the gallery's scaled monitors at the end of a test that uses 1920 x 1080 ones.
struct FixedScreen {
    FixedScreen() { gallery::fixedScreenPixels() = true; }
    ~FixedScreen() { gallery::fixedScreenPixels() = false; }
};

/// Shows tool 1 of a tooltip (a relayed move over it, then the show delay's end).
void showTool(CToolTipCtrl& tip, HWND window, POINT client) {
    MSG m{};
    m.hwnd = window;
    m.message = WM_MOUSEMOVE;
    m.lParam = MAKELPARAM(static_cast<WORD>(client.x), static_cast<WORD>(client.y));
    m.pt = client;
    ::ClientToScreen(window, &m.pt);
    FeedMouseMove(m.pt);
    tip.SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
    tip.SendMessage(WM_TIMER, 1); // the show delay
}

constexpr WPARAM kLeaveCheck = 3; // the tooltip's check of where the pointer is

} // namespace

// A dialog that sized itself while initialising opens centred on its owner at its final size, moved
// inside the owner monitor's work area where the owner lies partly off it, with its top edge on the work
// area when it is taller than it (on a 1920 x 1080 screen at each text size).
TEST(DialogPlacement, CentredOnTheOwnerInsideTheWorkArea) {
    const FixedScreen fixed;
    registerTestTemplate();
    struct Case {
        const char* name;
        UINT dpi;
        CRect owner;
        CSize dialog;
        CRect expected;
    };
    const Case cases[] = {
        {"centred", 96, {400, 200, 1000, 600}, {300, 200}, {550, 300, 850, 500}},
        {"centred at 150 %", 144, {200, 100, 1400, 900}, {450, 300}, {575, 350, 1025, 650}},
        {"centred at 200 %", 192, {0, 0, 1920, 1080}, {1000, 700}, {460, 190, 1460, 890}},
        {"owner off the left edge", 192, {-500, 100, 300, 700}, {600, 400}, {0, 200, 600, 600}},
        {"owner off the bottom right", 144, {1600, 800, 2400, 1300}, {600, 400}, {1320, 680, 1920, 1080}},
        {"taller than the work area: kept to it",
         192,
         {400, 200, 1000, 600},
         {800, 1300},
         {300, 0, 1100, 1080}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const gallery::SimulatedMonitors monitors{c.dpi};
        PlacedOwner owner(c.owner);
        CRect placed;
        AfxSetDialogAutoAnswer([&](CDialog& d) -> std::optional<int> {
            d.GetWindowRect(&placed);
            return IDCANCEL;
        });
        SizingDialog dialog(&owner, c.dialog);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        AfxSetDialogAutoAnswer({});
        EXPECT_EQ(placed, c.expected);
    }
}

// A tip hides when the pointer has left its tool (without a relayed move: the pointer went to another
// window), when its tool's window is hidden, and when another tip shows; it stays while the pointer is on
// its tool.
TEST(TooltipRules, HiddenWhenThePointerLeavesTheToolIsHiddenOrAnotherShows) {
    const FixedScreen fixed;
    const gallery::SimulatedMonitors monitors{96};
    PlacedOwner first(CRect(100, 100, 500, 400)), second(CRect(600, 100, 1000, 400));
    CToolTipCtrl tipA, tipB;
    ASSERT_TRUE(tipA.Create(&first));
    ASSERT_TRUE(tipB.Create(&second));
    const RECT tool{0, 0, 200, 200};
    ASSERT_TRUE(tipA.AddTool(&first, u"First", &tool, 1));
    ASSERT_TRUE(tipB.AddTool(&second, u"Second", &tool, 1));

    showTool(tipA, first.m_hWnd, POINT{50, 50});
    ASSERT_TRUE(tipA.IsWindowVisible());
    tipA.SendMessage(WM_TIMER, kLeaveCheck);
    EXPECT_TRUE(tipA.IsWindowVisible()) << "the pointer is still on the tool";

    FeedMouseMove(POINT{1500, 900}); // over no window of the tool
    tipA.SendMessage(WM_TIMER, kLeaveCheck);
    EXPECT_FALSE(tipA.IsWindowVisible()) << "the pointer left the tool";

    showTool(tipA, first.m_hWnd, POINT{50, 50});
    ASSERT_TRUE(tipA.IsWindowVisible());
    first.ShowWindow(SW_HIDE);
    tipA.SendMessage(WM_TIMER, kLeaveCheck);
    EXPECT_FALSE(tipA.IsWindowVisible()) << "the tool's window was hidden";
    first.ShowWindow(SW_SHOWNA);

    showTool(tipA, first.m_hWnd, POINT{50, 50});
    showTool(tipB, second.m_hWnd, POINT{50, 50});
    EXPECT_TRUE(tipB.IsWindowVisible());
    EXPECT_FALSE(tipA.IsWindowVisible()) << "one tip at a time";
    tipA.DestroyWindow();
    tipB.DestroyWindow();
}

// A tip is sized in the font its owner sets when it shows and stays inside the monitor under it: at the
// right and bottom edges of either of two monitors at 96 and 192 DPI.
TEST(TooltipRules, SizedInItsShownFontAndKeptInsideTheMonitor) {
    const FixedScreen fixed;
    const gallery::SimulatedMonitors monitors{96, 192};
    const HFONT large = afx_detail::uiFontForDpi(192);
    const std::u16string text = u"Take the skin colour range from the photo";
    const SIZE textSize = afx_detail::measureText(text, large);
    struct Case {
        const char* name;
        POINT at;
        CRect monitor;
    };
    const Case cases[] = {{"right edge of the first", {1915, 500}, {0, 0, 1920, 1080}},
                          {"bottom right of the second", {3835, 1075}, {1920, 0, 3840, 1080}},
                          {"left edge of the second", {1925, 10}, {1920, 0, 3840, 1080}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontSettingOwner owner(CRect(300, 300, 700, 600), large);
        CToolTipCtrl tip;
        ASSERT_TRUE(tip.Create(&owner));
        const RECT tool{0, 0, 100, 100};
        ASSERT_TRUE(tip.AddTool(&owner, text.c_str(), &tool, 1));
        TOOLINFO ti;
        ti.hwnd = owner.m_hWnd;
        ti.uId = 1;
        tip.SendMessage(TTM_TRACKPOSITION, 0,
                        MAKELPARAM(static_cast<WORD>(c.at.x), static_cast<WORD>(c.at.y)));
        tip.SendMessage(TTM_TRACKACTIVATE, 1, reinterpret_cast<LPARAM>(&ti));
        CRect r, both;
        tip.GetWindowRect(&r);
        EXPECT_GE(r.Width(), textSize.cx) << "the whole text in the font set on TTN_SHOW";
        EXPECT_TRUE(both.IntersectRect(r, c.monitor) && both == r) << "inside the monitor";
        tip.DestroyWindow();
    }
}
