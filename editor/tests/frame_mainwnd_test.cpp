// The main window: the layout of its panels at two sizes and two DPIs with the empty state, the menu
// commands handed to the application and the rules that grey and check the menus, refine mode, and what
// the dock panels and closing the window store in the settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "controls/DpiScale.h"
#include "controls/images/DpiAwareImage.h"
#include "editor/frame/MainWnd.h"
#include "editor/gallery/SampleMainWndHost.h"
#include "editor/tests/editor_test_support.h"
#include "windowsystem/mfc/gallery/Gallery.h"
#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/Presenter.h"
#include "windowsystem/window/tests/surface_oracle.h"

using namespace PECTRL;

namespace {

/// A main window on one simulated monitor of a DPI, created at cx x cy device pixels and shown.
struct MainWndScene {
    gallery::SimulatedMonitors monitors;
    editorgallery::SampleMainWndHost app;
    std::unique_ptr<CMainWnd> wnd;

    explicit MainWndScene(UINT dpi = 96, bool standalone = true) : monitors{dpi} {
        edtest::loadTexts();
        app.standalone = standalone;
    }
    bool create(int cx = 1600, int cy = 1000) {
        wnd = std::make_unique<CMainWnd>(&app);
        if (!wnd->CreateFrame(CRect(0, 0, cx, cy), u"Lumiderma", nullptr))
            return false;
        wnd->ShowWindow(SW_SHOW);
        PumpWaitingMessages();
        return true;
    }
    ~MainWndScene() { wnd.reset(); }

    /// The application opened a photo: its history starts, the window leaves the empty state.
    void openPhoto() {
        app.image = true;
        app.session.OnImageOpened();
        wnd->SetEmptyState(0);
    }
    /// A command as the menu (code 0) or an accelerator (code 1) sends it.
    void command(UINT id, UINT code = 0, LPARAM control = 0) {
        wnd->SendMessage(WM_COMMAND, MAKEWPARAM(id, code), control);
    }
    /// The popup's item state after the window prepared it for opening.
    UINT stateAfterInit(HMENU popup, UINT id) {
        wnd->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0);
        return ::GetMenuState(popup, id, MF_BYCOMMAND);
    }
    bool grey(HMENU popup, UINT id) { return (stateAfterInit(popup, id) & MF_GRAYED) != 0; }
    bool checked(HMENU popup, UINT id) { return (stateAfterInit(popup, id) & MF_CHECKED) != 0; }
};

CRect rectIn(CWnd& parent, CWnd& child) {
    CRect r;
    child.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    return r;
}

} // namespace

