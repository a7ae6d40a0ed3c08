#pragma once
// The application's side of the undo history and the snapshots: the current adjustment record, the one
// history, the one snapshot list and the snapshot-name counter, with the operations the panels, the
// toolbar and the commands call. Windows are reached only through the host interface.

#include <cstdint>
#include <functional>
#include <string>

#include "editor/history/History.h"
#include "editor/history/Snapshots.h"
#include "retouch/param/LumidermaParam.h"

/// What the session asks of the windows around it; every default does nothing.
class IEditorSessionHost {
public:
    virtual ~IEditorSessionHost() = default;
    /// The history panel lays itself out again (its row count changed).
    virtual void RefreshHistoryPanel() {}
    /// The snapshot panel is redrawn at once.
    virtual void RedrawSnapshotPanel() {}
    /// The snapshot panel is laid out again in its parent.
    virtual void RelayoutSnapshotPanel() {}
    /// The right panel's controls, the toolbar and the navigator follow the current record.
    virtual void UpdateControls() {}
    /// The main image is rendered again with the current record.
    virtual void Rerender() {}
    /// Runs the rename dialog with `initial` as its text: true with `entered` on OK; a text left unchanged
    /// counts as a cancel, and the dialog itself refuses empty texts and the forbidden characters.
    virtual bool RunSnapshotNameDialog(const std::u16string& /*initial*/, std::u16string& /*entered*/) {
        return false;
    }
    /// Shows the formatted "a snapshot of that name exists" message.
    virtual void ShowSnapshotExists(const std::u16string& /*message*/) {}
};

/// The current record, the history and the snapshots of the open photo. UI thread only; every copy into
/// the current record holds its lock, because the render thread reads it.
class CEditorSession {
public:
    explicit CEditorSession(IEditorSessionHost* host = nullptr);

    /// The record the panels edit and the renderer reads.
    LumidermaParam& Params() { return m_params; }
    CHistory& History() { return m_history; }
    const CHistory& History() const { return m_history; }
    CSnapshotList& Snapshots() { return m_snapshots; }
    /// The next number CreateSnapshot tries.
    int SnapshotCounter() const { return m_snapshotCounter; }
    /// Set by every recorded change; cleared when a photo opens or closes.
    bool IsModified() const { return m_modified; }

    /// A photo was opened and analysed: the history starts with its opening state (operation 0).
    void OnImageOpened();
    /// The photo was closed: empty history, no snapshots, the name counter back to 1.
    void CloseImage();

    /// Appends a state of the current record to the history.
    void AddHistoryRecord(int operation, const char16_t* text);
    /// A finished change of the current record: one history state, the document modified, the snapshot
    /// selection cleared; the resets and the skin-tone mask switch render again.
    void OnParamChanged(int operation, const char16_t* text);
    /// Moves the history to `index` and loads that state; false when it did not move.
    bool GoToHistory(uint64_t index);
    /// One state back, when there is one before the current.
    bool Undo();
    /// One state forward, when there is one after the current.
    bool Redo();

    /// Creates a snapshot of the current record named "<snapshot text>-<n>" with the first free n.
    bool CreateSnapshot();
    /// Makes the snapshot the current record and records it as a history state (operation 1).
    bool ApplySnapshot(uint64_t index);
    /// Gives the snapshot the current record; no history state.
    bool UpdateSnapshot(uint64_t index);
    /// Removes the snapshot.
    bool DeleteSnapshot(uint64_t index);
    /// Asks for a new name until it is free (or the dialog is cancelled); true when the name was set.
    bool RenameSnapshot(uint64_t index);

    /// Called once a history state or a snapshot is the current record, before the controls follow it:
    /// the owner brings along what it keeps beside the record (the refine masks).
    void SetStateLoadedHandler(std::function<void()> handler) { m_stateLoaded = std::move(handler); }
    /// The refine masks in force at history state `index`: those of the nearest state at or before it
    /// that holds any; null when none does.
    std::shared_ptr<const RefineMasks> RefineStateOf(uint64_t index) const;

private:
    void ClearSnapshotSelection();
    /// The refine masks of the current history state (null without a state).
    std::shared_ptr<const RefineMasks> CurrentRefineState() const;
    void StateLoaded();

    IEditorSessionHost* m_host;
    IEditorSessionHost m_noHost;
    LumidermaParam m_params;
    CHistory m_history;
    CSnapshotList m_snapshots;
    int m_snapshotCounter = 1;
    bool m_modified = false;
    std::function<void()> m_stateLoaded;
};
