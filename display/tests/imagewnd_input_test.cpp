// The image window's tools and input: the tool list (exclusive names, order, a tool removing itself
// mid-dispatch), clicks against drags and double clicks, the notifications to the parent, Space for
// the before image, capture loss ending a drag, edge autoscroll and the navigator tool's wheel,
// keys, clicks and drags.
#include <string>

#include "display/tests/imagewnd_test_support.h"
#include "display/tools/NavigatorTools.h"

using namespace PECTRL;
using namespace PECTRL::IMGWND_TOOL;
using imgtest::ImageWndFixture;
using imgtest::makeImage;
using imgtest::pump;

namespace {

/// A tool that logs its events.
class LogTool : public IImageWndTool {
public:
    // The log is borrowed, so it must outlive the tool. Several tools can share one log, which
    // then shows the order of events across them. The handles value becomes the answer of every
    // handler that returns a BOOL.
    LogTool(const char* name, uint32_t mask, std::vector<std::string>* log, BOOL handles = 1)
        : m_log(log), m_handles(handles) {
        m_name = name;
        m_eventMask = mask;
    }
    void Attach(CImageWnd* w) override {
        IImageWndTool::Attach(w);
        add("attach");
    }
    void Detach() override {
        IImageWndTool::Detach();
        add("detach");
    }
    // The comma operator logs the event first and then returns m_handles, so an event the tool
    // declines is still logged.
    BOOL OnLButtonDown(UINT, POINT) override { return add("down"), m_handles; }
    BOOL OnLButtonUp(UINT, POINT) override { return add("up"), m_handles; }
    BOOL OnLClick(UINT, POINT) override { return add("click"), m_handles; }
    BOOL OnLButtonDblClk(UINT, POINT) override { return add("dblclk"), m_handles; }
    BOOL OnLDragBegin(UINT, POINT) override { return add("dragbegin"), m_handles; }
    void OnLDragMove(UINT, POINT) override { add("dragmove"); }
    void OnLDragEnd(UINT, POINT, BOOL*) override { add("dragend"); }
    void OnCaptureLost(CWnd*) override { add("capturelost"); }
    // With removeSelf set, the tool leaves the window's list while that list is being walked.
    // m_pOwner is not touched after the removal, since a removed tool has no owner any more;
    // m_handles stays readable because the tool object belongs to the test.
    BOOL OnKeyDown(UINT, UINT, UINT) override {
        add("key");
        if (removeSelf)
            m_pOwner->RemoveTool(this, 0);
        return m_handles;
    }
    BOOL removeSelf = 0;

private:
    // An entry reads name, colon, event, for example "t:down".
    void add(const char* what) { m_log->push_back(m_name + ":" + what); }
    std::vector<std::string>* m_log;
    BOOL m_handles;
};

// Packs a point the way mouse messages carry it in lParam: x in the low word, y in the high word.
LPARAM at(int x, int y) {
    return MAKELPARAM(x, y);
}

class ImageWndInput : public ImageWndFixture {};

} // namespace

TEST_F(ImageWndInput, ExclusiveToolsReplaceTheirNamesakesAndNewToolsComeFirst) {
    make(200, 150);
    std::vector<std::string> log;
    LogTool a("brush", 0, &log), b("brush", 0, &log), c("colorpicker", 0, &log), d("colorpicker", 0, &log);
    // Cleared before the tools are added. The two brushes keep the default, which is exclusive,
    // and so replace each other.
    c.m_bExclusive = d.m_bExclusive = 0;
    wnd->AddTool(&a);
    wnd->AddTool(&b); // the first "brush" goes first
    wnd->AddTool(&c);
    wnd->AddTool(&d); // non-exclusive: both stay
    wnd->AddTool(&d); // already listed: nothing
    // Five entries for five calls: replacing the first brush logs a detach as well as an attach,
    // and adding d a second time logs nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"brush:attach", "brush:detach", "brush:attach",
                                             "colorpicker:attach", "colorpicker:attach"}));
    // Newest first, the list is d, c, b; the replaced brush a is gone and has no owner.
    ASSERT_EQ(wnd->Tools().size(), 3u);
    EXPECT_EQ(wnd->Tools()[0], &d);
    EXPECT_EQ(wnd->Tools()[2], &b);
    EXPECT_EQ(a.GetOwner(), nullptr);
    // The window's list points at tools on this test's stack, so it is emptied before they go out
    // of scope, here and in the tests below.
    wnd->RemoveAllTools();
    EXPECT_TRUE(wnd->Tools().empty());
    EXPECT_EQ(b.GetOwner(), nullptr);
}