TEST(MainWnd, LayoutAtTwoSizesAndTwoDpis) {
    struct Case {
        UINT dpi;
        int cx, cy;
    };
    for (const Case c :
         {Case{96, 1600, 1000}, Case{96, 1100, 720}, Case{144, 2400, 1500}, Case{144, 1400, 1000}}) {
        SCOPED_TRACE(testing::Message() << c.dpi << " DPI, " << c.cx << " x " << c.cy);
        MainWndScene scene(c.dpi);
        ASSERT_TRUE(scene.create(c.cx, c.cy));
        CMainWnd& w = *scene.wnd;
        CRect frame;
        ::GetFrameClientRect(w.m_hWnd, &frame);
        EXPECT_GT(::GetMenuBarHeight(w.m_hWnd), 0);
        EXPECT_EQ(frame.top, ::GetMenuBarHeight(w.m_hWnd));

        CWnd* parts[] = {&w.TopPanel(), &w.BottomPanel(), &w.LeftPanel(), &w.RightPanel(), &w.DisplayArea()};
        std::vector<CRect> rects;
        for (CWnd* part : parts) {
            ASSERT_TRUE(part->m_hWnd);
            EXPECT_TRUE(part->IsWindowVisible());
            const CRect r = rectIn(w, *part);
            EXPECT_GT(r.Width(), 0);
            EXPECT_GT(r.Height(), 0);
            EXPECT_TRUE(r.left >= frame.left && r.top >= frame.top && r.right <= frame.right &&
                        r.bottom <= frame.bottom)
                << "outside the frame";
            rects.push_back(r);
        }
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j)
                EXPECT_FALSE(CRect().IntersectRect(rects[i], rects[j]))
                    << "parts " << i << " and " << j << " overlap";

        EXPECT_EQ(rects[0].Height(), ScaleByDpi(56, c.dpi));
        EXPECT_EQ(rects[1].Height(), ScaleByDpi(120, c.dpi));
        EXPECT_EQ(rects[2].Width(), ScaleByDpi(250, c.dpi));
        EXPECT_EQ(rects[3].Width(), ScaleByDpi(295, c.dpi));
        // The display area takes what the bars and the panels leave.
        const int bar = ScaleByDpi(18, c.dpi);
        EXPECT_EQ(rects[4].left, rects[2].right);
        EXPECT_EQ(rects[4].right, rects[3].left);
        EXPECT_EQ(rects[4].top, rects[0].bottom);
        EXPECT_EQ(rects[4].bottom, rects[1].top);
        EXPECT_EQ(rects[2].left, bar);
        EXPECT_EQ(frame.right - rects[3].right, bar);

        // The sections of both columns are there.
        EXPECT_TRUE(w.NaviPanel().m_hWnd && w.SnapshotPanel().m_hWnd && w.HistoryPanel().m_hWnd);
        EXPECT_TRUE(w.PresetsPanel().m_hWnd && w.SkinMaskPanel().m_hWnd && w.RefinePanel().m_hWnd);
        EXPECT_EQ(w.RightPanel().Page().Middle().Accordion().GetCount(), 4);
        EXPECT_EQ(w.LeftPanel().Page().Middle().Accordion().GetCount(), 2);

        // Empty: the picture at the DPI with its prompt, the side panels and the bar disabled.
        ASSERT_TRUE(w.IsEmptyState());
        CImageWnd& main = *w.MainImageWnd();
        EXPECT_EQ(main.GetDisplayImage(), &w.ShownPicture());
        EXPECT_EQ(w.ShownPicture().width(), ScaleByDpi(222, c.dpi));
        EXPECT_EQ(w.ShownPicture().height(), ScaleByDpi(300, c.dpi));
        const std::vector<IImageWndTool*>& tools = main.Tools();
        EXPECT_EQ(tools.size(), 2u);
        ASSERT_EQ(w.HotAreaTool().Areas().size(), 1u);
        EXPECT_EQ(CRect(w.HotAreaTool().Areas()[0]),
                  CRect(ScaleRectForDpi({9, 222, 214, 270}, c.dpi, c.dpi)));
        ASSERT_EQ(w.TextTool().Items().size(), 1u);
        EXPECT_FALSE(w.LeftPanel().IsWindowEnabled());
        EXPECT_FALSE(w.RightPanel().IsWindowEnabled());
        EXPECT_TRUE(w.TopPanel().IsWindowEnabled());
        EXPECT_TRUE(w.BottomPanel().IsWindowEnabled());
        EXPECT_FALSE(w.DisplayArea().Panel().IsWindowEnabled());

        // A photo: the picture and its tools go, the panels and the bar come back.
        scene.app.image = true;
        w.SetEmptyState(0);
        EXPECT_FALSE(w.IsEmptyState());
        EXPECT_EQ(main.GetDisplayImage(), nullptr);
        EXPECT_TRUE(main.Tools().empty());
        EXPECT_TRUE(w.LeftPanel().IsWindowEnabled());
        EXPECT_TRUE(w.RightPanel().IsWindowEnabled());
        EXPECT_TRUE(w.DisplayArea().Panel().IsWindowEnabled());
        // And back.
        w.SetEmptyState(1);
        EXPECT_EQ(main.GetDisplayImage(), &w.ShownPicture());
    }
}

