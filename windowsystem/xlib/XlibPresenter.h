#pragma once
// Showing the window layer on an X display. Every top-level window becomes an X window:
// captioned and sizeable ones are managed by the window manager (its frame lies outside the
// window rectangle), popups without a caption (menus, tooltips, lists) are override-redirect
// windows placed by us. Surfaces live in memory as with the off-screen presenter and painted
// areas are copied to the display; exposures are answered from the surface without a repaint.
//
// One thread of the presenter reads the display's events and feeds the layer: input through the
// router (InputFeed.h), moves and sizes chosen by the window manager, close requests as
// WM_CLOSE, activation, dropped files (XDND), clipboard requests and monitor changes (RandR).
// Work on a window's surface runs on the window's own thread.

#include <memory>

#include "windowsystem/window/Presenter.h"

struct _XDisplay; // Xlib's Display

/// What a lost connection to the display does: the presenter goes quiet (its windows stay in memory;
/// for a passing window in another program's process), or the process ends at once with
/// kDisplayLostExitStatus and a log line saying why (a program whose windows are on that display).
enum class DisplayLoss { quiet, endProcess };
constexpr int kDisplayLostExitStatus = 1;

class XlibPresenter : public IWindowPresenter {
public:
    /// Connects to the display (null: $DISPLAY); null when it cannot be opened or has no 24-bit
    /// true-colour visual.
    static std::shared_ptr<XlibPresenter> open(const char* displayName = nullptr,
                                               DisplayLoss onLoss = DisplayLoss::quiet);
    ~XlibPresenter() override;

    const char* name() const override { return "xlib"; }
    void windowCreated(HWND hwnd) override;
    void windowDestroyed(HWND hwnd) override;
    void windowChanged(HWND hwnd, uint32_t what) override;
    WindowSurface surface(HWND hwnd) override;
    void present(HWND hwnd, const RECT& dirty) override;
    void activate(HWND topLevel) override;
    void reactivate(HWND topLevel) override;
    void setCursor(HCURSOR cursor) override;
    void captureChanged(HWND capture) override;
    void focusChanged(HWND focus, bool inputMethod) override;
    bool setClipboardText(const std::u16string& text) override;
    int getClipboardText(std::u16string* text) override;

    /// Returns once every event the display sent before the call has been handed to the layer.
    bool sync(int timeoutMs = 3000) override;
    bool standOverProcess(uint32_t processId, RECT* place) override;
    /// The X window showing a top-level window (0 when none).
    unsigned long xWindowOf(HWND hwnd);

    struct Impl;

private:
    XlibPresenter() = default;
    std::shared_ptr<Impl> _shared; // shared with the event thread
};

/// Opens a connection to an X display (null: $DISPLAY). A server too busy to accept turns
/// connections away for a moment (refused as unavailable, reset, or closed before the greeting);
/// those are tried again for up to about a second and a half. Null when the display does not exist or stays
/// away.
_XDisplay* OpenXDisplay(const char* displayName = nullptr);

/// Installs the presenter of the process before its first window: the Xlib presenter when
/// DISPLAY is set and the display opens (the process ends when that display is lost), else the
/// off-screen one. Returns its name.
const char* UseDisplayPresenter();