TEST_F(ImageWndInput, AToolRemovingItselfDoesNotMakeTheNextOneMissTheEvent) {
    make(200, 150);
    auto image = makeImage(200, 150, 0);
    ASSERT_TRUE(wnd->SetImage(image.get(), nullptr, nullptr, nullptr));
    std::vector<std::string> log;
    // Both tools return 0 from their handlers, so the key is passed on from one to the next.
    LogTool first("first", IWT_EVENT_KEY_DOWN, &log, 0), second("second", IWT_EVENT_KEY_DOWN, &log, 0);
    // Added in reverse, because a new tool goes to the front: first must receive the key before
    // second.
    wnd->AddTool(&second);
    wnd->AddTool(&first);
    first.removeSelf = 1;
    // Drops the attach entries, leaving only what the key causes.
    log.clear();
    wnd->SendMessage(WM_KEYDOWN, 'K', 1);
    EXPECT_EQ(log, (std::vector<std::string>{"first:key", "first:detach", "second:key"}));
    wnd->RemoveAllTools();
}

TEST_F(ImageWndInput, ClicksDragsAndDoubleClicksReachToolsAndParent) {
    make(200, 150);
    auto image = makeImage(200, 150, 0);
    ASSERT_TRUE(wnd->SetImage(image.get(), nullptr, nullptr, nullptr));
    std::vector<std::string> log;
    // The tool declines everything. That includes the drag, so a drag logs its begin but no moves
    // and no end.
    LogTool tool("t", IWT_EVENT_LBUTTON | IWT_EVENT_LCLICK | IWT_EVENT_LDBLCLK | IWT_EVENT_LDRAG, &log, 0);
    wnd->AddTool(&tool);
    log.clear();
    struct Case {
        std::vector<std::pair<UINT, POINT>> messages;
        std::vector<std::string> events;
        int clicks;
    };
    // A press and release on one spot gives the click before the up. Moving a single pixel, from
    // 50 to 51, is already a drag and suppresses the click. In a double click the second press
    // arrives as WM_LBUTTONDBLCLK, so it logs neither a down nor a second click, and the parent
    // still gets one.
    const Case cases[] = {
        {{{WM_LBUTTONDOWN, {50, 50}}, {WM_LBUTTONUP, {50, 50}}}, {"t:down", "t:click", "t:up"}, 1},
        {{{WM_LBUTTONDOWN, {50, 50}}, {WM_MOUSEMOVE, {51, 50}}, {WM_LBUTTONUP, {51, 50}}},
         {"t:down", "t:dragbegin", "t:up"},
         0},
        {{{WM_LBUTTONDOWN, {60, 60}},
          {WM_LBUTTONUP, {60, 60}},
          {WM_LBUTTONDBLCLK, {60, 60}},
          {WM_LBUTTONUP, {60, 60}}},
         {"t:down", "t:click", "t:up", "t:dblclk", "t:up"},
         1},
    };
    for (const Case& c : cases) {
        log.clear();
        host->points.clear();
        for (auto& [msg, p] : c.messages)
            wnd->SendMessage(msg, msg == WM_MOUSEMOVE ? MK_LBUTTON : 0, at(p.x, p.y));
        EXPECT_EQ(log, c.events);
        EXPECT_EQ(static_cast<int>(host->points.size()), c.clicks);
        pump();
    }
    wnd->RemoveAllTools();
}

