// The navigator panel's body: its height by DPI, the overview image window with the
// navigator-rectangle tool filling it, and the refresh it posts to its grandparent after a layout
// while a photo is shown.
#include "display/panels/NaviSubPanel.h"
#include "display/tests/imagewnd_test_support.h"

using namespace PECTRL;
using imgtest::pump;

namespace {

/// The navigator panel's stand-in: counts the refresh requests it receives.
class Grandparent : public CBaseWnd {
public:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == WMP_NAVIGATOR_REFRESH)
            ++refreshes;
        return CBaseWnd::OnWndMsg(message, wParam, lParam, result);
    }
    int refreshes = 0;
};

class NaviSubPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ReleaseAllRenderContexts();
        ASSERT_TRUE(top.CreateEx(WS_POPUP | WS_VISIBLE, 0, CRect(0, 0, 300, 300), u"navigator", nullptr, 0));
        ASSERT_TRUE(parent.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 300, 300), u"title", &top, 1));
        ASSERT_TRUE(panel.Create(0, 0, 260, 0, &parent));
        panel.ShowWindow(SW_SHOW);
        pump();
        top.refreshes = 0;
    }
    void TearDown() override {
        panel.DestroyWindow();
        pump();
        ReleaseAllRenderContexts();
    }
    ctrltest::SimulatedMonitors monitors{96};
    // The photo outlives the windows: the overview's threads read it until the panel is gone.
    decltype(imgtest::makeImage(1, 1, 0)) photo;
    Grandparent top;
    CBaseWnd parent;
    CNaviSubPanel panel;
};

} // namespace

TEST(NaviSubPanelHeight, TwoHundredTwentyPixelsScaledByTheVerticalDpi) {
    const struct {
        UINT dpi;
        int height;
    } cases[] = {{96, 220}, {120, 275}, {144, 330}, {192, 440}};
    CNaviSubPanel panel;
    for (const auto& c : cases)
        EXPECT_EQ(panel.GetHeightFor(GetDpiMetrics(c.dpi, c.dpi)), c.height) << c.dpi;
}

TEST_F(NaviSubPanelTest, TheOverviewFillsThePanelWithTheRectangleToolAndLeavesTheFocusAlone) {
    CRect panelRect, wndRect;
    panel.GetWindowRect(&panelRect);
    EXPECT_EQ(panelRect.Height(), 220);
    ASSERT_NE(panel.m_imageWnd.m_hWnd, nullptr);
    EXPECT_EQ(::GetDlgCtrlID(panel.m_imageWnd.m_hWnd), 1000);
    EXPECT_EQ(panel.m_imageWnd.GetParent(), &panel);
    panel.m_imageWnd.GetWindowRect(&wndRect);
    EXPECT_EQ(wndRect, panelRect);
    EXPECT_EQ(panel.m_imageWnd.GetBkColorIndex(), panel.GetBkColorIndex());
    EXPECT_FALSE(panel.m_imageWnd.m_bTakesFocus);
    EXPECT_EQ(panel.m_imageWnd.m_nCheckerSize, 4);
    ASSERT_EQ(panel.m_imageWnd.Tools().size(), 1u);
    EXPECT_EQ(panel.m_imageWnd.Tools()[0], &panel.m_naviRectTool);
    EXPECT_EQ(panel.m_naviRectTool.GetOwner(), &panel.m_imageWnd);
}

TEST_F(NaviSubPanelTest, ALayoutWithAPhotoPostsOneRefreshToTheGrandparentAndWithoutNone) {
    // Without a photo: the overview follows the panel's size, nothing is posted.
    panel.SetWindowPos(nullptr, 0, 0, 200, 220, SWP_NOMOVE | SWP_NOZORDER);
    pump();
    CRect r;
    panel.m_imageWnd.GetClientRect(&r);
    EXPECT_EQ(r.Width(), 200);
    EXPECT_EQ(r.Height(), 220);
    EXPECT_EQ(top.refreshes, 0);

    photo = imgtest::makeImage(400, 300, 100);
    ASSERT_TRUE(panel.m_imageWnd.SetImage(photo.get(), photo.get(), nullptr, nullptr));
    pump();
    top.refreshes = 0;
    // Posted, not sent: it arrives after the layout, once per layout.
    panel.SetWindowPos(nullptr, 0, 0, 240, 200, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(top.refreshes, 0);
    pump();
    EXPECT_EQ(top.refreshes, 1);
    panel.m_imageWnd.GetClientRect(&r);
    EXPECT_EQ(r.Width(), 240);
    EXPECT_EQ(r.Height(), 200);
    panel.SetWindowPos(nullptr, 0, 0, 250, 200, SWP_NOMOVE | SWP_NOZORDER);
    panel.SetWindowPos(nullptr, 0, 0, 260, 200, SWP_NOMOVE | SWP_NOZORDER);
    pump();
    EXPECT_EQ(top.refreshes, 3);
}
