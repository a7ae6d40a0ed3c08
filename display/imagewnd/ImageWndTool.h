#pragma once
// The image window's tool interface: a named object that is attached to one image window and
// receives the window's events selected by its 32-bit event mask (drawing, image and view changes,
// mouse, keys, timers, and a draw into the render buffer on the render thread). Tools are owned by
// whoever creates them; a window keeps pointers only. The tool notifies its notify window with
// message 11024. Everything runs on the UI thread except DrawRenderBuffer (render thread).

#include <cstdint>
#include <string>

#include "controls/dpi/DpiMetrics.h"
#include "controls/dpi/ThemeColors.h"
#include "foundation/thread/XLock.h"
#include "image/model/CImageDataInfo.h"
#include "windowsystem/draw/DeviceContext.h"
#include "windowsystem/mfc/AfxWnd.h"
#include "windowsystem/window/WinApi.h"

namespace PECTRL {

class CImageWnd;
class IImageWndTool;

/// Event-mask bits: which of the window's events reach a tool.
enum IMGWND_TOOL_EVENT : uint32_t {
    IWT_EVENT_DRAW = 0x1,            ///< create/discard device resources, draw (every tool)
    IWT_EVENT_CAPTURE_LOST = 0x2,    ///< every tool
    IWT_EVENT_ZOOM_CHANGED = 0x4,    ///< every tool
    IWT_EVENT_VIEW_MOVED = 0x8,      ///< every tool
    IWT_EVENT_SET_CURSOR = 0x10,     ///< until handled
    IWT_EVENT_LBUTTON = 0x20,        ///< left button down and up, until handled
    IWT_EVENT_LCLICK = 0x40,         ///< until handled
    IWT_EVENT_LDBLCLK = 0x80,        ///< first tool
    IWT_EVENT_RBUTTON = 0x100,       ///< right button down and up, first tool
    IWT_EVENT_RCLICK = 0x200,        ///< first tool
    IWT_EVENT_WHEEL = 0x400,         ///< until handled
    IWT_EVENT_MOUSE_MOVE = 0x800,    ///< every tool
    IWT_EVENT_MOUSE_ENTER = 0x1000,  ///< every tool
    IWT_EVENT_MOUSE_LEAVE = 0x2000,  ///< every tool
    IWT_EVENT_LDRAG = 0x4000,        ///< left-drag begin, until handled
    IWT_EVENT_RDRAG = 0x8000,        ///< right-drag begin, first tool
    IWT_EVENT_KEY_DOWN = 0x10000,    ///< until handled
    IWT_EVENT_KEY_UP = 0x20000,      ///< first tool
    IWT_EVENT_SYSKEY_DOWN = 0x40000, ///< first tool
    IWT_EVENT_SYSKEY_UP = 0x80000,   ///< first tool
    IWT_EVENT_TIMER = 0x100000,      ///< timers other than 100 and 101, until handled
    IWT_EVENT_SIZE = 0x200000,       ///< every tool
    IWT_EVENT_IMAGE_ATTACHED = 0x400000,
    IWT_EVENT_IMAGE_UPDATED = 0x800000,
    IWT_EVENT_IMAGE_DETACHED = 0x1000000,
    IWT_EVENT_RENDER_BUFFER = 0x2000000, ///< draw into the render buffer (render thread), every tool
};

/// The tool-to-owner notification message and its codes sent by the interface itself.
constexpr UINT WMP_TOOL_NOTIFY = 11024;
constexpr WPARAM TOOL_NOTIFY_ATTACHED = 100;
constexpr WPARAM TOOL_NOTIFY_DETACHED = 101;

/// Called after the notify window accepted a notification: (tool, code, data).
using ToolNotifyCallback = void (*)(IImageWndTool* tool, WPARAM code, LPARAM data);

/// The tool interface. Results of BOOL handlers: non-zero means handled.
class IImageWndTool {
public:
    IImageWndTool();
    virtual ~IImageWndTool();
    IImageWndTool(const IImageWndTool&) = delete;
    IImageWndTool& operator=(const IImageWndTool&) = delete;

    // Four reserved slots, kept so that the later operations keep their order; never called.
    virtual void Reserved0() {}
    virtual BOOL Reserved1() { return 0; }
    virtual void Reserved2() {}
    virtual BOOL Reserved3() { return 0; }

