// The folder photo list as a window: its geometry and scrolling, selection by the pointer and the
// keys, the command icons of the hovered tile, the context menu the parent fills, double clicks,
// the side buttons, and that only the tiles in view are asked for first.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "controls/images/DpiAwareImage.h"
#include "editor/browser/FolderZazirList.h"
#include "editor/tests/browser_test_support.h"
#include "editor/tests/panel_windows_support.h"
#include "windowsystem/mfc/gallery/Gallery.h"
#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/WinApi.h"

using namespace PECTRL;
using edtest::PhotoFolder;

namespace fs = std::filesystem;

namespace {

/// A list whose context menu answers from a script and remembers its entries.
class ScriptedList : public CFolderZazirList {
public:
    // The id that the menu reports as chosen; 0 stands for a menu closed without a choice.
    UINT answer = 0;
    std::vector<UINT> shownIds;
    // Grows with each menu opened, so a test can prove that none was opened by comparing the
    // number before and after.
    int menusShown = 0;

protected:
    // Takes the place of the real popup, which would wait for the user. The ids are read while the
    // menu is open, after the parent has filled it.
    UINT TrackContextMenu(CMenu& menu, POINT) override {
        ++menusShown;
        shownIds.clear();
        for (int i = 0; i < menu.GetMenuItemCount(); ++i)
            shownIds.push_back(menu.GetMenuItemID(i));
        return answer;
    }
};

/// The list's parent: records notifications and commands; fills the menu from a script.
class ListParent : public edtest::PanelHostWindow {
public:
    std::vector<UINT> codes;
    std::vector<NMPHOTOLIST_COMMAND> commands;
    NMPHOTOLIST_MENU lastMenu;
    // The entries the parent adds when asked. Left empty, the menu stays empty and the list must
    // not show it.
    std::vector<UINT> menuIds;

    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override {
        // The notification structures start with the header, so the code decides which type the
        // pointer may be cast to.
        auto* hdr = reinterpret_cast<NMHDR*>(lParam);
        codes.push_back(hdr->code);
        if (hdr->code == PLN_CONTEXT_MENU) {
            auto* nm = reinterpret_cast<NMPHOTOLIST_MENU*>(hdr);
            // The values are copied one by one and the menu pointer is left out, because the menu
            // is used only during this call.
            lastMenu.isComputer = nm->isComputer;
            lastMenu.selectedFiles = nm->selectedFiles;
            lastMenu.selectedFolders = nm->selectedFolders;
            lastMenu.selectedRaw = nm->selectedRaw;
            lastMenu.extensions = nm->extensions;
            for (UINT id : menuIds)
                nm->menu->AppendMenu(MF_STRING, id, u"entry");
        } else if (hdr->code == PLN_COMMAND) {
            auto* nm = reinterpret_cast<NMPHOTOLIST_COMMAND*>(hdr);
            // Copied whole, as the structure belongs to the sender and the test reads it after the
            // call has returned.
            commands.push_back(*nm);
        }
        *result = 0;
        return 1;
    }
    int count(UINT code) const { return static_cast<int>(std::count(codes.begin(), codes.end(), code)); }
};

struct ListScene {
    // The first member, so the simulated monitor is in place before any window is made and
    // outlasts them all. At 96 DPI the tests can give sizes in plain pixels.
    gallery::SimulatedMonitors monitors{96};
    DpiImageCache icons;
    PhotoFolder folder;
    ListParent parent;
    ScriptedList list;

