#pragma once
// The undo history's panel: the application's history drawn as a text list, newest state at the top; a
// click on a row moves the history there through the editor session. UI thread only.

#include "controls/panels/TextListPanel.h"
#include "editor/history/EditorSession.h"

class CHistoryPanel : public PECTRL::CTextListPanel {
public:
    /// Bound to the session's history, which outlives the panel.
    explicit CHistoryPanel(CEditorSession& session);

    /// Moves the history to the clicked state; the session refreshes the editor and this panel.
    void OnItemClick(int64_t index) override;

private:
    CEditorSession& m_session;
};