TEST_F(ImageWndInput, LosingTheCaptureEndsTheDragAndTheButtonState) {
    make(200, 150);
    auto image = makeImage(200, 150, 0);
    ASSERT_TRUE(wnd->SetImage(image.get(), nullptr, nullptr, nullptr));
    std::vector<std::string> log;
    // Unlike in the click test the tool accepts events, so it owns the drag and receives its moves
    // and its end.
    LogTool tool("t", IWT_EVENT_LBUTTON | IWT_EVENT_LDRAG | IWT_EVENT_CAPTURE_LOST, &log, 1);
    wnd->AddTool(&tool);
    log.clear();
    wnd->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(10, 10));
    wnd->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(30, 10));
    wnd->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(40, 10));
    EXPECT_EQ(::GetCapture(), wnd->m_hWnd);
    ::SetCapture(host->m_hWnd);
    // The first move logs both dragbegin and dragmove, the second only dragmove. The last three
    // entries come from the host taking the capture: Windows tells the losing window within
    // SetCapture, so the up and the dragend are logged without any WM_LBUTTONUP or message loop.
    EXPECT_EQ(log, (std::vector<std::string>{"t:down", "t:dragbegin", "t:dragmove", "t:dragmove", "t:up",
                                             "t:dragend", "t:capturelost"}));
    EXPECT_FALSE(wnd->IsLeftDragging());
    ::ReleaseCapture();
    wnd->RemoveAllTools();
}