    /// A folder "sub" and `files` photos p01.jpg... (plus raw.cr2 with `raw`) in a list of a size.
    ListScene(int files, int cx, int cy, bool raw = false) {
        edtest::loadTexts();
        SetIconImageCache(&icons);
        fs::create_directory(folder.path / "sub");
        for (int i = 1; i <= files; ++i) {
            char name[16];
            // Two digits with a leading zero, so p02 also sorts before p10 as plain text. With the
            // up-level item at 0 and sub at 1, photo n is item n + 1.
            std::snprintf(name, sizeof name, "p%02d.jpg", i);
            folder.touch(name);
        }
        if (raw)
            folder.touch("raw.cr2");
        EXPECT_TRUE(parent.Make(cx + 20, cy + 20));
        EXPECT_TRUE(list.Create(CRect(0, 0, cx, cy), &parent, 1005));
        EXPECT_TRUE(list.SetFolder(folder.u16()));
        // Drops the notifications of the first listing, so the tests count just what they cause
        // themselves.
        parent.codes.clear();
    }
    // The window goes while the icon cache is still set and alive; then the global pointer is
    // cleared before the cache member is destroyed.
    ~ListScene() {
        list.DestroyWindow();
        SetIconImageCache(nullptr);
    }
    /// The middle of item i's picture area (below the icon row) in client pixels.
    POINT tile(int64_t i, int y = -1) const {
        const PHOTOLIST_GEOMETRY& g = list.Geometry();
        return {static_cast<LONG>(i * g.pitch - list.GetScrollPos() + g.pitch / 2),
                y < 0 ? g.cell / 2 + 10 : y};
    }
    void send(UINT message, WPARAM flags, POINT p) { list.SendMessage(message, flags, MAKELPARAM(p.x, p.y)); }
    // The move comes first, as with a real mouse, so that the hover is on the tile when the button
    // goes down. The flags carry Ctrl or Shift; the button flag is set for the press and not for
    // the release.
    void click(int64_t i, WPARAM flags = 0) {
        send(WM_MOUSEMOVE, flags, tile(i));
        send(WM_LBUTTONDOWN, MK_LBUTTON | flags, tile(i));
        send(WM_LBUTTONUP, flags, tile(i));
    }
    std::vector<int64_t> selected() const {
        std::vector<int64_t> out;
        for (int64_t i = 0; i < list.Model().GetItemCount(); ++i)
            if (list.Model().GetItem(i)->selected)
                out.push_back(i);
        return out;
    }
    // The tests refer to these by position and not by id: rotate right has id 4 but position 2,
    // and rotate left id 3 but position 3. The first argument is 1 for the commands at the left of
    // a tile and 0 for those at the right.
    void addBrowserCommands() {
        list.AddCommand(1, 1, u"Rename\u2026", u"browser_cmd_rename", 1, 1, 1);
        list.AddCommand(1, 2, u"Delete\u2026", u"browser_cmd_delete", 1, 1, 1);
        list.AddCommand(0, 4, u"Rotate right", u"browser_cmd_rotater", 1, 0, 0);
        list.AddCommand(0, 3, u"Rotate left", u"browser_cmd_rotatel", 1, 0, 0);
    }
};

// Both ends are included, so 2 and 4 give 2, 3, 4.
std::vector<int64_t> photoListRange(int64_t a, int64_t b) {
    std::vector<int64_t> out;
    for (int64_t i = a; i <= b; ++i)
        out.push_back(i);
    return out;
}

} // namespace

TEST(PhotoListWindow, GeometryFollowsTheHeightAndTheDpi) {
    struct Case {
        UINT dpi;
        int cy;
        // The cell is the height less the scroll bar, and the pitch adds the gap: at 96 DPI 150 -
        // 12 = 138 and 138 + 2 = 140; at 144 DPI 150 - 18 = 132 and 132 + 4 = 136.
        int cell, pitch, margin, font;
    } cases[] = {
        {96, 150, 138, 140, 6, 3},
        {96, 90, 78, 80, 3, 4},
        {96, 200, 188, 190, 8, 2},
        {144, 150, 132, 136, 5, 3}, // bar 18, gap 4; 150 is not below 100 at 96 DPI scaled
    };
    for (const Case& c : cases) {
        // Made anew for each row and before the windows, since they take their DPI from it.
        gallery::SimulatedMonitors monitors{c.dpi};
        edtest::loadTexts();
        ListParent parent;
        ASSERT_TRUE(parent.Make(500, 300));
        CFolderZazirList list;
        ASSERT_TRUE(list.Create(CRect(0, 0, 400, c.cy), &parent, 1005));
        const PHOTOLIST_GEOMETRY& g = list.Geometry();
        EXPECT_EQ(g.cell, c.cell) << c.dpi << " dpi, " << c.cy;
        EXPECT_EQ(g.pitch, c.pitch) << c.dpi << " dpi, " << c.cy;
        EXPECT_EQ(g.margin, c.margin) << c.dpi << " dpi, " << c.cy;
        EXPECT_EQ(list.GetFontIndex(), c.font) << c.dpi << " dpi, " << c.cy;
        CRect bar;
        list.ScrollBar().GetWindowRect(&bar);
        // The window rectangle is in screen coordinates; the expected top edge is measured in the
        // list's client area.
        list.ScreenToClient(&bar);
        EXPECT_EQ(bar.top, c.cy - (c.dpi == 96 ? 12 : 18));
        EXPECT_EQ(bar.Width(), 400);
        // Destroyed by hand while the parent still exists; the list is declared after it and is
        // needed no longer.
        list.DestroyWindow();
    }
}

