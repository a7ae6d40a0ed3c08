// The tool interface's defaults, attach and detach, notifications, and the image window's tool list.
#include "display/imagewnd/ImageWndTool.h"

#include <algorithm>

#include "controls/window/ConnectedCtrl.h"
#include "display/imagewnd/ImageWnd.h"

namespace PECTRL {

// Ties tools to an image window. AddTool attaches a tool and then lists it at the front of
// m_tools; RemoveTool and RemoveAllTools detach tools through the same Detach. The list holds bare
// pointers, so a tool has to leave it before the tool is destroyed.
IImageWndTool::IImageWndTool() = default;
IImageWndTool::~IImageWndTool() = default;

void IImageWndTool::Attach(CImageWnd* window) {
    m_pOwner = window;
    if (HasEvent(IWT_EVENT_DRAW))
        CreateDeviceResources();
    if (m_bFitOnAttach && window) {
        window->SetZoom(ZOOM_FIT);
        if (!window->IsViewLocked()) {
            window->SetViewLock(1);
            window->NotifyNavigators(5);
        }
    }
    Notify(TOOL_NOTIFY_ATTACHED, reinterpret_cast<LPARAM>(this));
}

void IImageWndTool::Detach() {
    if (m_bFitOnAttach && m_pOwner && m_pOwner->IsViewLocked()) {
        m_pOwner->SetViewLock(0);
        m_pOwner->NotifyNavigators(6);
    }
    // Runs while m_pOwner is still set, so an override can still reach the window.
    if (HasEvent(IWT_EVENT_DRAW))
        DiscardDeviceResources();
    m_pOwner = nullptr;
    Notify(TOOL_NOTIFY_DETACHED, reinterpret_cast<LPARAM>(this));
}

void IImageWndTool::Notify(WPARAM code, LPARAM data) {
    // The handle is tested as well as the pointer, since the notify window is not owned and may
    // already be destroyed.
    if (!m_pNotifyWnd || !m_pNotifyWnd->m_hWnd || !::IsWindow(m_pNotifyWnd->m_hWnd))
        return;
    if (m_pNotifyWnd->SendMessage(WMP_TOOL_NOTIFY, code, data) != 0 && m_pNotifyCallback)
        m_pNotifyCallback(this, code, data);
}

void IImageWndTool::NotifyPanelParent() {
    if (!m_pNotifyWnd || !m_pNotifyWnd->m_hWnd || !(m_pNotifyWnd->GetStyle() & WS_CHILD))
        return;
    if (CWnd* parent = m_pNotifyWnd->GetParent())
        parent->SendMessage(WMP_SUBPANEL_REQUEST, static_cast<WPARAM>(m_pNotifyWnd->GetDlgCtrlID()),
                            reinterpret_cast<LPARAM>(m_pNotifyWnd->m_hWnd));
}

// ---- the window's tool list ----

void CImageWnd::AddTool(IImageWndTool* tool) {
    if (!tool || std::find(m_tools.begin(), m_tools.end(), tool) != m_tools.end())
        return;
    // An exclusive newcomer evicts tools of the same name, whether or not those are exclusive
    // themselves.
    if (tool->m_bExclusive) {
        for (size_t i = 0; i < m_tools.size();) {
            if (m_tools[i]->m_name == tool->m_name) {
                RemoveTool(m_tools[i], 1);
                i = 0; // the scan starts again from the front after each removal
                continue;
            }
            ++i;
        }
    }
    // Attach comes before the insertion, so a handler of notification 100 does not yet find the
    // tool in m_tools.
    tool->Attach(this);
    m_tools.insert(m_tools.begin(), tool);
    // A tool added while an image is already shown is told of it here.
    if (m_pDisplay && tool->HasEvent(IWT_EVENT_IMAGE_ATTACHED))
        tool->OnImageAttached();
    if (tool->HasEvent(IWT_EVENT_SET_CURSOR))
        RefreshCursor();
}

void CImageWnd::RemoveTool(IImageWndTool* tool, BOOL rerender) {
    auto it = tool ? std::find(m_tools.begin(), m_tools.end(), tool) : m_tools.end();
    if (it == m_tools.end())
        return;
    tool->Detach();
    // Searched again because Detach sends a message, and a handler that changes m_tools would
    // leave the earlier iterator invalid.
    m_tools.erase(std::find(m_tools.begin(), m_tools.end(), tool));
    if (m_pDragTool == tool)
        m_pDragTool = nullptr;
    if (rerender) {
        // What such a tool drew is part of the rendered buffer, so a repaint alone would keep
        // showing it.
        if (!tool->HasEvent(IWT_EVENT_RENDER_BUFFER))
            Redraw(1);
        else if (m_pDisplay && m_pSource)
            Rerender();
    }
    if (tool->HasEvent(IWT_EVENT_SET_CURSOR) && IsHover())
        RefreshCursor();
}

void CImageWnd::RemoveAllTools() {
    std::vector<IImageWndTool*> tools;
    // The list is emptied first, so handlers run by Detach see no tools and cannot disturb the
    // loop.
    tools.swap(m_tools);
    m_pDragTool = nullptr;
    for (IImageWndTool* tool : tools)
        tool->Detach();
}

} // namespace PECTRL