TEST_F(ImageWndInput, SpaceShowsTheBeforeImageWhileHeldAndReleasingRenders) {
    make(200, 150);
    auto display = makeImage(200, 150, 1), source = makeImage(200, 150, 2);
    wnd->SetZoom(ZOOM_ONE);
    ASSERT_TRUE(wnd->SetImage(display.get(), source.get(), nullptr, nullptr));
    int renders = 0;
    // The comparison adds 1 for a render notification and 0 for any other code.
    host->onNotify = [&](const NMHDR* nm) { renders += nm->code == NC_IMAGE_RENDERED; };
    wnd->SendMessage(WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_TRUE(wnd->IsShowingBefore());
    wnd->SendMessage(WM_KEYUP, VK_SPACE, 1);
    EXPECT_FALSE(wnd->IsShowingBefore());
    // The count covers the press and the release together, so the pair costs one render.
    EXPECT_EQ(renders, 1);
    // Ignored during live rendering.
    wnd->StartRenderThread();
    wnd->SendMessage(WM_KEYDOWN, VK_SPACE, 1);
    EXPECT_FALSE(wnd->IsShowingBefore());
    // Ends the render thread while the two images it was given are still alive.
    wnd->StopRenderThread();
}

TEST_F(ImageWndInput, EdgeAutoscrollMovesHalfTheDistanceOutside) {
    make(200, 150);
    auto image = makeImage(1000, 800, 0);
    wnd->SetZoom(ZOOM_ONE);
    ASSERT_TRUE(wnd->SetImage(image.get(), nullptr, nullptr, nullptr));
    std::vector<std::string> log;
    LogTool tool("scroller", 0, &log);
    tool.m_bAutoScroll = 1;
    wnd->AddTool(&tool);
    wnd->SetViewOrigin(100, 100);
    // The window's columns run from 0 to 199, so x = 299 lies 100 px beyond the last one. The move
    // itself scrolls one step at once, 100 + 40 = 140, before any timer tick.
    wnd->SendMessage(WM_MOUSEMOVE, 0, at(200 + 99, 75)); // 100 px beyond the right edge
    EXPECT_EQ(wnd->GetAutoScrollStep().x, 40);
    EXPECT_EQ(wnd->GetScroll().x, 140);
    // The tick is sent by hand, so the test need not wait for the clock. It repeats the stored
    // step without a new mouse move: 140 + 40 = 180.
    wnd->SendMessage(WM_TIMER, kAutoScrollTimer, 0);
    EXPECT_EQ(wnd->GetScroll().x, 180);
    // Half of 1 in whole pixels is 0.
    wnd->SendMessage(WM_MOUSEMOVE, 0, at(200, 75)); // 1 px beyond: step 0, no scroll
    EXPECT_EQ(wnd->GetAutoScrollStep().x, 0);
    EXPECT_EQ(wnd->GetScroll().x, 180);
    wnd->RemoveAllTools();
}

TEST_F(ImageWndInput, TheNavigatorScrollsZoomsAndPans) {
    make(400, 300);
    auto image = makeImage(2000, 1500, 0);
    ASSERT_TRUE(wnd->SetImage(image.get(), nullptr, nullptr, nullptr));
    CNavigator nav;
    wnd->AddTool(&nav);
    // A click in fit zooms to one to one about the point (fit is below one), a second back to fit.
    const RECT r = wnd->GetImageRect();
    // Measured from the image rectangle, because fit leaves a margin in which clicks are ignored.
    wnd->SendMessage(WM_LBUTTONDOWN, 0, at(r.left + 50, r.top + 40));
    wnd->SendMessage(WM_LBUTTONUP, 0, at(r.left + 50, r.top + 40));
    EXPECT_EQ(wnd->GetZoomMode(), ZOOM_ONE);
    wnd->SendMessage(WM_LBUTTONDOWN, 0, at(100, 100));
    wnd->SendMessage(WM_LBUTTONUP, 0, at(100, 100));
    EXPECT_EQ(wnd->GetZoomMode(), ZOOM_FIT);
    // A click in the margin of fit does nothing.
    wnd->SendMessage(WM_LBUTTONDOWN, 0, at(2, 2));
    wnd->SendMessage(WM_LBUTTONUP, 0, at(2, 2));
    EXPECT_EQ(wnd->GetZoomMode(), ZOOM_FIT);
    // One wheel notch scrolls 20 px whatever its delta; Shift turns it horizontal; Ctrl zooms.
    wnd->SetZoom(ZOOM_ONE);
    // Far from the ends of the scroll range, so no limit cuts the 20 px steps short.
    wnd->SetViewOrigin(500, 500);
    // A delta of -360 is three notches in one message, yet y grows by just 20. The cast to WORD
    // keeps the negative value within the high word.
    wnd->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-360)), at(10, 10));
    EXPECT_EQ(wnd->GetScroll().y, 520);
    wnd->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, 120), at(10, 10));
    EXPECT_EQ(wnd->GetScroll().x, 480);
    // A positive notch with Ctrl zooms in from one to one to index 7, the step at which the
    // hot-area test sees a 100 px area become 200 px wide.
    wnd->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, 120), at(200, 150));
    EXPECT_EQ(wnd->GetZoomMode(), ZOOM_STEP);
    EXPECT_EQ(wnd->GetZoomIndex(), 7);
    wnd->SetZoom(ZOOM_ONE);
    // Arrows move by 20 px.
    wnd->SetViewOrigin(300, 300);
    wnd->SendMessage(WM_KEYDOWN, VK_RIGHT, 1);
    EXPECT_EQ(wnd->GetScroll().x, 320);
    // A drag moves the image with the mouse.
    wnd->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(200, 150));
    // The mouse goes 50 px left and up, so the scroll grows by 50 on each axis: x from the 320
    // left by the arrow key to 370, y from 300 to 350.
    wnd->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, at(150, 100));
    EXPECT_EQ(wnd->GetScroll().x, 370);
    EXPECT_EQ(wnd->GetScroll().y, 350);
    wnd->SendMessage(WM_LBUTTONUP, 0, at(150, 100));
    wnd->RemoveAllTools();
}