// Asked for less than its least size (800 x 600 at 96 DPI, scaled with the DPI), the window is made at that
// size, its surface with it, and keeps it when sized smaller; the right column keeps its width there and
// every control of the skin-mask section stays inside the section.
TEST(MainWnd, TheLeastSizeHoldsAndTheRightColumnFitsInIt) {
    for (const UINT dpi : {96u, 144u}) {
        SCOPED_TRACE(testing::Message() << dpi << " DPI");
        MainWndScene scene(dpi);
        // The program's own English texts (the test dictionary's texts are the long keys).
        PECTRL::LoadLanguageFiles(u"" LUMIDERMA_PROGRAM_FOLDER "/dict");
        ASSERT_TRUE(scene.create(ScaleByDpi(640, dpi), ScaleByDpi(480, dpi)));
        CMainWnd& w = *scene.wnd;
        const CSize least(ScaleByDpi(800, dpi), ScaleByDpi(600, dpi));
        CRect r;
        w.GetWindowRect(&r);
        EXPECT_EQ(r.Size(), least);
        const WindowSurface surface = GetWindowPresenter()->surface(w.m_hWnd);
        EXPECT_EQ(CSize(surface.width, surface.height), least);
        w.SetWindowPos(nullptr, 0, 0, ScaleByDpi(700, dpi), ScaleByDpi(500, dpi), SWP_NOMOVE | SWP_NOZORDER);
        w.GetWindowRect(&r);
        EXPECT_EQ(r.Size(), least);
        POINT most{};
        POINT leastTrack{};
        ASSERT_TRUE(GetWindowTrackLimits(w.m_hWnd, &leastTrack, &most));
        EXPECT_EQ(CSize(leastTrack.x, leastTrack.y), least);

        scene.openPhoto();
        PumpWaitingMessages();
        EXPECT_EQ(rectIn(w, w.RightPanel()).Width(), ScaleByDpi(295, dpi));
        CSkinMaskPanel& panel = w.SkinMaskPanel();
        CRect client;
        panel.GetClientRect(&client);
        for (HWND h = ::GetWindow(panel.m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
            if (!(::GetWindowLongPtr(h, GWL_STYLE) & WS_VISIBLE))
                continue;
            CRect child;
            ::GetWindowRect(h, &child);
            panel.ScreenToClient(&child);
            EXPECT_TRUE(child.left >= 0 && child.right <= client.right)
                << "control " << ::GetDlgCtrlID(h) << " at " << child.left << ".." << child.right
                << " leaves the section (0.." << client.right << ")";
        }
    }
}

// On a 1920 x 1080 screen at 192 DPI the least size (1600 x 1200) is taller than the screen: the
// work area bounds it, so the window made at the screen's size or maximised stays on the screen, and
// asked for less it is made as tall as the screen.
TEST(MainWnd, TheLeastSizeStaysInsideASmallerWorkArea) {
    gallery::fixedScreenPixels() = true;
    struct Restore {
        ~Restore() { gallery::fixedScreenPixels() = false; }
    } restore;
    MainWndScene scene(192);
    ASSERT_TRUE(scene.create(1920, 1080));
    CMainWnd& w = *scene.wnd;
    CRect r;
    w.GetWindowRect(&r);
    EXPECT_EQ(r.Size(), CSize(1920, 1080));
    POINT least{}, most{};
    ASSERT_TRUE(GetWindowTrackLimits(w.m_hWnd, &least, &most));
    EXPECT_EQ(CSize(least.x, least.y), CSize(1600, 1080));
    w.SetWindowPos(nullptr, 0, 0, 1000, 700, SWP_NOMOVE | SWP_NOZORDER);
    w.GetWindowRect(&r);
    EXPECT_EQ(r.Size(), CSize(1600, 1080));
    w.ShowWindow(SW_MAXIMIZE);
    PumpWaitingMessages();
    w.GetWindowRect(&r);
    EXPECT_EQ(r, CRect(0, 0, 1920, 1080));
}

// Moving the empty window to a monitor of another DPI rescales the picture into the other copy, the
// prompt and its font; moving back takes the first copy again.
TEST(MainWnd, EmptyPictureFollowsTheMonitorDpi) {
    edtest::loadTexts();
    gallery::SimulatedMonitors monitors{96, 144};
    editorgallery::SampleMainWndHost app;
    CMainWnd w(&app);
    ASSERT_TRUE(w.CreateFrame(CRect(50, 50, 1250, 850), u"Lumiderma", nullptr));
    w.ShowWindow(SW_SHOW);
    PumpWaitingMessages();
    ASSERT_EQ(w.ShownCopyIndex(), 0);
    w.MoveWindow(monitors.left(1) + 50, 50, 1800, 1200, 1);
    PumpWaitingMessages();
    ASSERT_EQ(w.GetDpiContext()->metrics->yDpi, 144u);
    EXPECT_EQ(w.ShownCopyIndex(), 1);
    EXPECT_EQ(w.ShownPicture().width(), 333);
    EXPECT_EQ(w.MainImageWnd()->GetDisplayImage(), &w.ShownPicture());
    ASSERT_EQ(w.HotAreaTool().Areas().size(), 1u);
    EXPECT_EQ(CRect(w.HotAreaTool().Areas()[0]), CRect(14, 333, 321, 405));
    w.MoveWindow(50, 50, 1200, 800, 1);
    PumpWaitingMessages();
    EXPECT_EQ(w.ShownCopyIndex(), 0);
    EXPECT_EQ(w.ShownPicture().width(), 222);
    EXPECT_EQ(CRect(w.HotAreaTool().Areas()[0]), CRect(9, 222, 214, 270));
}

TEST(MainWnd, ScaleRectForDpiScalesEachSideByItsOwnDpi) {
    EXPECT_EQ(CRect(ScaleRectForDpi({-10, 10, 9, 222}, 144, 144)), CRect(-15, 15, 14, 333));
    EXPECT_EQ(CRect(ScaleRectForDpi({-10, 10, 9, 222}, 96, 120)), CRect(-10, 13, 9, 278));
    EXPECT_EQ(UnscaleFromDpi(240, 144), 160);
    EXPECT_EQ(UnscaleFromDpi(-15, 144), -10);
}

TEST(MainWnd, MenuAndAcceleratorCommandsGoToTheApplication) {
    MainWndScene scene;
    ASSERT_TRUE(scene.create());
    scene.command(APPCMD_OPEN);             // menu
    scene.command(APPCMD_UNDO, 1);          // accelerator
    scene.command(APPCMD_ZOOM_IN);          // view
    scene.command(APPCMD_RECENT_FIRST + 2); // a recent file
    scene.command(99);                      // below the application's ids
    scene.command(APPCMD_SAVE, 0, 0x1234);  // from a control
    scene.command(APPCMD_SAVE, 2);          // another notification code
    EXPECT_EQ(scene.app.commands,
              (std::vector<UINT>{APPCMD_OPEN, APPCMD_UNDO, APPCMD_ZOOM_IN, APPCMD_RECENT_FIRST + 2}));
    scene.wnd->EnableWindow(0);
    scene.command(APPCMD_SAVE);
    scene.wnd->EnableWindow(1);
    EXPECT_EQ(scene.app.commands.size(), 4u);
}

TEST(MainWnd, OpeningByPromptDropAndCommandLine) {
    MainWndScene scene;
    scene.app.commandLineFile = u"/photos/first.jpg";
    ASSERT_TRUE(scene.create());
    // The command line's file opens from the posted message, after creation.
    EXPECT_EQ(scene.app.opened, (std::vector<std::u16string>{u"/photos/first.jpg"}));
    EXPECT_EQ(scene.app.openedFromBrowser, (std::vector<int>{0}));
    // The prompt's hot area (index 0) asks for the open dialog; another area does nothing.
    int64_t index = 0;
    scene.wnd->SendMessage(WMP_TOOL_NOTIFY, 102, reinterpret_cast<LPARAM>(&index));
    index = 1;
    scene.wnd->SendMessage(WMP_TOOL_NOTIFY, 102, reinterpret_cast<LPARAM>(&index));
    // Only the first of several dropped files opens.
    std::list<CString> dropped{CString(u"/a.jpg"), CString(u"/b.jpg")};
    scene.wnd->OnDropFiles(dropped);
    EXPECT_EQ(scene.app.opened, (std::vector<std::u16string>{u"/photos/first.jpg", u"<dialog>", u"/a.jpg"}));
}

// The main window's icon is the product's icon, in every size the program's artwork has.
TEST(MainWnd, TheWindowIconIsTheProductsIcon) {
    DpiImageCache* const before = GetIconImageCache();
    DpiImageCache icons;
    SetIconImageCache(&icons);
    {
        MainWndScene scene;
        ASSERT_TRUE(scene.create());
        const std::vector<WindowIconPicture> pictures = GetWindowIcon(scene.wnd->m_hWnd);
        ASSERT_EQ(pictures.size(), std::size(kImageDpis));
        EXPECT_EQ(pictures.front().width, 32);
        EXPECT_EQ(pictures.back().width, 96);
        for (const WindowIconPicture& p : pictures) {
            ASSERT_EQ(p.pixels.size(), size_t(p.width) * size_t(p.height));
            // The skin disc at (14.5, 17.5) of 32 units: opaque, light and warm (0xAARRGGBB).
            const uint32_t v =
                p.pixels[size_t(p.height * 35 / 64) * size_t(p.width) + size_t(p.width * 29 / 64)];
            const int a = int(v >> 24), r = (v >> 16) & 255, g = (v >> 8) & 255, b = v & 255;
            EXPECT_EQ(a, 255) << p.width;
            EXPECT_TRUE(r > 225 && r > g && g > b && b > 160) << p.width << ": " << std::hex << v;
        }
    }
    SetIconImageCache(before);
}

TEST(MainWnd, ClippingFlagsChangeOneBitEach) {
    MainWndScene scene;
    ASSERT_TRUE(scene.create());
    scene.wnd->SendMessage(WMP_SHADOW_CLIPPING, 1, 0);
    scene.wnd->SendMessage(WMP_HIGHLIGHT_CLIPPING, 0, 0);
    EXPECT_EQ(scene.wnd->GetDisplayFlags(), 0x1);
    scene.wnd->SendMessage(WMP_HIGHLIGHT_CLIPPING, 1, 0);
    EXPECT_EQ(scene.wnd->GetDisplayFlags(), 0x3);
    scene.wnd->SendMessage(WMP_SHADOW_CLIPPING, 0, 0);
    EXPECT_EQ(scene.wnd->GetDisplayFlags(), 0x2);
}

TEST(MainWnd, MenuStatesFollowThePhotoAndTheHistory) {
    MainWndScene scene;
    ASSERT_TRUE(scene.create());
    CMainWnd& w = *scene.wnd;
    // No photo: Save, Save As, Close, every View item and every product Edit item are grey.
    for (UINT id : {APPCMD_SAVE, APPCMD_SAVE_AS, APPCMD_CLOSE})
        EXPECT_TRUE(scene.grey(w.FileMenu(), id)) << id;
    EXPECT_FALSE(scene.grey(w.FileMenu(), APPCMD_OPEN));
    for (UINT id = APPCMD_VIEW_SINGLE; id <= APPCMD_ZOOM_OUT; ++id)
        EXPECT_TRUE(scene.grey(w.ViewMenu(), id)) << id;
    for (UINT id = APPCMD_UNDO; id <= APPCMD_SHOW_PAINTED_AREA; ++id)
        EXPECT_TRUE(scene.grey(w.EditMenu(), id)) << id;

    // A photo opened with one change: Undo on, Redo grey; after an undo the other way round.
    scene.openPhoto();
    scene.app.session.OnParamChanged(10, nullptr);
    EXPECT_FALSE(scene.grey(w.FileMenu(), APPCMD_SAVE));
    EXPECT_FALSE(scene.grey(w.ViewMenu(), APPCMD_ZOOM_FIT));
    EXPECT_TRUE(scene.checked(w.ViewMenu(), APPCMD_VIEW_SINGLE));
    EXPECT_FALSE(scene.grey(w.EditMenu(), APPCMD_UNDO));
    EXPECT_TRUE(scene.grey(w.EditMenu(), APPCMD_REDO));
    scene.app.session.Undo();
    EXPECT_TRUE(scene.grey(w.EditMenu(), APPCMD_UNDO));
    EXPECT_FALSE(scene.grey(w.EditMenu(), APPCMD_REDO));
    for (UINT id : {APPCMD_RESET_ADJUSTMENTS, APPCMD_CREATE_SNAPSHOT, APPCMD_CREATE_PRESET,
                    APPCMD_MANAGE_PRESETS, APPCMD_SHOW_MASK, APPCMD_COLOR_PICK, APPCMD_REFINE_MASK})
        EXPECT_FALSE(scene.grey(w.EditMenu(), id)) << id;
    // Outside refine mode the refine items are grey; the mask display shows its check.
    EXPECT_TRUE(scene.grey(w.EditMenu(), APPCMD_REFINE_TARGET));
    EXPECT_TRUE(scene.grey(w.EditMenu(), APPCMD_SHOW_PAINTED_AREA));
    EXPECT_FALSE(scene.checked(w.EditMenu(), APPCMD_SHOW_MASK));
    scene.app.maskShown = true;
    EXPECT_TRUE(scene.checked(w.EditMenu(), APPCMD_SHOW_MASK));
    // The skin-mask section switched off: its items grey.
    w.SkinMaskPanel().EnableWindow(0);
    EXPECT_TRUE(scene.grey(w.EditMenu(), APPCMD_COLOR_PICK));
    EXPECT_FALSE(scene.grey(w.EditMenu(), APPCMD_RESET_ADJUSTMENTS));
}

TEST(MainWnd, ThePickerToolsReachTheSkinMaskPanel) {
    MainWndScene scene;
    ASSERT_TRUE(scene.create());
    CMainWnd& w = *scene.wnd;
    scene.openPhoto();
    CSkinMaskPanel& panel = w.SkinMaskPanel();
    for (auto& picker : scene.app.pickers)
        EXPECT_EQ(picker.GetNotifyWnd(), &panel);

    // A click on skin with the set picker: the samples of the tool's notices set the colour box.
    panel.SendMessage(WM_COMMAND, MAKEWPARAM(1009, BN_CLICKED), 0);
    EXPECT_TRUE(panel.m_pickers[0].IsSelected());
    const SkinMaskParams before = scene.app.session.Params().skinMask;
    auto skin = std::make_unique<COLORPICK_DATA>();
    skin->count = 1;
    const double rgb[3] = {0.78, 0.57, 0.47};
    for (int c = 0; c < 3; ++c)
        skin->raw[0][c] = skin->adjusted[0][c] = skin->srgb[0][c] = rgb[c];
    IMGWND_TOOL::CColorPicker& picker = scene.app.pickers[1];
    picker.Notify(IMGWND_TOOL::COLORPICK_NOTIFY_HOVER, reinterpret_cast<LPARAM>(skin.get()));
    EXPECT_TRUE(panel.MaskRoad().SampleShown()) << "hovering shows the sample";
    EXPECT_EQ(BoxOf(scene.app.session.Params().skinMask), BoxOf(before)) << "hovering changes nothing";
    picker.Notify(IMGWND_TOOL::COLORPICK_NOTIFY_PICKED, reinterpret_cast<LPARAM>(skin.get()));
    picker.Notify(IMGWND_TOOL::COLORPICK_NOTIFY_FINISHED, reinterpret_cast<LPARAM>(skin.get()));
    const SkinColorBox picked = BoxOf(scene.app.session.Params().skinMask);
    EXPECT_NE(picked, BoxOf(before));
    EXPECT_EQ(picked, ClampPickedBox(PickSampleBox(*skin, false, nullptr))) << "the box of the sampled skin";
    EXPECT_FALSE(scene.app.session.Params().skinMask.auto_);
    EXPECT_TRUE(panel.m_pickers[1].IsSelected()) << "after a set, further picks expand";

    // Another section's slider takes the tools away: the picker buttons go out.
    w.DisplayArea().AddTool(&scene.app.pickers[0], 1, 0);
    w.DisplayArea().AddTool(&scene.app.pickers[1], 0, 1);
    w.DisplayArea().RemoveTool(&scene.app.pickers[0], 1, 0);
    w.DisplayArea().RemoveTool(&scene.app.pickers[1], 0, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(panel.m_pickers[i].IsSelected()) << i;
    EXPECT_FALSE(panel.MaskRoad().PickerOn());

    // The window gone, the tools no longer point at it.
    scene.wnd->DestroyWindow();
    scene.wnd.reset();
    for (auto& tool : scene.app.pickers)
        EXPECT_EQ(tool.GetNotifyWnd(), nullptr);
}

TEST(MainWnd, FileMenuOfAHostSessionAndTheRecentList) {
    {
        MainWndScene scene(96, false);
        scene.app.helperPlugin = true;
        scene.app.settings.browserFolders = {u"/kept"};
        scene.app.settings.dockOpen[DOCK_BOTTOM] = 0;
        ASSERT_TRUE(scene.create());
        CMainWnd& w = *scene.wnd;
        // No photo browser in a session; the output options are checked from the application.
        EXPECT_EQ(w.GetDockedPanel(DOCK_BOTTOM), nullptr);
        EXPECT_FALSE(w.BottomPanel().m_hWnd);
        EXPECT_EQ(::GetMenuState(w.FileMenu(), APPCMD_OPEN, MF_BYCOMMAND), static_cast<UINT>(-1));
        EXPECT_TRUE(scene.checked(w.FileMenu(), FILTER_OPTION_SMART_FILTER));
        EXPECT_FALSE(scene.checked(w.FileMenu(), FILTER_OPTION_DUPLICATE_LAYER));
        scene.wnd->SendMessage(WM_CLOSE, 0, 0);
        EXPECT_EQ(scene.app.releases, 1);
        EXPECT_EQ(scene.app.closes, 1);
        // No browser: its history and its bar's state stay as they were.
        EXPECT_EQ(scene.app.settings.browserFolders, std::vector<std::u16string>{u"/kept"});
        EXPECT_EQ(scene.app.settings.dockOpen[DOCK_BOTTOM], 0);
    }
    MainWndScene scene;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lm-recent-test";
    std::filesystem::create_directories(folder);
    const std::filesystem::path kept = folder / "kept.jpg";
    std::ofstream(kept) << "x";
    scene.app.recent = {kept.u16string(), u"", (folder / "gone.jpg").u16string(), kept.u16string()};
    ASSERT_TRUE(scene.create());
    HMENU recent = scene.wnd->RecentMenu();
    scene.wnd->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(recent), 1);
    // Empty and deleted entries leave the application's list too.
    EXPECT_EQ(scene.app.recent, (std::vector<std::u16string>{kept.u16string(), kept.u16string()}));
    ASSERT_EQ(::GetMenuItemCount(recent), 2);
    EXPECT_EQ(::GetMenuItemID(recent, 1), APPCMD_RECENT_FIRST + 1);
    scene.app.recent.pop_back();
    scene.wnd->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(recent), 1);
    EXPECT_EQ(::GetMenuItemCount(recent), 1);
    std::filesystem::remove_all(folder);
}

