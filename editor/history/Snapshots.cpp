/*
 * Keeps named parameter copies in one vector together with the index of the selected one. Add
 * refuses a duplicate or invalid name before it touches the vector or the selection. Add and
 * Update select the entry they write, while Remove and Clear correct the index so that it never
 * slips to a different snapshot.
 */
#include "editor/history/Snapshots.h"

#include "foundation/text/XFormat.h"
#include "foundation/text/XStringSearch.h"

namespace {

bool sameNameIgnoringCase(const std::u16string& a, const char16_t* b, size_t bCount) {
    return compareStrings(a.data(), a.size(), b, bCount, XStringCompareMode::ordinalIgnoreCase, XLocale()) ==
           0;
}

} // namespace

CSnapshot& CSnapshot::operator=(const CSnapshot& other) {
    if (this != &other) {
        name = other.name;
        params = other.params;
        refine = other.refine;
    }
    return *this;
}

void CSnapshot::GetText(std::u16string& out) const {
    out = name;
}

void CSnapshot::GetDetailText(std::u16string& out) const {
    out.clear();
}

bool IsValidSnapshotName(const std::u16string& name) {
    return !name.empty() && name.find_first_of(kSnapshotForbiddenChars) == std::u16string::npos;
}

CSnapshot* CSnapshotList::GetAt(uint64_t index) const {
    return index < m_snapshots.size() ? &m_snapshots[index] : nullptr;
}

CSnapshot* CSnapshotList::Find(const char16_t* name) const {
    if (!name)
        return nullptr;
    const size_t count = std::char_traits<char16_t>::length(name);
    for (CSnapshot& snapshot : m_snapshots)
        if (sameNameIgnoringCase(snapshot.name, name, count))
            return &snapshot;
    return nullptr;
}

bool CSnapshotList::Add(const LumidermaParam& params, const char16_t* name,
                        std::shared_ptr<const RefineMasks> refine) {
    // A null name skips this search and becomes an empty string below, which IsValidSnapshotName
    // then refuses.
    if (name && Find(name))
        return false;
    CSnapshot snapshot;
    snapshot.name = name ? name : u"";
    snapshot.params = params;
    snapshot.refine = std::move(refine);
    // The check runs on the local copy, so a refused name leaves the list and its selection as
    // they were.
    if (!IsValidSnapshotName(snapshot.name))
        return false;
    m_snapshots.push_back(snapshot);
    m_selection = static_cast<int64_t>(m_snapshots.size()) - 1;
    return true;
}

bool CSnapshotList::Remove(uint64_t index) {
    if (index >= m_snapshots.size())
        return false;
    const auto i = static_cast<int64_t>(index);
    // With 3 selected, removing 1 makes the selection 2, which is the same snapshot at its new
    // place; removing 3 gives -1 and removing 4 changes nothing. A selection of -1 matches neither
    // branch and stays.
    if (i == m_selection)
        m_selection = -1;
    else if (i < m_selection)
        --m_selection;
    m_snapshots.erase(m_snapshots.begin() + i);
    return true;
}

bool CSnapshotList::Update(uint64_t index, const LumidermaParam& params,
                           std::shared_ptr<const RefineMasks> refine) {
    if (index >= m_snapshots.size())
        return false;
    m_selection = static_cast<int64_t>(index);
    m_snapshots[index].params = params;
    m_snapshots[index].refine = std::move(refine);
    return true;
}

void CSnapshotList::Clear() {
    m_selection = -1;
    m_snapshots.clear();
}