TEST(PhotoListWindow, ScrollRangeVisibleItemsAndTheCentreAcrossResizes) {
    ListScene s(29, 400, 150); // 31 items: <..>, sub, 29 photos
    const PHOTOLIST_GEOMETRY& g = s.list.Geometry();
    EXPECT_EQ(g.total, 31 * 140);
    EXPECT_EQ(s.list.ScrollBar().GetRange(), 31 * 140);
    EXPECT_EQ(s.list.ScrollBar().GetPage(), 400);
    EXPECT_EQ(s.list.GetScrollPos(), 0) << "a new listing starts at the left";
    // Both numbers are indices and the last is included: 400 pixels reach 120 pixels into the
    // third tile, so items 0 to 2 are visible.
    EXPECT_EQ(s.list.VisibleItems(), (std::pair<int64_t, int64_t>{0, 2}));

    // Item 15 in the middle, then the window grows: item 15 stays in the middle.
    s.list.ShowItem(15, 0);
    // The centre is measured in tiles, so 15.5 is the middle of item 15. Keeping this and not the
    // pixel position is what holds the item in place when the size changes.
    EXPECT_DOUBLE_EQ(s.list.GetCentre(), 15.5);
    EXPECT_EQ(s.list.GetScrollPos(), 15 * 140 + 70 - 200);
    s.list.MoveWindow(0, 0, 600, 150, 1);
    EXPECT_DOUBLE_EQ(s.list.GetCentre(), 15.5);
    // 2100 + 70 - 300 = 1870. The view then runs from 1870 to 2470, which touches the tiles 13 to
    // 17.
    EXPECT_EQ(s.list.GetScrollPos(), 15 * 140 + 70 - 300);
    EXPECT_EQ(s.list.VisibleItems(), (std::pair<int64_t, int64_t>{13, 17}));

    // Near the end the centre is clamped so that the last tile ends at the right edge.
    s.list.ShowItem(30, 0);
    // Centring item 30 would need 4270 - 300 = 3970, but the range ends at 4340 - 600 = 3740, and
    // the position stops there.
    EXPECT_EQ(s.list.GetScrollPos(), 31 * 140 - 600);
    s.list.MoveWindow(0, 0, 800, 150, 1);
    EXPECT_EQ(s.list.GetScrollPos(), 31 * 140 - 800) << "clamped at the right end after a resize";

    // Dragging the bar moves the centre with it.
    s.list.ScrollBar().SetPos(700);
    // The view is now 800 wide, so its middle lies 400 pixels right of the bar's position: 1100 /
    // 140, or about 7.86 tiles.
    EXPECT_DOUBLE_EQ(s.list.GetCentre(), (700.0 + 400) / 140);
    EXPECT_FALSE(s.list.IsSettled()) << "the view is moving";
    // The timer message is sent by hand, so the test does not have to wait for the view to settle.
    s.list.SendMessage(WM_TIMER, CFolderZazirList::kSettleTimer, 0);
    EXPECT_TRUE(s.list.IsSettled());

    // Everything fits: nothing scrolls, the centre is half the view.
    s.list.MoveWindow(0, 0, 5000, 150, 1);
    EXPECT_EQ(s.list.GetScrollPos(), 0);
    // The 31 tiles take 4340 pixels and the view has 5000. The centre may then lie at 17.86 tiles
    // without matching a scroll position.
    EXPECT_DOUBLE_EQ(s.list.GetCentre(), 2500.0 / 140);
}

