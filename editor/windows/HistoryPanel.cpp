// The undo history's panel.
#include "editor/windows/HistoryPanel.h"

// A row's index is passed on as the history index, and the list redraws when the move succeeds.
CHistoryPanel::CHistoryPanel(CEditorSession& session)
    : PECTRL::CTextListPanel(&session.History(), 1, 0), m_session(session) {}

void CHistoryPanel::OnItemClick(int64_t index) {
    if (index >= 0 && m_session.GoToHistory(static_cast<uint64_t>(index)))
        Redraw(1);
}
