#pragma once
// The values recently confirmed for each text field of the metadata editor,
// most recent first; kept in memory for the running program only.

#include <array>
#include <list>
#include <string>

#include "metadata/mods/MetadataModifications.h"

namespace ImageFile {

/// Most values kept per field.
constexpr size_t kMetadataHistoryLimit = 10;

/// Eleven most-recent-first lists, one per text item (index 1..11).
class MetadataModsHistory {
public:
    virtual ~MetadataModsHistory() = default;
    /// Puts a non-empty value at the front of the item's list, without duplicates, keeping ten.
    void addValue(int index, const std::u16string& value);
    /// Adds the value texts of items 1..11: all of them, or only the applicable ones.
    void recordModifications(const MetadataModifications& list, bool all);
    /// The list of an item (index 1..11); an empty list for other indexes.
    const std::list<std::u16string>& values(int index) const;
    /// Empties every list.
    void clear();

private:
    std::array<std::list<std::u16string>, kMetadataModCount - 1> _lists;
};

/// The program's one history.
MetadataModsHistory& GetMetadataModsHistory();

} // namespace ImageFile
