#pragma once
// What the panel-window tests share: a top-level window at the screen origin to hold a panel, an
// application side that records what the panels ask of it and keeps history in a real editor session,
// and the pointer driven through a window's own mouse messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/window/D2DBaseWnd.h"
#include "editor/history/EditorSession.h"
#include "editor/panels/SkinMaskPicking.h"
#include "editor/tests/editor_test_support.h"
#include "windowsystem/mfc/gallery/Gallery.h"

namespace edtest {

/// A top-level window at the screen origin (client = screen coordinates).
class PanelHostWindow : public PECTRL::CD2DBaseWnd {
public:
    BOOL Make(int cx, int cy) {
        return CreateEx(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, CRect(0, 0, cx, cy), u"panels", nullptr,
                        0);
    }
    ~PanelHostWindow() override {
        if (m_hWnd)
            DestroyWindow();
    }
};

/// The application's side: history steps go into a real session; everything else is counted.
class RecordingApp : public ISkinMaskHost {
public:
    explicit RecordingApp(CEditorSession* session) : m_session(session) {}
    void StartRenderThread() override { ++started; }
    void StopRenderThread() override { ++stopped; }
    void RequestRender() override { ++requests; }
    void Rerender() override { ++rerenders; }
    void OnParamChanged(int operation, const char16_t* text) override {
        steps.push_back({operation, text ? std::u16string(text) : std::u16string()});
        m_session->OnParamChanged(operation, text);
    }
    void RefreshNavigator(const SkinMaskParams* mask) override {
        ++navigator;
        previewed = mask != nullptr;
    }
    void RemoveColorPickerTools() override { ++pickerRemovals; }
    int AutoPortraitSize() override { return autoPortrait; }
    void AddPickerTools() override { ++toolsAdded; }
    void RemovePickerTools() override { ++toolsRemoved; }
    void SetPickerMode(int32_t mode) override { pickerMode = mode; }

    struct Step {
        int operation;
        std::u16string text;
    };
    int started = 0, stopped = 0, requests = 0, rerenders = 0, navigator = 0, pickerRemovals = 0;
    int toolsAdded = 0, toolsRemoved = 0, pickerMode = -1;
    bool previewed = false;
    int autoPortrait = 40;
    std::vector<Step> steps;

private:
    CEditorSession* m_session;
};

/// A panel of `Panel`'s kind in a host at 96 DPI, over a session whose photo is open, with `App` as the
/// application's side.
template <typename Panel, typename App = RecordingApp> struct PanelScene {
    gallery::SimulatedMonitors monitors{96};
    CEditorSession session;
    App app{&session};
    PanelHostWindow host;
    Panel panel{&session.Params(), &app};
    PanelScene() {
        loadTexts();
        session.OnImageOpened();
        EXPECT_TRUE(host.Make(320, 420));
        EXPECT_TRUE(panel.Create(0, 0, 300, 0, &host));
        panel.ShowWindow(SW_SHOW);
        panel.Refresh();
    }
    uint64_t steps() { return session.History().GetCount(); }
    const CHistoryRecord* newest() { return session.History().GetAt(steps() - 1); }
    SkinMaskParams& mask() { return session.Params().skinMask; }
};

/// The centre of a slider's thumb in the slider's client coordinates.
template <typename Slider> POINT thumbOf(const Slider& s) {
    const RECT t = s.GetThumbRect();
    return {(t.left + t.right) / 2, (t.top + t.bottom) / 2};
}

/// A window's own mouse messages: press at a client point, moves through `path`, release at the last.
inline void dragIn(CWnd& w, POINT down, const std::vector<POINT>& path) {
    w.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.x, down.y));
    POINT last = down;
    for (POINT p : path) {
        w.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        last = p;
    }
    w.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(last.x, last.y));
}

} // namespace edtest
