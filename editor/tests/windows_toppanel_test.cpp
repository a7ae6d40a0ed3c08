// The toolbar: which buttons are enabled and shown for the application's state, where they sit at 96 and
// 144 DPI in the standalone editor and in a host application's session, and what their clicks send.
#include <cstring>
#include <map>
#include <vector>

#include "controls/images/DpiAwareImage.h"
#include "editor/tests/editor_test_support.h"
#include "editor/windows/TopPanel.h"
#include "windowsystem/mfc/gallery/Gallery.h"
#include "windowsystem/window/WinApi.h"

using namespace PECTRL;

namespace {

struct TopPanelApp : IAppCommandHost {
    bool image = false, modified = false, refine = false, brushHistory = false, standalone = true,
         plugin = false;
    int64_t index = -1;
    uint64_t count = 0;
    std::map<int, bool> options;
    std::vector<UINT> commands;
    std::u16string version;
    void OnAppCommand(UINT command) override { commands.push_back(command); }
    void ToggleFilterOption(int option) override { options[option] = !options[option]; }
    bool GetFilterOption(int option) const override {
        const auto it = options.find(option);
        return it != options.end() && it->second;
    }
    std::u16string NewVersion() const override { return version; }
    bool HasImage() const override { return image; }
    bool IsModified() const override { return modified; }
    bool IsRefineMode() const override { return refine; }
    bool IsBrushHistoryAvailable() const override { return brushHistory; }
    int64_t HistoryIndex() const override { return index; }
    uint64_t HistoryCount() const override { return count; }
    bool IsStandalone() const override { return standalone; }
    bool IsHelperPluginAvailable() const override { return plugin; }
};

/// The toolbar in a 600-pixel-wide host at a DPI.
struct Toolbar {
    Toolbar(TopPanelApp& app, UINT dpi) : monitors{dpi}, panel(&app) {
        host.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, 600, 200), u"host", nullptr, 0);
        panel.Create(&host);
        panel.ShowWindow(SW_SHOW);
        panel.MoveWindow(0, 0, 600, panel.GetDefaultThickness(panel.GetDpiContext()->metrics), 1);
        PumpWaitingMessages();
    }
    ~Toolbar() {
        host.DestroyWindow();
        PumpWaitingMessages();
    }
    CRect rectOf(CWnd& w) {
        CRect r;
        w.GetWindowRect(&r);
        panel.ScreenToClient(&r);
        return r;
    }
    bool enabled(UINT id) { return panel.ImageButton(id)->IsWindowEnabled() != 0; }
    gallery::SimulatedMonitors monitors;
    CBaseWnd host;
    CTopPanel panel;
};

} // namespace

TEST(TopPanel, EnablingFollowsTheApplication) {
    edtest::loadTexts();
    TopPanelApp app;
    Toolbar t(app, 96);
    struct Case {
        bool image, modified, refine, brush;
        int64_t index;
        uint64_t count;
        bool save, saveAs, undo, redo;
    };
    const Case cases[] = {
        {false, false, false, false, -1, 0, false, false, false, false}, // no photo
        {true, true, false, false, 0, 1, true, true, false, false},      // just opened
        {true, true, false, false, 0, 2, true, true, false, true},       // one change undone
        {true, false, false, false, 1, 2, false, true, true, false},     // redone, saved
        {true, true, true, true, 0, 1, true, true, true, true},          // refine mode: together
        {true, true, true, false, 1, 2, true, true, false, false},
    };
    for (const Case& c : cases) {
        app.image = c.image;
        app.modified = c.modified;
        app.refine = c.refine;
        app.brushHistory = c.brush;
        app.index = c.index;
        app.count = c.count;
        t.panel.Refresh(0);
        EXPECT_EQ(t.enabled(CTopPanel::ID_SAVE), c.save);
        EXPECT_EQ(t.enabled(CTopPanel::ID_SAVE_AS), c.saveAs);
        EXPECT_EQ(t.enabled(CTopPanel::ID_UNDO), c.undo);
        EXPECT_EQ(t.enabled(CTopPanel::ID_REDO), c.redo);
        EXPECT_TRUE(t.enabled(CTopPanel::ID_HELP));
        EXPECT_TRUE(t.enabled(CTopPanel::ID_PLUGIN));
        EXPECT_TRUE(t.panel.BatchButton().IsWindowEnabled());
    }
    // Clicks send the application's commands.
    t.panel.SendMessage(WM_COMMAND, CTopPanel::ID_UNDO, 0);
    t.panel.SendMessage(WM_COMMAND, CTopPanel::ID_BATCH, 0);
    t.panel.SendMessage(WM_COMMAND, CTopPanel::ID_ABOUT, 0);
    t.panel.SendMessage(WM_COMMAND, CTopPanel::ID_SMART_FILTER, 0); // no option buttons: ignored
    EXPECT_EQ(app.commands, (std::vector<UINT>{200, 105, 403}));
    EXPECT_TRUE(app.options.empty());
}