TEST(PhotoListWindow, TheWheelScrollsAQuarterOfTheViewPerNotch) {
    ListScene s(29, 400, 150);
    s.list.ShowItem(15, 0);
    const int start = s.list.GetScrollPos();
    POINT screen = s.tile(3);
    // The wheel message carries screen coordinates, unlike the button and move messages, which
    // carry client ones.
    s.list.ClientToScreen(&screen);
    struct Case {
        int delta;
        // A notch is 120, and a quarter of 400 pixels is 100. The deltas 30 and -119 stay below a
        // notch, also when added up to -89, so neither of them scrolls.
        int moved;
    } cases[] = {{120, -100}, {-120, 100}, {-240, 200}, {30, 0}, {-119, 0}};
    int expected = start;
    for (const Case& c : cases) {
        // The delta is the signed high word. Going through a 16-bit value keeps the bits of a
        // negative delta intact.
        s.list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<int16_t>(c.delta))),
                           MAKELPARAM(screen.x, screen.y));
        expected += c.moved;
        EXPECT_EQ(s.list.GetScrollPos(), expected) << c.delta;
    }
    EXPECT_EQ(s.list.Model().GetHover(), s.list.HitTest(s.tile(3))) << "the hover follows the content";
}

TEST(PhotoListWindow, MouseSelectionTable) {
    // <..>, sub, p01..p08: ten tiles of 140 in a 1500-pixel view.
    struct Step {
        int64_t item; // -1: right of the last tile
        WPARAM keys;
        // The selection after the step. The rows run on one list without a reset, so the anchor
        // left by one row is the starting point of the next.
        std::vector<int64_t> selected;
        int64_t anchor;
        const char* what;
    } steps[] = {
        {5, MK_SHIFT, photoListRange(1, 5), 0, "Shift right after a listing ranges from item 1"},
        {7, MK_SHIFT, photoListRange(1, 7), 0, "a second Shift-click re-ranges from the same anchor"},
        {4, 0, {4}, 4, "a plain click selects one item and makes it the anchor"},
        {6, MK_CONTROL, {4, 6}, 6, "Ctrl adds and moves the anchor"},
        {4, MK_CONTROL, {6}, 4, "Ctrl on a selected item deselects it and makes it the anchor"},
        {8, MK_SHIFT, photoListRange(4, 8), 4, "Shift ranges from the anchor"},
        {2, MK_SHIFT, photoListRange(2, 4), 4, "... in either direction"},
        {3, MK_SHIFT | MK_CONTROL, photoListRange(3, 4), 4, "Shift wins over Ctrl"},
        {0, 0, {}, 0, "the up-level item deselects everything and becomes the anchor"},
        {9, 0, {9}, 9, "click"},
        {-1, 0, {}, 9, "the empty area deselects everything; the anchor stays"},
        {1, MK_CONTROL, {1}, 1, "a folder is selected like a file"},
    };
    ListScene s(8, 1500, 150);
    for (const Step& step : steps) {
        if (step.item >= 0) {
            s.click(step.item, step.keys);
        } else {
            // Ten tiles of 140 end at 1400, so x = 1450 hits the empty area inside the 1500-pixel
            // view.
            s.send(WM_LBUTTONDOWN, MK_LBUTTON, {1450, 60});
        }
        EXPECT_EQ(s.selected(), step.selected) << step.what;
        EXPECT_EQ(s.list.Model().GetAnchor(), step.anchor) << step.what;
        // The model keeps its own counts beside the selected flags of the items; this catches the
        // two drifting apart.
        EXPECT_EQ(s.list.Model().GetSelectedFiles() + s.list.Model().GetSelectedFolders(),
                  static_cast<int>(step.selected.size()))
            << step.what;
        // The selection notice has to be the last one sent, so a parent that reads the model on
        // receiving it sees the finished state.
        EXPECT_EQ(s.parent.codes.back(), PLN_SELECTION_CHANGED) << step.what;
    }
}