    /// Stores the owner, creates device resources (bit 0x1), applies fit-on-attach and notifies 100.
    virtual void Attach(CImageWnd* window);
    /// Undoes fit-on-attach's view lock, discards device resources (bit 0x1), clears the owner and
    /// notifies 101.
    virtual void Detach();
    virtual void OnImageAttached() {}
    virtual void OnImageUpdated() {}
    virtual void OnImageDetached() {}
    /// 0 on success.
    virtual draw::HResult CreateDeviceResources() { return draw::hr::ok; }
    virtual void DiscardDeviceResources() {}
    virtual void OnDraw(draw::DeviceContext* /*dc*/, int /*cx*/, int /*cy*/, const RECT* /*update*/,
                        DPI_METRICS* /*m*/, const THEME_COLORS* /*theme*/) {}
    virtual void OnCaptureLost(CWnd* /*newCapture*/) {}
    virtual void OnZoomChanged() {}
    virtual void OnViewMoved() {}
    virtual void OnSize(int /*cx*/, int /*cy*/) {}
    /// Render thread: draws into the render buffer whose top-left is (x, y) of `source`'s grid.
    virtual void DrawRenderBuffer(CImageDataInfo* /*buffer*/, const CImageDataInfo* /*source*/, int /*x*/,
                                  int /*y*/) {}
    /// A lock the window holds while it renders (its render callback, then DrawRenderBuffer), for a tool
    /// whose data the render callback reads while another thread of the tool writes it; null for none.
    virtual basic_lock* RenderLock() { return nullptr; }
    /// Stores a cursor in the window's tool cursor to ask for it.
    virtual BOOL OnSetCursor(POINT /*point*/) { return 1; }
    virtual BOOL OnLButtonDown(UINT /*flags*/, POINT /*point*/) { return 1; }
    virtual BOOL OnLButtonUp(UINT /*flags*/, POINT /*point*/) { return 1; }
    virtual BOOL OnLClick(UINT /*flags*/, POINT /*point*/) { return 1; }
    virtual BOOL OnLButtonDblClk(UINT /*flags*/, POINT /*point*/) { return 1; }
    virtual BOOL OnRButtonDown(UINT /*flags*/, POINT /*point*/) { return 1; }
    virtual BOOL OnRButtonUp(UINT /*flags*/, POINT /*point*/) { return 1; }
    virtual BOOL OnRClick(UINT /*flags*/, POINT /*point*/) { return 1; }
    /// The point as the message gives it (screen coordinates).
    virtual BOOL OnMouseWheel(UINT /*flags*/, short /*delta*/, POINT /*point*/) { return 1; }
    virtual void OnMouseMove(UINT /*flags*/, POINT /*point*/) {}
    virtual void OnMouseEnter(UINT /*flags*/, POINT /*point*/) {}
    virtual void OnMouseLeave() {}
    /// Non-zero takes the drag.
    virtual BOOL OnLDragBegin(UINT /*flags*/, POINT /*pressPoint*/) { return 1; }
    virtual void OnLDragEnd(UINT /*flags*/, POINT /*point*/, BOOL* /*releaseCapture*/) {}
    virtual void OnLDragMove(UINT /*flags*/, POINT /*point*/) {}
    virtual BOOL OnRDragBegin(UINT /*flags*/, POINT /*pressPoint*/) { return 1; }
    virtual void OnRDragEnd(UINT /*flags*/, POINT /*point*/, BOOL* /*releaseCapture*/) {}
    virtual void OnRDragMove(UINT /*flags*/, POINT /*point*/) {}
    virtual BOOL OnKeyDown(UINT /*key*/, UINT /*repeat*/, UINT /*flags*/) { return 1; }
    virtual BOOL OnKeyUp(UINT /*key*/, UINT /*repeat*/, UINT /*flags*/) { return 1; }
    virtual BOOL OnSysKeyDown(UINT /*key*/, UINT /*repeat*/, UINT /*flags*/) { return 1; }
    virtual BOOL OnSysKeyUp(UINT /*key*/, UINT /*repeat*/, UINT /*flags*/) { return 1; }
    virtual BOOL OnTimer(UINT_PTR /*id*/) { return 1; }

    /// Stores the notify window (not owned).
    void SetNotifyWnd(CWnd* window) { m_pNotifyWnd = window; }
    CWnd* GetNotifyWnd() const { return m_pNotifyWnd; }
    /// Sends 11024 (code, data) to a live notify window; a non-zero answer calls the callback.
    void Notify(WPARAM code, LPARAM data);
    /// Makes a notify window that is a child window tell its parent what a child command of it
    /// would (message 1029, wParam its id, lParam its handle); otherwise nothing.
    void NotifyPanelParent();

    const std::string& GetName() const { return m_name; }
    CImageWnd* GetOwner() const { return m_pOwner; }
    uint32_t GetEventMask() const { return m_eventMask; }
    BOOL HasEvent(uint32_t bit) const { return (m_eventMask & bit) != 0; }

    std::string m_name;
    CImageWnd* m_pOwner = nullptr;
    BOOL m_bExclusive = 1;
    uint32_t m_eventMask = 0;
    CWnd* m_pNotifyWnd = nullptr;
    BOOL m_bAutoScroll = 0;
    BOOL m_bFitOnAttach = 0;
    ToolNotifyCallback m_pNotifyCallback = nullptr;
};

/// True while the key is held down (the tools read Ctrl, Shift and Alt this way).
inline bool IsKeyHeld(int key) {
    return ::GetKeyState(key) < 0;
}

} // namespace PECTRL