TEST(MainWnd, RefineModeSwitchesTheRightColumn) {
    MainWndScene scene;
    ASSERT_TRUE(scene.create());
    CMainWnd& w = *scene.wnd;
    scene.openPhoto();
    CAccordionPanelHost& right = w.RightPanel().Page().Middle().Accordion();
    CAccordionPanelHost& left = w.LeftPanel().Page().Middle().Accordion();
    CAccordionTitlePanel* maskSection = right.GetTitlePanel(0);
    ASSERT_NE(maskSection, nullptr);
    EXPECT_EQ(maskSection->Body().GetCurrentPanel(), &w.SkinMaskPanel());

    scene.app.refine = true;
    w.BeginRefineMask();
    EXPECT_EQ(maskSection->Body().GetCurrentPanel(), &w.RefinePanel());
    EXPECT_TRUE(w.RefinePanel().IsWindowEnabled());
    EXPECT_FALSE(w.PresetsPanel().IsWindowEnabled());
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(right.GetTitlePanel(i)->IsWindowEnabled()) << i;
    EXPECT_FALSE(left.GetTitlePanel(0)->IsWindowEnabled());
    EXPECT_FALSE(left.GetTitlePanel(1)->IsWindowEnabled());
    EXPECT_TRUE(w.NaviPanel().IsWindowEnabled());
    // The menus follow: refine items on, mask and preset items grey, the snapshot item stays.
    EXPECT_FALSE(scene.grey(w.EditMenu(), APPCMD_REFINE_TARGET));
    EXPECT_FALSE(scene.grey(w.EditMenu(), APPCMD_SHOW_PAINTED_AREA));
    EXPECT_TRUE(scene.grey(w.EditMenu(), APPCMD_SHOW_MASK));
    EXPECT_TRUE(scene.grey(w.EditMenu(), APPCMD_RESET_ADJUSTMENTS));
    EXPECT_FALSE(scene.grey(w.EditMenu(), APPCMD_CREATE_SNAPSHOT));
    EXPECT_TRUE(scene.grey(w.EditMenu(), APPCMD_UNDO));
    scene.app.brushHistory = true;
    EXPECT_FALSE(scene.grey(w.EditMenu(), APPCMD_UNDO));
    EXPECT_TRUE(scene.grey(w.EditMenu(), APPCMD_REDO));

    scene.app.refine = false;
    w.EndRefineMask();
    EXPECT_EQ(maskSection->Body().GetCurrentPanel(), &w.SkinMaskPanel());
    EXPECT_TRUE(w.PresetsPanel().IsWindowEnabled());
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(right.GetTitlePanel(i)->IsWindowEnabled()) << i;
    EXPECT_TRUE(left.GetTitlePanel(0)->IsWindowEnabled());
    EXPECT_TRUE(scene.grey(w.EditMenu(), APPCMD_REFINE_TARGET));
}