TEST(PhotoListWindow, KeyboardSelectionTable) {
    struct Step {
        int key;
        bool shift;
        std::vector<int64_t> selected;
        int64_t anchor;
        const char* what;
    } steps[] = {
        {VK_RIGHT, false, {1}, 1, "Right from the up-level item goes to the first item"},
        {VK_RIGHT, false, {2}, 2, "Right moves the selection"},
        {VK_RIGHT, true, photoListRange(2, 3), 2, "Shift+Right extends from the anchor"},
        {VK_RIGHT, true, photoListRange(2, 4), 2, "... again"},
        {VK_LEFT, true, photoListRange(2, 3), 2, "Shift+Left takes back"},
        {VK_END, false, {31}, 31, "End goes to the last item"},
        {VK_LEFT, false, {30}, 30, "Left"},
        {VK_HOME, true, photoListRange(1, 30), 30, "Shift+Home ranges to the first item"},
        {VK_HOME, false, {1}, 1, "Home"},
        {VK_LEFT, false, {1}, 1, "Left stops at the first item"},
    };
    // Item 0 is the up-level item, 1 is sub and the photos are 2 to 31, which is why End is
    // expected at 31.
    ListScene s(30, 400, 150);
    // The fed keys go to the window with the focus, so without this the list would not receive
    // them.
    s.list.SetFocus();
    for (const Step& step : steps) {
        // Shift is pressed before the key and released after it, all through the input queue.
        // Nothing reaches the list until the waiting messages are pumped.
        if (step.shift)
            FeedKey(VK_SHIFT, true);
        FeedKey(step.key, true, 0, true);
        FeedKey(step.key, false, 0, true);
        if (step.shift)
            FeedKey(VK_SHIFT, false);
        PumpWaitingMessages();
        EXPECT_EQ(s.selected(), step.selected) << step.what;
        EXPECT_EQ(s.list.Model().GetAnchor(), step.anchor) << step.what;
        const RECT view{0, 0, 400, 150};
        // Finds the end of the range that moved, which is the one opposite the anchor. For 2 to 3
        // with anchor 2 it is 3; for Shift+Home, 1 to 30 with anchor 30, it is 1.
        const int64_t focus =
            step.selected.empty()
                ? 0
                : (step.anchor == step.selected.front() ? step.selected.back() : step.selected.front());
        // The tile has to lie wholly in the 400 pixels. With 140 per tile the view holds two whole
        // ones, so nearly any step further along has to scroll.
        const int64_t left = focus * 140 - s.list.GetScrollPos();
        EXPECT_TRUE(left >= view.left && left + 140 <= view.right) << step.what << ": the item is in view";
    }
    // Backspace goes up and selects the folder that was left.
    const std::u16string name = s.folder.path.filename().u16string();
    s.list.SendMessage(WM_KEYDOWN, VK_BACK, 0);
    EXPECT_EQ(s.list.GetLocation(), s.folder.path.parent_path().u16string());
    // The list has gone to the parent of the test folder, and the folder that was left becomes the
    // anchor there.
    EXPECT_EQ(s.list.GetAnchorCaption(), name);
}