TEST(TopPanel, StandaloneLayoutAt96And144Dpi) {
    edtest::loadTexts();
    TopPanelApp app;
    {
        Toolbar t(app, 96);
        EXPECT_EQ(t.panel.GetDefaultThickness(t.panel.GetDpiContext()->metrics), 56);
        const int cy = 56;
        EXPECT_EQ(CRect(t.panel.IconRect()), CRect(15, cy - 10 - 32, 47, cy - 10));
        int x = 53;
        for (UINT id = CTopPanel::ID_OPEN; id <= CTopPanel::ID_PLUGIN; ++id, x += 32)
            EXPECT_EQ(t.rectOf(*t.panel.ImageButton(id)), CRect(x, cy - 10 - 22, x + 32, cy - 10)) << id;
        const CRect batch = t.rectOf(t.panel.BatchButton());
        EXPECT_EQ(batch.left, 277 + 32 + 6);
        EXPECT_GE(batch.Width(), 80);
        EXPECT_FALSE(t.panel.OkButton().IsWindowVisible());
        EXPECT_FALSE(t.panel.NewVersionNotice().IsWindowVisible());
    }
    {
        Toolbar t(app, 144);
        EXPECT_EQ(t.panel.GetDefaultThickness(t.panel.GetDpiContext()->metrics), 84);
        const CRect open = t.rectOf(*t.panel.ImageButton(CTopPanel::ID_OPEN));
        EXPECT_EQ(open.Width(), 48);
        EXPECT_EQ(open.Height(), 33);
        EXPECT_EQ(t.panel.IconRect().left, 22);
    }
}

// The product's icon, from the program's artwork, fills the icon rectangle at the toolbar's left end
// at every DPI; without the artwork the rectangle stays empty.
TEST(TopPanel, TheProductIconIsDrawnAtTheLeftEnd) {
    edtest::loadTexts();
    TopPanelApp app;
    // The colour of the panel's surface at a point of its client area (0xAARRGGBB).
    auto pixel = [](Toolbar& t, int x, int y) {
        const gallery::Snapshot shot = gallery::snapshot(t.host.m_hWnd);
        uint32_t v = 0;
        if (x >= 0 && y >= 0 && x < shot.width && y < shot.height)
            std::memcpy(&v, shot.pixels.data() + static_cast<size_t>(shot.stride) * y + 4 * x, 4);
        return v;
    };
    // The icon's skin disc: a light warm colour.
    auto skin = [](uint32_t v) {
        const int r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
        return r > 225 && g > 185 && g < 235 && b > 160 && b < 215 && r > g && g > b;
    };
    DpiImageCache* const before = GetIconImageCache();
    DpiImageCache icons;
    SetIconImageCache(&icons);
    for (const UINT dpi : {96u, 144u}) {
        Toolbar t(app, dpi);
        ASSERT_NE(t.panel.IconImage(), nullptr) << dpi;
        const RECT r = t.panel.IconRect();
        // The disc's centre lies at (14.5, 17.5) of the icon's 32 units.
        const int x = r.left + (r.right - r.left) * 29 / 64, y = r.top + (r.bottom - r.top) * 35 / 64;
        const uint32_t centre = pixel(t, x, y);
        EXPECT_TRUE(skin(centre)) << dpi << ": " << std::hex << centre;
        EXPECT_FALSE(skin(pixel(t, r.right + 2, y))) << dpi << ": nothing beyond the rectangle";
    }
    SetIconImageCache(nullptr);
    Toolbar t(app, 96);
    EXPECT_EQ(t.panel.IconImage(), nullptr);
    const RECT r = t.panel.IconRect();
    EXPECT_FALSE(skin(pixel(t, (r.left + r.right) / 2, (r.top + r.bottom) / 2)));
    SetIconImageCache(before);
}