TEST(MainWnd, PanelSizesAndSectionStatesGoIntoTheSettings) {
    {
        MainWndScene scene(144);
        ASSERT_TRUE(scene.create(2400, 1500));
        CBottomPanel& bottom = scene.wnd->BottomPanel();
        for (const auto& [height, stored] : {std::pair{240, 160}, std::pair{360, 200}, std::pair{150, 120}}) {
            bottom.SetWindowPos(nullptr, 0, 0, 2000, height, SWP_NOMOVE | SWP_NOZORDER);
            EXPECT_EQ(scene.app.settings.bottomPanelHeight, stored) << height;
        }
    }
    MainWndScene scene;
    const std::u16string testdata = std::filesystem::path(LUMIDERMA_TEST_DATA).u16string();
    scene.app.settings.browserFolders = {u"/no/such/folder", testdata};
    scene.app.settings.expanded[SECTION_SKIN_TONE] = 0;
    scene.app.settings.dockOpen[DOCK_LEFT] = 0;
    ASSERT_TRUE(scene.create());
    CMainWnd& w = *scene.wnd;
    CRightPanel& right = w.RightPanel();
    for (const auto& [width, stored] : {std::pair{500, 380}, std::pair{200, 295}, std::pair{330, 330}}) {
        right.SetWindowPos(nullptr, 0, 0, width, 800, SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_EQ(scene.app.settings.rightPanelWidth, stored) << width;
    }
    // Saved states came back: the skin-tone section collapsed, the left bar closed.
    CAccordionPanelHost& sections = right.Page().Middle().Accordion();
    EXPECT_TRUE(sections.IsPanelCollapsed(&right.Page().SkinTonePanel()));
    EXPECT_FALSE(sections.IsPanelCollapsed(&right.Page().SkinDetailsPanel()));
    EXPECT_NE(w.Bar(DOCK_LEFT).GetState(), DOCK_BAR_OPEN);
    EXPECT_EQ(w.Bar(DOCK_RIGHT).GetState(), DOCK_BAR_OPEN);
    // The browser took the first saved folder that exists, and fills the bottom strip.
    ASSERT_TRUE(w.Browser().m_hWnd);
    EXPECT_EQ(w.Browser().List().GetLocation(), testdata);
    CRect strip;
    w.BottomPanel().GetClientRect(&strip);
    EXPECT_EQ(rectIn(w.BottomPanel(), w.Browser()), CRect(15, 3, strip.Width() - 15, strip.Height()));

    // Closing stores the bars and the sections (the refine panel shown in the mask section counts for
    // it) and closes the photo.
    scene.app.image = true;
    w.SetEmptyState(0);
    sections.CollapsePanelOf(&right.Page().SkinDetailsPanel());
    sections.ExpandPanelOf(&right.Page().SkinTonePanel());
    w.BeginRefineMask();
    sections.CollapsePanelOf(&w.RefinePanel());
    w.NaviPanel().Collapse();
    w.Bar(DOCK_LEFT).Open();
    w.Bar(DOCK_TOP).Close();
    w.SendMessage(WM_CLOSE, 0, 0);
    EXPECT_FALSE(w.m_hWnd);
    const MAIN_WND_SETTINGS& s = scene.app.settings;
    EXPECT_EQ(std::vector<int>(s.dockOpen, s.dockOpen + 4), (std::vector<int>{0, 1, 1, 1}));
    EXPECT_EQ(std::vector<int>(s.expanded + 1, s.expanded + 6), (std::vector<int>{0, 0, 0, 1, 1}));
    EXPECT_EQ(scene.app.closes, 1);
    EXPECT_EQ(scene.app.releases, 0);
    ASSERT_FALSE(s.browserFolders.empty());
    EXPECT_EQ(s.browserFolders.front(), testdata);
}

TEST(MainWnd, RecordChangedOutsideThePanelsUpdatesTheSwitchesWithoutHistory) {
    MainWndScene scene;
    ASSERT_TRUE(scene.create());
    CMainWnd& w = *scene.wnd;
    scene.openPhoto();
    CAccordionPanelHost& sections = w.RightPanel().Page().Middle().Accordion();
    CAccordionTitlePanel* tone = sections.FindTitleOf(&w.RightPanel().Page().SkinTonePanel());
    ASSERT_NE(tone, nullptr);
    EXPECT_TRUE(tone->GetSwitch());
    scene.app.session.Params().sectionFlags &= ~LumidermaParam::kSkinTone;
    scene.app.session.Params().skinDetails.smooth_amount = 7;
    w.UpdateControls();
    EXPECT_EQ(w.RightPanel().Page().SkinDetailsPanel().m_sliders[0].slider.GetPos(), 7);
    EXPECT_FALSE(tone->GetSwitch());
    EXPECT_FALSE(w.RightPanel().Page().SkinTonePanel().IsWindowEnabled());
    EXPECT_EQ(scene.app.session.History().GetCount(), 1u);
}

// A table of seeded random layout changes of the main window with a photo, at 96 and 144 DPI: the
// right column scrolled, its sections and those of the left column (the Navigator among them)
// collapsed and opened, the bottom bar closed and opened, a snapshot taken or a change recorded (a new
// row pushes the sections below it down), the window resized. After each the picture equals a full
// repaint of the same windows.
TEST(MainWnd, LayoutChangesLeaveTheFullRepaintsPicture) {
    struct Case {
        uint32_t seed;
        UINT dpi;
    };
    for (const Case c : {Case{21, 96}, Case{22, 144}}) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.dpi << " DPI");
        MainWndScene scene(c.dpi);
        ASSERT_TRUE(scene.create(ScaleByDpi(1200, c.dpi), ScaleByDpi(800, c.dpi)));
        scene.openPhoto();
        PumpWaitingMessages();
        CMainWnd& w = *scene.wnd;
        CScrollAccordionPanelHost& right = w.RightPanel().Page().Middle();
        CAccordionPanelHost& left = w.LeftPanel().Page().Middle().Accordion();
        std::mt19937 rng(c.seed);
        auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
        auto toggle = [](CAccordionTitlePanel* title) {
            if (title->IsCollapsed())
                title->Expand();
            else
                title->Collapse();
        };
        int amount = 0;
        for (int step = 0; step < 20; ++step) {
            std::string what;
            switch (pick(7)) {
            case 0: {
                CNoArrowScrollBar& bar = right.ScrollBar();
                bar.SetPos(std::clamp(bar.GetPos() + pick(601) - 300, 0,
                                      std::max(0, bar.GetRange() - bar.GetPage())));
                right.SendMessage(WM_VSCROLL, 0, 0);
                what = "right column scrolled";
                break;
            }
            case 1:
                toggle(right.Accordion().GetTitlePanel(pick(static_cast<int>(right.Accordion().GetCount()))));
                what = "right section";
                break;
            case 2:
                if (pick(2))
                    toggle(&w.NaviPanel());
                else
                    toggle(left.GetTitlePanel(pick(static_cast<int>(left.GetCount()))));
                what = "left section";
                break;
            case 3: {
                CRect bar;
                w.Bar(DOCK_BOTTOM).GetWindowRect(&bar);
                FeedMouseMove(bar.CenterPoint());
                FeedMouseButton(MouseButton::left, true, bar.CenterPoint());
                FeedMouseButton(MouseButton::left, false, bar.CenterPoint());
                what = "bottom bar";
                break;
            }
            case 4: // as the application does when a snapshot is taken
                scene.app.session.CreateSnapshot();
                w.SnapshotPanel().RelayoutInParent();
                what = "snapshot";
                break;
            case 5: // as the application does when a change is recorded
                scene.app.session.Params().skinDetails.smooth_amount = ++amount;
                scene.app.session.OnParamChanged(12, nullptr);
                w.HistoryPanel().RelayoutInParent();
                w.SnapshotPanel().Redraw(1); // the snapshot selection went
                what = "history row";
                break;
            default:
                w.SetWindowPos(nullptr, 0, 0, ScaleByDpi(800 + pick(600), c.dpi),
                               ScaleByDpi(600 + pick(300), c.dpi), SWP_NOMOVE | SWP_NOZORDER);
                what = "resize";
                break;
            }
            FeedMouseMove(CPoint(-100, -100)); // the pointer off the window
            PumpWaitingMessages();
            const std::vector<uint32_t> shown = surfaceoracle::pixelsOf(w.m_hWnd);
            const std::vector<uint32_t> scratch = surfaceoracle::repaintedFromScratch(w.m_hWnd);
            ASSERT_TRUE(surfaceoracle::samePicture(shown, scratch))
                << "step " << step << " (" << what
                << "): " << surfaceoracle::firstDifference(shown, scratch, w.m_hWnd);
        }
    }
}

