// The navigator-control registry and binding.
#include "display/imagewnd/NavigatorCtrl.h"

#include <map>

#include "display/imagewnd/ImageWnd.h"

namespace PECTRL {

namespace {
// Keeps the process-wide list of navigator controls and carries image window events to them. A
// control is listed from construction to destruction; binding only sets m_pBound, which
// NotifyNavigators compares with the calling window to choose its receivers. The function-local
// map is built on first use.
std::map<INavigatorCtrl*, CWnd*>& registry() {
    static std::map<INavigatorCtrl*, CWnd*> controls;
    return controls;
}
} // namespace

INavigatorCtrl::INavigatorCtrl(CWnd* owner) : m_pOwnerWnd(owner) {
    registry()[this] = owner;
}

INavigatorCtrl::~INavigatorCtrl() {
    registry().erase(this);
}

std::vector<INavigatorCtrl*> INavigatorCtrl::Registry() {
    std::vector<INavigatorCtrl*> out;
    for (auto& [control, owner] : registry())
        out.push_back(control);
    return out;
}

void INavigatorCtrl::BindImageWnd(CImageWnd* window) {
    if (window == m_pBound)
        return;
    // Set before Refresh, because NotifyNavigators skips controls whose m_pBound is another
    // window.
    m_pBound = window;
    Refresh();
}

void INavigatorCtrl::Refresh() {
    if (!m_pBound || !m_pBound->IsValidWindow())
        return;
    // The window tells every control bound to it, this one included (while its link is on).
    m_pBound->NotifyNavigators(3);
    m_pBound->NotifyNavigators(4);
}

void CImageWnd::NotifyNavigators(int event) {
    // Works on a copy, so a handler that registers a new control does not upset the loop.
    const std::vector<INavigatorCtrl*> controls = INavigatorCtrl::Registry();
    for (INavigatorCtrl* c : controls) {
        if (c->m_pBound != this)
            continue;
        // Tested ahead of the link flag, so unbinding also reaches controls while the link is off.
        if (event == 0) {
            c->m_pBound = nullptr;
            continue;
        }
        if (!m_bNavigatorLink)
            continue;
        switch (event) {
        case 1:
            c->OnImageChanged(0, 1);
            break;
        case 2:
            c->OnImageChanged(1, 0);
            break;
        case 3:
            c->OnImageChanged(0, 0);
            break;
        case 4:
            // Without a display image there is no view to report, so a Refresh then yields only
            // OnImageChanged.
            if (m_pDisplay) {
                float view[4];
                GetViewRect(view);
                c->OnViewChanged(view, m_nImageWidth, m_nImageHeight, m_nZoomMode, m_nZoomIndex);
            }
            break;
        case 5:
            c->OnViewLocked(1);
            break;
        case 6:
            c->OnViewLocked(0);
            break;
        case 7:
            c->OnShowBefore(1);
            break;
        case 8:
            c->OnShowBefore(0);
            break;
        default:
            break;
        }
    }
}

} // namespace PECTRL