TEST(TopPanel, SessionWithTheHelperPlugIn) {
    edtest::loadTexts();
    TopPanelApp app;
    app.standalone = false;
    app.plugin = true;
    Toolbar t(app, 96);
    for (UINT id : {CTopPanel::ID_OPEN, CTopPanel::ID_SAVE, CTopPanel::ID_SAVE_AS, CTopPanel::ID_PLUGIN})
        EXPECT_FALSE(t.panel.ImageButton(id)->IsWindowVisible()) << id;
    EXPECT_FALSE(t.panel.BatchButton().IsWindowVisible());
    // undo, redo, help, about from x = 53.
    EXPECT_EQ(t.rectOf(*t.panel.ImageButton(CTopPanel::ID_UNDO)).left, 53);
    EXPECT_EQ(t.rectOf(*t.panel.ImageButton(CTopPanel::ID_ABOUT)).left, 53 + 3 * 32);
    // At the right, left to right: label, duplicate layer, smart filter, output mask, OK, Cancel.
    const CRect cancel = t.rectOf(t.panel.CancelButton()), ok = t.rectOf(t.panel.OkButton());
    EXPECT_EQ(cancel, CRect(600 - 15 - 120, 56 - 10 - 30, 600 - 15, 56 - 10));
    EXPECT_EQ(ok.right, cancel.left - 6);
    const CRect mask = t.rectOf(*t.panel.ImageButton(CTopPanel::ID_OUTPUT_MASK));
    const CRect smart = t.rectOf(*t.panel.ImageButton(CTopPanel::ID_SMART_FILTER));
    const CRect duplicate = t.rectOf(*t.panel.ImageButton(CTopPanel::ID_DUPLICATE_LAYER));
    EXPECT_EQ(mask.right, ok.left - 6);
    EXPECT_EQ(smart.right, mask.left - 4);
    EXPECT_EQ(duplicate.right, smart.left - 4);
    EXPECT_EQ(mask.Width(), 30);
    EXPECT_EQ(t.rectOf(t.panel.OutputLabel()).right, duplicate.left - 4);
    // The smart-filter button flips the option and shows its selected images.
    t.panel.SendMessage(WM_COMMAND, CTopPanel::ID_SMART_FILTER, 0);
    EXPECT_TRUE(app.GetFilterOption(FILTER_OPTION_SMART_FILTER));
    t.panel.SendMessage(WM_COMMAND, IDOK, 0);
    EXPECT_EQ(app.commands, (std::vector<UINT>{108}));
    // A newer version reported later shows the notice at the top right within the timer's period.
    app.version = u"2.1";
    t.panel.SendMessage(WM_TIMER, CTopPanel::kVersionTimer, 0);
    EXPECT_TRUE(t.panel.NewVersionNotice().IsWindowVisible());
    EXPECT_EQ(t.rectOf(t.panel.NewVersionNotice()).right, 600 - 15);
}