// Rows added to the left column's lists push the sections below them down: after every snapshot taken
// and every change recorded, at 96 and 144 DPI, the picture equals a full repaint (new snapshot rows
// once drew over the History header and its first row).
TEST(MainWnd, NewSnapshotAndHistoryRowsLeaveTheFullRepaintsPicture) {
    for (const UINT dpi : {96u, 144u}) {
        SCOPED_TRACE(testing::Message() << dpi << " DPI");
        MainWndScene scene(dpi);
        ASSERT_TRUE(scene.create(ScaleByDpi(1200, dpi), ScaleByDpi(800, dpi)));
        scene.openPhoto();
        PumpWaitingMessages();
        CMainWnd& w = *scene.wnd;
        for (int row = 1; row <= 4; ++row) {
            for (const bool snapshot : {true, false}) {
                // What the application does for each (its session host relays to these panels).
                if (snapshot) {
                    scene.app.session.CreateSnapshot();
                    w.SnapshotPanel().RelayoutInParent();
                } else {
                    scene.app.session.Params().skinDetails.smooth_amount = 10 * row;
                    scene.app.session.OnParamChanged(12, nullptr);
                    w.HistoryPanel().RelayoutInParent();
                    w.SnapshotPanel().Redraw(1);
                }
                PumpWaitingMessages();
                const std::vector<uint32_t> shown = surfaceoracle::pixelsOf(w.m_hWnd);
                const std::vector<uint32_t> scratch = surfaceoracle::repaintedFromScratch(w.m_hWnd);
                ASSERT_TRUE(surfaceoracle::samePicture(shown, scratch))
                    << (snapshot ? "snapshot " : "history row ") << row << ": "
                    << surfaceoracle::firstDifference(shown, scratch, w.m_hWnd);
            }
        }
    }
}