TEST(PhotoListWindow, CommandIconsOfTheHoveredTile) {
    ListScene s(3, 1000, 150, true); // <..>, sub, p01, p02, p03, raw.cr2
    s.addBrowserCommands();
    const int c = 16, m = s.list.Geometry().margin, pitch = s.list.Geometry().pitch;
    // Gives the middle of an icon square. Left squares count from the tile's left margin to the
    // right, right squares from the right margin inwards. With a margin of 6, the first left
    // square of item 2 is hit at x = 280 + 6 + 8 = 294. Six tiles fit into 1000 pixels, so no
    // scroll position is subtracted.
    auto at = [&](int64_t i, int dx, bool right) {
        const int x = static_cast<int>(i) * pitch + (right ? pitch - m - c - dx : m + dx);
        return POINT{x + c / 2, m + c / 2};
    };
    struct Case {
        int64_t item;
        int dx; // squares from the side's first one
        bool right;
        int hovered; // index in the command list, -1 none
        const char* what;
    } cases[] = {
        {2, 0, false, 0, "rename on a file"},
        {2, c, false, 1, "delete beside it"},
        {2, 0, true, 2, "rotate right, the first right square"},
        {2, c, true, 3, "rotate left beside it"},
        {5, 0, false, 0, "rename on a RAW file"},
        {5, 0, true, -1, "no rotation for a RAW file"},
        {1, 0, true, -1, "no rotation for a folder"},
        {1, c, false, 1, "delete on a folder"},
        {0, 0, false, -1, "the up-level item has no commands"},
        {2, 2 * c, false, -1, "past the last left square"},
    };
    for (const Case& k : cases) {
        s.send(WM_MOUSEMOVE, 0, at(k.item, k.dx, k.right));
        EXPECT_EQ(s.list.Model().GetHover(), k.item) << k.what;
        // For the up-level item just the hover is checked here, not the command.
        if (k.item > 0) {
            EXPECT_EQ(s.list.GetHoverCommand(), k.hovered) << k.what;
        }
    }

    // Clicking the rename icon of p01 sends 1 with its name and leaves the selection alone.
    s.click(4);
    s.parent.commands.clear();
    s.send(WM_MOUSEMOVE, 0, at(2, 0, false));
    s.send(WM_LBUTTONDOWN, MK_LBUTTON, at(2, 0, false));
    ASSERT_EQ(s.parent.commands.size(), 1u);
    EXPECT_EQ(s.parent.commands[0].id, 1);
    EXPECT_EQ(s.parent.commands[0].names, (std::vector<std::u16string>{u"p01.jpg"}));
    EXPECT_EQ(s.selected(), (std::vector<int64_t>{4}));

    // A rotate position on the RAW file selects the tile instead.
    s.send(WM_MOUSEMOVE, 0, at(5, 0, true));
    // The place is the same as that of an icon on other photos. With no command there for a RAW
    // file, the press counts as an ordinary click on the tile, and no second command is sent.
    s.send(WM_LBUTTONDOWN, MK_LBUTTON, at(5, 0, true));
    EXPECT_EQ(s.parent.commands.size(), 1u);
    EXPECT_EQ(s.selected(), (std::vector<int64_t>{5}));

    // Leaving the window forgets the hover.
    s.list.SendMessage(WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(s.list.Model().GetHover(), -1);
    EXPECT_EQ(s.list.GetHoverCommand(), -1);
    EXPECT_EQ(s.parent.codes.back(), PLN_HOVER_CHANGED);
}

TEST(PhotoListWindow, TheContextMenuCountsWhatItActsOn) {
    ListScene s(3, 1000, 150, true); // <..>, sub, p01, p02, p03, raw.cr2
    s.parent.menuIds = {5, 2};
    struct Case {
        std::vector<std::pair<int64_t, WPARAM>> clicks; // before the right click
        int64_t rightOn;
        UINT answer;
        std::vector<int64_t> selectedAfter;
        int files, folders, raw;
        std::map<std::u16string, int> extensions;
        // In the order of the list and not of the clicks: p01, raw.cr2 and then sub are clicked,
        // but sub comes first.
        std::vector<std::u16string> names; // of the command, empty for none
        const char* what;
    } cases[] = {
        {{{2, 0}},
         3,
         5,
         {3},
         1,
         0,
         0,
         {{u".jpg", 1}},
         {u"p02.jpg"},
         "an unselected tile becomes the selection"},
        {{{2, 0}, {5, MK_CONTROL}, {1, MK_CONTROL}},
         5,
         2,
         {1, 2, 5},
         2,
         1,
         1,
         {{u"", 1}, {u".jpg", 1}, {u".cr2", 1}},
         {u"sub", u"p01.jpg", u"raw.cr2"},
         "one of several selected tiles keeps them all"},
        {{{2, 0}}, 2, 0, {2}, 1, 0, 0, {{u".jpg", 1}}, {}, "nothing chosen, nothing sent"},
    };
    for (const Case& c : cases) {
        // The first click of a row has no keys held, so it replaces the selection left by the row
        // before.
        for (auto [item, keys] : c.clicks)
            s.click(item, keys);
        s.parent.commands.clear();
        s.list.answer = c.answer;
        s.send(WM_MOUSEMOVE, 0, s.tile(c.rightOn));
        s.send(WM_RBUTTONDOWN, MK_RBUTTON, s.tile(c.rightOn));
        EXPECT_EQ(s.selected(), c.selectedAfter) << c.what;
        // The tile under the right click becomes the anchor even if it was already selected: in
        // the second row the last click was on item 1, yet the anchor ends at 5.
        EXPECT_EQ(s.list.Model().GetAnchor(), c.rightOn) << c.what;
        EXPECT_EQ(s.parent.lastMenu.selectedFiles, c.files) << c.what;
        EXPECT_EQ(s.parent.lastMenu.selectedFolders, c.folders) << c.what;
        EXPECT_EQ(s.parent.lastMenu.selectedRaw, c.raw) << c.what;
        EXPECT_EQ(s.parent.lastMenu.extensions, c.extensions) << c.what;
        // Checked for the row without a choice as well, which shows that the menu did open and
        // that the missing command comes from the answer 0.
        EXPECT_EQ(s.list.shownIds, (std::vector<UINT>{5, 2})) << c.what;
        if (c.names.empty()) {
            EXPECT_TRUE(s.parent.commands.empty()) << c.what;
        } else {
            ASSERT_EQ(s.parent.commands.size(), 1u) << c.what;
            EXPECT_EQ(s.parent.commands[0].id, c.answer) << c.what;
            EXPECT_EQ(s.parent.commands[0].names, c.names) << c.what;
        }
    }
    // The parent adds nothing: no menu, no command.
    s.parent.menuIds.clear();
    s.list.answer = 5;
    const int shown = s.list.menusShown;
    s.parent.commands.clear();
    s.send(WM_RBUTTONDOWN, MK_RBUTTON, s.tile(3));
    EXPECT_EQ(s.list.menusShown, shown);
    EXPECT_TRUE(s.parent.commands.empty());
    // The up-level item and the empty area open no menu.
    s.parent.menuIds = {5};
    s.send(WM_RBUTTONDOWN, MK_RBUTTON, s.tile(0));
    // Six tiles end at 840, so x = 990 is in the empty area.
    s.send(WM_RBUTTONDOWN, MK_RBUTTON, {990, 60});
    EXPECT_EQ(s.list.menusShown, shown);
}

TEST(PhotoListWindow, DoubleClicksAndTheSideButtons) {
    ListScene s(3, 1000, 150);
    fs::create_directory(s.folder.path / "sub" / "inner");
    const std::u16string top = s.folder.u16();
    // A file: 122 with that file as the anchor.
    s.send(WM_LBUTTONDOWN, MK_LBUTTON, s.tile(3));
    s.send(WM_LBUTTONDBLCLK, MK_LBUTTON, s.tile(3));
    EXPECT_EQ(s.parent.count(PLN_FILE_OPEN), 1);
    EXPECT_EQ(s.list.GetAnchorCaption(), u"p02.jpg");
    // A folder is listed; the up-level item goes back up and selects the folder left.
    s.send(WM_LBUTTONDBLCLK, MK_LBUTTON, s.tile(1));
    EXPECT_EQ(s.list.GetLocation(), top + u"/sub");
    s.send(WM_LBUTTONDBLCLK, MK_LBUTTON, s.tile(0));
    EXPECT_EQ(s.list.GetLocation(), top);
    EXPECT_EQ(s.selected(), (std::vector<int64_t>{1}));
    // Side buttons: back to sub, forward to the top again.
    s.list.SendMessage(WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), 0);
    EXPECT_EQ(s.list.GetLocation(), top + u"/sub");
    s.list.SendMessage(WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), 0);
    EXPECT_EQ(s.list.GetLocation(), top);
    // The folder was entered, left, gone back to and gone forward from, which makes four listings.
    // The first listing is not among them, as the scene cleared its notifications.
    EXPECT_GE(s.parent.count(PLN_FOLDER_LISTED), 4);
}

