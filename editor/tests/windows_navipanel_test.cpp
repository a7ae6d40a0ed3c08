// The navigator panel bound to a main image window: the overview's size, the frame following the main
// view, clicks in the overview moving the main view, the view lock and the mask-preview switch.
#include <chrono>

#include "editor/tests/editor_test_support.h"
#include "editor/windows/NaviPanel.h"
#include "windowsystem/mfc/gallery/Gallery.h"
#include "windowsystem/window/WinApi.h"

using namespace PECTRL;

namespace {

std::unique_ptr<CImageDataInfo> grey(int w, int h) {
    auto image = std::make_unique<CImageDataInfo>(w, h, 3, 2);
    std::memset(const_cast<uint8_t*>(image->image().pixels()), 0x80,
                static_cast<size_t>(image->stride() * h));
    return image;
}

struct NaviFixture : ::testing::Test {
    void SetUp() override {
        edtest::loadTexts();
        ASSERT_TRUE(host.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, 700, 400), u"host", nullptr, 0));
        ASSERT_TRUE(main.Create(CRect(300, 0, 700, 300), &host, 900));
        main.SetNavigatorLink(1);
        ASSERT_TRUE(accordion.Create(0, 0, 280, &host, 500));
        panel = new CLumidermaNaviPanel(&naviHost);
        ASSERT_GE(accordion.AddPanel(&panel->SubPanel(), u"Navigator", 0, panel), 0);
        PumpWaitingMessages();
    }
    void TearDown() override {
        panel->BindImageWnd(nullptr);
        host.DestroyWindow();
        PumpWaitingMessages();
    }
    gallery::SimulatedMonitors monitors{96};
    INaviPanelHost naviHost;
    CBaseWnd host;
    CImageWnd main;
    CAccordionPanelHost accordion{1, 1};
    CLumidermaNaviPanel* panel = nullptr;
};

} // namespace

TEST_F(NaviFixture, OverviewSizeFrameClicksAndLock) {
    EXPECT_EQ(CLumidermaNaviPanel::Instance(), panel);
    EXPECT_EQ(panel->SubPanel().GetHeightFor(panel->GetDpiContext()->metrics), 220);
    for (const auto& [w, h, ow, oh] :
         std::vector<std::array<int, 4>>{{800, 600, 267, 200}, {200, 150, 200, 150}}) {
        auto photo = grey(w, h);
        ASSERT_TRUE(main.SetImage(photo.get(), photo.get(), nullptr, nullptr));
        panel->BindImageWnd(&main);
        panel->UpdateOverview();
        ASSERT_NE(panel->Overview().GetDisplayImage(), nullptr);
        EXPECT_EQ(panel->Overview().GetImageWidth(), ow);
        EXPECT_EQ(panel->Overview().GetImageHeight(), oh);
        panel->BindImageWnd(nullptr);
        main.ClearImage(0);
        panel->Overview().ClearImage(0);
    }
    {
        // Asked to follow soon (a photo just opened), the overview is made once the message loop runs.
        auto photo = grey(800, 600);
        ASSERT_TRUE(main.SetImage(photo.get(), photo.get(), nullptr, nullptr));
        panel->BindImageWnd(&main);
        panel->UpdateOverviewSoon();
        EXPECT_EQ(panel->Overview().GetDisplayImage(), nullptr);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        PumpMessagesUntil(
            [&] { return panel->Overview().GetDisplayImage() || std::chrono::steady_clock::now() >= until; });
        ASSERT_NE(panel->Overview().GetDisplayImage(), nullptr);
        EXPECT_EQ(panel->Overview().GetImageWidth(), 267);
        panel->BindImageWnd(nullptr);
        main.ClearImage(0);
        panel->Overview().ClearImage(0);
    }
    auto photo = grey(800, 600);
    ASSERT_TRUE(main.SetImage(photo.get(), photo.get(), nullptr, nullptr));
    main.SetZoom(ZOOM_ONE);
    panel->BindImageWnd(&main);
    panel->UpdateOverview();
    // The frame follows the main view as fractions of the photo.
    float view[4];
    main.GetViewRect(view);
    const float* frame = panel->SubPanel().m_naviRectTool.GetViewRect();
    EXPECT_NEAR(frame[0], view[0] / 800, 1e-6);
    EXPECT_NEAR(frame[2], view[2] / 800, 1e-6);
    // A click at (u, v) in the overview centres the main view on that point of the photo.
    const float uv[2] = {0.75f, 0.5f};
    EXPECT_EQ(panel->SendMessage(WMP_TOOL_NOTIFY, 102, reinterpret_cast<LPARAM>(uv)), 0);
    main.GetViewRect(view);
    EXPECT_NEAR(view[0] + view[2] / 2, 600, 1.0);
    EXPECT_NEAR(view[1] + view[3] / 2, 300, 1.0);
    // Locking the main view disables the overview.
    panel->OnViewLocked(1);
    EXPECT_FALSE(panel->SubPanel().IsWindowEnabled());
    panel->OnViewLocked(0);
    EXPECT_TRUE(panel->SubPanel().IsWindowEnabled());
    // The check box sets the process-wide mask-preview switch.
    EXPECT_FALSE(CLumidermaNaviPanel::IsMaskPreviewOn());
    panel->CheckBox().SetCheck(1);
    panel->SendMessage(WM_COMMAND, CLumidermaNaviPanel::kCheckId, 0);
    EXPECT_TRUE(CLumidermaNaviPanel::IsMaskPreviewOn());
    panel->CheckBox().SetCheck(0);
    panel->SendMessage(WM_COMMAND, CLumidermaNaviPanel::kCheckId, 0);
    EXPECT_FALSE(CLumidermaNaviPanel::IsMaskPreviewOn());
    // Skin-mask settings round-trip under the lock; no body mask was ever taken.
    SkinMaskParams p, out;
    p.tolerance = 42;
    panel->SetSkinMaskParam(p);
    EXPECT_EQ(panel->GetSkinMaskParam(out).tolerance, 42);
    EXPECT_EQ(panel->GetPreviewMask(0), nullptr);
}
