/*
 * Keeps one adjustment record in step with the history and the snapshot list. Edits reach the
 * history through OnParamChanged, which stores a copy of the record; GoToHistory and ApplySnapshot
 * go the other way and load a stored copy into the record. Both loads then call the state handler,
 * let the controls follow and render again, in that order. Refine masks are kept beside the record
 * in the history states and snapshots, and are looked up backwards from the current state.
 */
#include "editor/history/EditorSession.h"

#include "foundation/text/XFormat.h"

namespace {

/// Operations after which the main image is rendered again here (the panels render the others).
bool rerendersItself(int operation) {
    return operation == OP_RESET_SKIN_MASK || operation == OP_RESET_SKIN_DETAILS ||
           operation == OP_RESET_SKIN_IMPERFECT || operation == OP_RESET_SKIN_TONE ||
           operation == OP_USE_SKINMASK;
}

} // namespace

// A null host is replaced by the do-nothing member, so m_host is never null and the methods call
// it unchecked. The relayout handler captures this, so the session must stay at its address while
// the history can call it.
CEditorSession::CEditorSession(IEditorSessionHost* host) : m_host(host ? host : &m_noHost) {
    m_history.SetRelayoutHandler([this] { m_host->RefreshHistoryPanel(); });
}

void CEditorSession::OnImageOpened() {
    m_history.Clear();
    // The opening state is recorded from the record as it stands, without resetting it.
    // AddHistoryRecord leaves the modified flag alone, unlike OnParamChanged.
    AddHistoryRecord(OP_OPEN, nullptr);
    m_modified = false;
}

void CEditorSession::CloseImage() {
    m_history.Clear();
    m_snapshots.Clear();
    m_snapshotCounter = 1;
    m_modified = false;
    m_host->RefreshHistoryPanel();
    m_host->RelayoutSnapshotPanel();
}

void CEditorSession::AddHistoryRecord(int operation, const char16_t* text) {
    m_history.Add(operation, m_params, text);
    m_host->RefreshHistoryPanel();
}

std::shared_ptr<const RefineMasks> CEditorSession::RefineStateOf(uint64_t index) const {
    // The test lowers i before the body runs, so index 2 visits 2, 1 and 0 and the unsigned
    // counter never wraps inside the loop.
    for (uint64_t i = index + 1; i-- > 0;)
        if (const CHistoryRecord* record = m_history.GetAt(i); record && record->refine)
            return record->refine;
    return nullptr;
}

std::shared_ptr<const RefineMasks> CEditorSession::CurrentRefineState() const {
    const int64_t at = m_history.GetSelection();
    return at >= 0 ? RefineStateOf(static_cast<uint64_t>(at)) : nullptr;
}

void CEditorSession::StateLoaded() {
    if (m_stateLoaded)
        m_stateLoaded();
}

void CEditorSession::ClearSnapshotSelection() {
    m_snapshots.SetSelection(-1);
    m_host->RedrawSnapshotPanel();
}

void CEditorSession::OnParamChanged(int operation, const char16_t* text) {
    AddHistoryRecord(operation, text);
    m_modified = true;
    ClearSnapshotSelection();
    if (rerendersItself(operation))
        m_host->Rerender();
}

bool CEditorSession::GoToHistory(uint64_t index) {
    // With fewer than two states there is nowhere to move. Both failures return before the record,
    // the modified flag or the snapshot selection is touched.
    if (m_history.GetCount() < 2 || !m_history.GoTo(index))
        return false;
    m_params = m_history.Params();
    m_modified = true;
    ClearSnapshotSelection();
    StateLoaded();
    m_host->RefreshHistoryPanel();
    m_host->UpdateControls();
    m_host->Rerender();
    return true;
}

bool CEditorSession::Undo() {
    const int64_t at = m_history.GetSelection();
    // State 0 has nothing before it, and a selection of -1 means no state; both fail the test
    // before the cast to unsigned.
    return at >= 1 && GoToHistory(static_cast<uint64_t>(at - 1));
}

