#pragma once
// How windows reach the screen. Every top-level window (not message-only, not a child) has a
// surface of premultiplied BGRA pixels (4 bytes per pixel, the layout of CAIRO_FORMAT_ARGB32)
// covering its window rectangle; child windows paint into their top-level window's surface at
// their offset. The presenter owns the surfaces and shows them: the off-screen presenter keeps
// them in memory (the default, and what the tests use); a display presenter shows them.
//
// The presenter is called on the thread of the window concerned, never with a lock of the layer
// held, so it may call the layer's queries.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "windowsystem/window/WinTypes.h"

/// Pixels of a top-level window. Valid until the window's next size change or destruction, and
/// only on the window's thread.
struct WindowSurface {
    uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0; ///< bytes from one row to the next
    bool isNull() const { return pixels == nullptr; }
};

/// What changed about a top-level window (bits of windowChanged).
enum WindowChange : uint32_t {
    windowMoved = 1,
    windowResized = 2,
    windowShown = 4,
    windowHidden = 8,
    windowOpacityChanged = 16,
    windowShapeChanged = 32,
    windowTextChanged = 64,
    windowEnabledChanged = 128,
    windowIconChanged = 256,
    windowFrameChanged =
        512, ///< its caption style: a frame with a title bar from the window manager, or none
};

/// Shows top-level windows. Installed once per process before the first window is created.
class IWindowPresenter {
public:
    virtual ~IWindowPresenter() = default;
    /// A short name ("offscreen", "xlib").
    virtual const char* name() const = 0;
    /// A top-level window was created (its rectangle is set, it is not shown yet).
    virtual void windowCreated(HWND hwnd) = 0;
    /// A top-level window is being destroyed; its surface goes with it.
    virtual void windowDestroyed(HWND hwnd) = 0;
    /// Something of `what` (WindowChange bits) changed about a top-level window.
    virtual void windowChanged(HWND hwnd, uint32_t what) = 0;
    /// The surface of a top-level window (null surface when it has none).
    virtual WindowSurface surface(HWND hwnd) = 0;
    /// The painted rectangle `dirty` (window coordinates) of a top-level window is ready to show.
    virtual void present(HWND hwnd, const RECT& dirty) = 0;

    // Input side; every call may come from any thread.
    /// The layer activated a top-level window (null: none); the display should follow.
    virtual void activate(HWND /*topLevel*/) {}
    /// The display gave the keyboard to another of our windows (the owner a dialog disables) while
    /// the layer keeps `topLevel` active: the display should give it back, as the user's doing.
    virtual void reactivate(HWND topLevel) { activate(topLevel); }
    /// The cursor to show over our windows changed (null: none).
    virtual void setCursor(HCURSOR /*cursor*/) {}
    /// A window took the mouse capture (null: released); the display should send the pointer to
    /// us wherever it goes.
    virtual void captureChanged(HWND /*capture*/) {}
    /// The focus moved; `inputMethod` tells whether keys should go through the input method.
    virtual void focusChanged(HWND /*focus*/, bool /*inputMethod*/) {}
    /// Offers text to the display's clipboard; false when the presenter has none (the layer then
    /// keeps the text for this process).
    virtual bool setClipboardText(const std::u16string& /*text*/) { return false; }
    /// Reads the display's clipboard: 1 text found, 0 none, -1 the presenter has no clipboard.
    virtual int getClipboardText(std::u16string* /*text*/) { return -1; }
    /// Returns once every event the display sent before the call has been handed to the layer (true),
    /// or after `timeoutMs` (false). A presenter without a display has nothing in transit.
    virtual bool sync(int /*timeoutMs*/) { return true; }
    /// Makes the windows this process shows without an owner of its own stand over the uppermost shown
    /// window of process `processId` on the same display (kept above it, and placed over it by a window
    /// manager that places dialogs); `place` receives that window's rectangle. False, changing nothing,
    /// where that process shows no window there or the presenter has no display.
    virtual bool standOverProcess(uint32_t /*processId*/, RECT* /*place*/) { return false; }
};

/// The off-screen presenter: one memory surface per top-level window, resized with the window
/// (the overlapping pixels kept, new ones transparent black). Its screen is the monitor set of
/// InputFeed.h (simulated in tests).
class OffscreenPresenter : public IWindowPresenter {
public:
    OffscreenPresenter();
    ~OffscreenPresenter() override;

    const char* name() const override { return "offscreen"; }
    void windowCreated(HWND hwnd) override;
    void windowDestroyed(HWND hwnd) override;
    void windowChanged(HWND hwnd, uint32_t what) override;
    WindowSurface surface(HWND hwnd) override;
    void present(HWND hwnd, const RECT& dirty) override;

    /// Number of present calls for a window so far (0 for an unknown one).
    uint64_t presentCount(HWND hwnd);
    /// Bounding rectangle of everything presented for a window since the last call (then reset).
    RECT takePresentedArea(HWND hwnd);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

/// Hands `task` to the thread of a window, to run with the messages sent to it (for a display
/// presenter whose events arrive on a thread of its own); false for an invalid window.
bool RunOnWindowThread(HWND hwnd, std::function<void()> task);

/// The least and greatest size of a top-level window that a size change keeps to (what the window
/// answers to WM_GETMINMAXINFO, as SetWindowPos asks it; 32767 stands for no limit); false for a
/// window whose size the user does not choose (a child, a popup without a sizing border).
bool GetWindowTrackLimits(HWND hwnd, POINT* minTrack, POINT* maxTrack);

/// One picture of a window's icon as SetWindowIcon kept it (premultiplied 0xAARRGGBB words).
struct WindowIconPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};
/// The pictures of a window's icon (none when it has no icon or is invalid).
std::vector<WindowIconPicture> GetWindowIcon(HWND hwnd);
/// The icon a window shows: its own, else for a window with a caption that of its nearest owner with
/// one (a dialog shows its application's icon); none for a window without either.
std::vector<WindowIconPicture> GetShownWindowIcon(HWND hwnd);

/// Installs the presenter (null: the default). Call before the first window is created; the
/// default is the off-screen presenter.
void SetWindowPresenter(std::shared_ptr<IWindowPresenter> presenter);
/// The presenter in use (created on first use).
std::shared_ptr<IWindowPresenter> GetWindowPresenter();

/// What a paint context (HDC of BeginPaint or GetDC) draws into.
struct PaintTarget {
    HWND hwnd = nullptr;     ///< the window painted
    HWND topLevel = nullptr; ///< the window owning the surface
    WindowSurface surface;   ///< null for message-only windows and hidden ones
    POINT origin;            ///< the client area's origin inside the surface
    std::vector<RECT> clip;  ///< where painting may go, client coordinates (empty: nowhere)
};

/// The target of a paint context; false for an unknown or released one.
bool GetPaintTarget(HDC dc, PaintTarget* target);
