// The per-field history of confirmed metadata values.

#include "metadata/mods/MetadataModsHistory.h"

namespace ImageFile {

// Remembers recent texts per metadata field, newest first. Lists are shifted by one against item
// indexes because item 0, the capture time, has none. recordModifications passes each text to
// addValue, which removes an equal entry before inserting, so a repeated value moves to the front.
void MetadataModsHistory::addValue(int index, const std::u16string& value) {
    if (index < 1 || index >= kMetadataModCount || value.empty())
        return;
    auto& list = _lists[size_t(index - 1)];
    list.remove(value);
    // Trims to nine, leaving room for the new value.
    while (list.size() >= kMetadataHistoryLimit)
        list.pop_back();
    list.push_front(value);
}

void MetadataModsHistory::recordModifications(const MetadataModifications& list, bool all) {
    for (int i = 1; i < kMetadataModCount; ++i) {
        const MetadataModifyString* item = list.text(i);
        // Deletions are skipped even when all is set.
        if (!item || (!all && !item->isApplicable()) || item->deleteTag)
            continue;
        addValue(i, item->value->text);
    }
}

const std::list<std::u16string>& MetadataModsHistory::values(int index) const {
    // Static, so the returned reference stays valid.
    static const std::list<std::u16string> empty;
    return index >= 1 && index < kMetadataModCount ? _lists[size_t(index - 1)] : empty;
}

void MetadataModsHistory::clear() {
    for (auto& list : _lists)
        list.clear();
}

MetadataModsHistory& GetMetadataModsHistory() {
    static MetadataModsHistory history;
    return history;
}

} // namespace ImageFile