bool CEditorSession::Redo() {
    const int64_t at = m_history.GetSelection();
    // With 4 states and the last one, 3, current, 3 + 1 is not below 4, so there is no redo.
    return at >= 0 && static_cast<uint64_t>(at) + 1 < m_history.GetCount() &&
           GoToHistory(static_cast<uint64_t>(at + 1));
}

bool CEditorSession::CreateSnapshot() {
    const std::u16string caption = LangText(u"IDS_SNAPSHOT");
    std::u16string name;
    // The counter advances on each try, even if the name is taken: with 1 in use and the counter
    // at 1, the loop settles on 2 and leaves 3 for the next call. Numbers of deleted snapshots are
    // not tried again until CloseImage resets the counter.
    do {
        const int n = m_snapshotCounter++;
        name = formatWString(XLocale::currentLocale(), u"%s-%d", caption.c_str(), n);
    } while (m_snapshots.Find(name.c_str()));
    if (!m_snapshots.Add(m_params, name.c_str(), CurrentRefineState()))
        return false;
    m_host->RelayoutSnapshotPanel();
    return true;
}

bool CEditorSession::ApplySnapshot(uint64_t index) {
    const CSnapshot* snapshot = m_snapshots.GetAt(index);
    if (!snapshot)
        return false;
    // The selection is set here and the state is added through AddHistoryRecord, because
    // OnParamChanged would clear the selection again.
    m_snapshots.SetSelection(static_cast<int64_t>(index));
    m_params = snapshot->params;
    // The name and masks are copied out, so nothing after this point reads through the snapshot
    // pointer.
    const std::u16string name = snapshot->name;
    std::shared_ptr<const RefineMasks> refine = snapshot->refine;
    AddHistoryRecord(OP_SNAPSHOT, name.c_str());
    // The new state holds the snapshot's masks, so that undo and redo cross it like any other.
    const int64_t at = m_history.GetSelection();
    if (CHistoryRecord* record = refine && at >= 0 ? m_history.GetAt(static_cast<uint64_t>(at)) : nullptr)
        record->refine = std::move(refine);
    m_modified = true;
    StateLoaded();
    m_host->UpdateControls();
    m_host->Rerender();
    return true;
}

bool CEditorSession::UpdateSnapshot(uint64_t index) {
    if (!m_snapshots.Update(index, m_params, CurrentRefineState()))
        return false;
    m_host->RedrawSnapshotPanel();
    return true;
}

bool CEditorSession::DeleteSnapshot(uint64_t index) {
    if (!m_snapshots.Remove(index))
        return false;
    m_host->RelayoutSnapshotPanel();
    return true;
}

bool CEditorSession::RenameSnapshot(uint64_t index) {
    CSnapshot* snapshot = m_snapshots.GetAt(index);
    if (!snapshot)
        return false;
    std::u16string working = snapshot->name;
    std::u16string initial = working;
    for (;;) {
        std::u16string entered;
        if (!m_host->RunSnapshotNameDialog(initial, entered))
            return false;
        working = entered;
        // An invalid name ends the rename without a message, whereas a name already in use asks
        // again.
        if (!IsValidSnapshotName(working))
            return false;
        CSnapshot* other = m_snapshots.Find(working.c_str());
        // Finding the snapshot itself is no clash; a different snapshot with that name is.
        if (!other || other == snapshot)
            break;
        m_host->ShowSnapshotExists(formatWString(
            XLocale::currentLocale(), LangText(u"IDS_MSG_SNAPSHOT_EXIST").c_str(), other->name.c_str()));
        // The refused name becomes the text of the next dialog, so the user can correct it instead
        // of starting over.
        initial = working;
    }
    snapshot->name = working;
    m_host->RedrawSnapshotPanel();
    return true;
}