TEST(PhotoListWindow, OnlyTheTilesInViewAreAskedForFirst) {
    ListScene s(40, 400, 150); // <..>, sub, p01..p40
    std::mutex lock;
    std::vector<std::u16string> read;
    // Earlier requests are stopped before the loader is exchanged, so that none left from the
    // first listing mixes with the names recorded below.
    s.list.Model().StopThumbnails(true);
    s.list.Model().Loader().SetLoader([&](const std::u16string&, const THUMBNAIL_ENTRY& entry) {
        // The loader runs outside the test's thread, so the list of names is guarded here and
        // again when it is read. Returning no result is enough, since the test is about what is
        // asked for and not about pictures.
        std::lock_guard<std::mutex> hold(lock);
        read.push_back(entry.name);
        return std::unique_ptr<THUMBNAIL_RESULT>();
    });
    // Item 21 in the middle of 400 pixels: items 20 to 22 meet the view.
    s.list.ShowItem(21, 0);
    // The middle of item 21 is at 21 * 140 + 70 = 3010, so the view runs from 2810 to 3210. Tile
    // 20 covers 2800 to 2940 and tile 22 covers 3080 to 3220, so both are partly in view.
    const auto [first, last] = s.list.VisibleItems();
    EXPECT_EQ(first, 20);
    EXPECT_EQ(last, 22);
    // Sent by hand instead of waiting for the timer. WaitIdle then returns when the requests are
    // done, so the names can be compared.
    s.list.SendMessage(WM_TIMER, CFolderZazirList::kRequestTimer, 0);
    s.list.Model().Loader().WaitIdle();
    std::lock_guard<std::mutex> hold(lock);
    // Item 20 is p19, because the up-level item and sub come before the photos. The order counts
    // too: the requests go from left to right.
    EXPECT_EQ(read, (std::vector<std::u16string>{u"p19.jpg", u"p20.jpg", u"p21.jpg"}));
}
