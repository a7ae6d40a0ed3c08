/*
 * Two ways for controls to report events: a WM_NOTIFY sent to the parent window, and direct calls
 * from one linked control to its peers. The peer lists hold plain pointers without ownership, so a
 * control must stay alive while another still lists it.
 */
#include "controls/window/ConnectedCtrl.h"

#include <algorithm>

#include "windowsystem/mfc/AfxWnd.h"

namespace PECTRL {

LRESULT SendNotifyToParent(CWnd* from, UINT code, NMHDR* nm) {
    if (!from || !from->m_hWnd)
        return 0;
    // A header on the stack is enough because SendMessage returns only after the parent has
    // handled the message.
    NMHDR local;
    if (!nm)
        nm = &local;
    nm->hwndFrom = from->m_hWnd;
    nm->idFrom = static_cast<UINT_PTR>(from->GetDlgCtrlID());
    nm->code = code;
    return ::SendMessage(::GetParent(from->m_hWnd), WM_NOTIFY, nm->idFrom, reinterpret_cast<LPARAM>(nm));
}

LRESULT IConnectedCtrl::OnConnectedNotify(IConnectedCtrl*, UINT, void*) {
    return 0;
}

void IConnectedCtrl::Connect(IConnectedCtrl* other, BOOL both) {
    if (!other)
        return;
    if (std::find(m_peers.begin(), m_peers.end(), other) == m_peers.end())
        m_peers.push_back(other);
    if (both && std::find(other->m_peers.begin(), other->m_peers.end(), this) == other->m_peers.end())
        other->m_peers.push_back(this);
}

void IConnectedCtrl::NotifyConnected(UINT code, void* data) {
    if (m_connectedBusy)
        return;
    for (IConnectedCtrl* peer : m_peers) {
        peer->m_connectedBusy = 1;
        peer->OnConnectedNotify(this, code, data);
        peer->m_connectedBusy = 0;
    }
}

void IConnectedCtrl::SetPeersHot(BOOL hot) {
    for (IConnectedCtrl* peer : m_peers)
        peer->SetConnectedHot(hot);
}

} // namespace PECTRL
