// The panel host on a real X display (Xvfb): the window is resized from outside and a docking bar is
// opened and closed with the mouse through xdotool; bars, panels and the centre view follow.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "controls/DpiScale.h"
#include "controls/panels/PanelHost.h"
#include "controls/panels/panels_pvt.h"
#include "platform/process/ChildProcess.h"
#include "windowsystem/mfc/tests/translated_pump.h"
#include "windowsystem/xlib/tests/display_environment.h"

using namespace PECTRL;

namespace {

using displaytest::g_presenter;

/// Handles what the display reported until it stays quiet.
void settle() {
    int quiet = 0;
    for (int round = 0; round < 200 && quiet < 3; ++round) {
        g_presenter->sync();
        quiet = mfctest::pumpTranslated() ? 0 : quiet + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

/// One xdotool command chain, then the display's answer handled.
bool xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    childprocess::StartOptions o;
    o.arguments = std::move(arguments);
    o.searchPath = true;
    std::string error;
    const pid_t pid = childprocess::start(o, &error);
    int status = 0;
    const bool ok = pid != 0 && childprocess::waitFor(pid, 20000, &status) && status == 0;
    settle();
    return ok;
}

class Panel : public CDockablePanel {
public:
    explicit Panel(int thickness96) : thickness(thickness96) {}
    int GetDefaultThickness(DPI_METRICS* m) override { return ScaleByDpi(thickness, m->xDpi); }
    int thickness;
};

CRect placeOf(const CWnd& w) {
    return panel_detail::rectInParent(&w);
}

} // namespace

TEST(PanelHostOnDisplay, ResizedAndABarOpenedWithTheMouse) {
    CPanelHost host;
    ASSERT_TRUE(host.Create(WS_POPUP | WS_VISIBLE, CRect(100, 100, 900, 700), nullptr, 0));
    CD2DBaseWnd centre;
    ASSERT_TRUE(centre.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), u"centre", &host, 2000));
    ASSERT_TRUE(host.AddCenterView(&centre, u"image"));
    Panel top(40), bottom(30), left(220), right(260);
    ASSERT_TRUE(host.DockPanel(DOCK_TOP, &top, 0));
    ASSERT_TRUE(host.DockPanel(DOCK_BOTTOM, &bottom, 0));
    ASSERT_TRUE(host.DockPanel(DOCK_LEFT, &left, 1));
    ASSERT_TRUE(host.DockPanel(DOCK_RIGHT, &right, 1));
    settle();
    const std::string xid = std::to_string(g_presenter->xWindowOf(host.m_hWnd));
    ASSERT_NE(xid, "0");
    EXPECT_EQ(placeOf(centre), CRect(18, 18, 800 - 18, 600 - 18));

    // Resized from outside: the bars and the centre take the new size.
    ASSERT_TRUE(xdotool({"windowsize", "--sync", xid, "1000", "700"}));
    CRect client;
    host.GetClientRect(&client);
    ASSERT_EQ(client, CRect(0, 0, 1000, 700));
    EXPECT_EQ(placeOf(centre), CRect(18, 18, 1000 - 18, 700 - 18));
    EXPECT_EQ(placeOf(host.Bar(DOCK_RIGHT)), CRect(1000 - 18, 18, 1000, 700 - 18));
    EXPECT_EQ(placeOf(host.Bar(DOCK_BOTTOM)), CRect(0, 700 - 18, 1000, 700));

    // A click on the right bar opens its panel for good: the centre gives up the panel's width.
    CRect bar;
    host.Bar(DOCK_RIGHT).GetWindowRect(&bar);
    ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(bar.CenterPoint().x),
                         std::to_string(bar.CenterPoint().y), "click", "1"}));
    EXPECT_EQ(host.Bar(DOCK_RIGHT).GetState(), DOCK_BAR_OPEN);
    EXPECT_TRUE(right.IsWindowVisible());
    EXPECT_EQ(placeOf(right), CRect(1000 - 18 - 260, 18, 1000 - 18, 700 - 18));
    EXPECT_EQ(placeOf(centre), CRect(18, 18, 1000 - 18 - 260, 700 - 18));

    // Resized again while open: the open panel keeps its width at the new right edge.
    ASSERT_TRUE(xdotool({"windowsize", "--sync", xid, "900", "650"}));
    EXPECT_EQ(placeOf(right), CRect(900 - 18 - 260, 18, 900 - 18, 650 - 18));
    EXPECT_EQ(placeOf(centre), CRect(18, 18, 900 - 18 - 260, 650 - 18));

    // The top bar opened by the mouse too: the side columns start below the top panel.
    CRect topBar;
    host.Bar(DOCK_TOP).GetWindowRect(&topBar);
    ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(topBar.CenterPoint().x),
                         std::to_string(topBar.CenterPoint().y), "click", "1"}));
    EXPECT_EQ(host.Bar(DOCK_TOP).GetState(), DOCK_BAR_OPEN);
    EXPECT_EQ(placeOf(centre), CRect(18, 18 + 40, 900 - 18 - 260, 650 - 18));
    EXPECT_EQ(placeOf(right).top, 18 + 40);

    // A second click on the right bar closes it again.
    host.Bar(DOCK_RIGHT).GetWindowRect(&bar);
    ASSERT_TRUE(xdotool({"mousemove", "--sync", std::to_string(bar.CenterPoint().x),
                         std::to_string(bar.CenterPoint().y), "click", "1"}));
    EXPECT_EQ(host.Bar(DOCK_RIGHT).GetState(), DOCK_BAR_CLOSED);
    EXPECT_FALSE(right.IsWindowVisible());
    EXPECT_EQ(placeOf(centre), CRect(18, 18 + 40, 900 - 18, 650 - 18));
    host.DestroyWindow();
    settle();
}
