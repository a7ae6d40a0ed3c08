#pragma once
// Snapshots: named copies of the adjustment record that the user keeps while working on a photo.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/lists/SingleSelectList.h"
#include "retouch/param/LumidermaParam.h"

/// The nine characters a snapshot name may not hold, in the order the rename dialog is given them.
inline constexpr char16_t kSnapshotForbiddenChars[] = u"\\/:*?\"<>|";

struct RefineMasks;

/// One snapshot: a name, a copy of the adjustment record and the refine masks in force with it.
class CSnapshot : public ISingleSelectListItem {
public:
    std::u16string name;
    LumidermaParam params;
    /// The refine masks of the state the snapshot was taken from (null: none kept).
    std::shared_ptr<const RefineMasks> refine;

    CSnapshot() = default;
    CSnapshot(const CSnapshot&) = default;
    /// Copies the name, the refine masks and, under this snapshot's record lock, the parameters.
    CSnapshot& operator=(const CSnapshot& other);

    /// Writes the name.
    void GetText(std::u16string& out) const override;
    /// Empties `out`: a snapshot row has no detail.
    void GetDetailText(std::u16string& out) const override;
};

/// True when the name is not empty and holds none of the forbidden characters.
bool IsValidSnapshotName(const std::u16string& name);

/// The most characters the rename dialog takes for a snapshot's name.
inline constexpr int kSnapshotNameLimit = 50;

/// The photo's snapshots in order of creation; the selection is the snapshot the current parameters
/// come from (-1 when none). UI thread only.
class CSnapshotList : public ISingleSelectList {
public:
    ~CSnapshotList() override = default;

    uint64_t GetCount() const override { return m_snapshots.size(); }
    /// The snapshot at `index`, null when out of range; valid until the list next changes.
    CSnapshot* GetAt(uint64_t index) const override;

    /// Appends a snapshot of `params` named `name` and selects it; false (nothing changes) when a
    /// snapshot of that name exists ignoring case, or the name is null, empty or holds a forbidden
    /// character.
    bool Add(const LumidermaParam& params, const char16_t* name,
             std::shared_ptr<const RefineMasks> refine = nullptr);
    /// The first snapshot whose name equals `name` ignoring case; null when none (or for null).
    CSnapshot* Find(const char16_t* name) const;
    /// Removes the snapshot at `index`; a selection after it moves down with it, the removed one's
    /// selection is cleared. False when out of range.
    bool Remove(uint64_t index);
    /// Replaces the parameters and refine masks of the snapshot at `index` (its name stays) and selects
    /// it; false when out of range.
    bool Update(uint64_t index, const LumidermaParam& params,
                std::shared_ptr<const RefineMasks> refine = nullptr);
    /// Selection -1, every snapshot dropped.
    void Clear();

private:
    // Stable addresses: GetAt hands out pointers the text list keeps for one draw.
    mutable std::vector<CSnapshot> m_snapshots;
};
