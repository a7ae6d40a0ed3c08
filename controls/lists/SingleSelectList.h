#pragma once
// The list and item interfaces behind every owner-drawn text list: a list of rows with at most one
// selected, each row a text and a short detail text at its right end.

#include <cstdint>
#include <string>

/// One row of a single-select list.
class ISingleSelectListItem {
public:
    virtual ~ISingleSelectListItem() = default;
    /// Writes the row's text into `out`.
    virtual void GetText(std::u16string& out) const = 0;
    /// Writes the short text shown at the right end of the row; the caller passes an empty string and an
    /// item without a detail leaves it empty.
    virtual void GetDetailText(std::u16string& out) const = 0;
};

/// A list of rows with at most one selected row.
class ISingleSelectList {
public:
    virtual ~ISingleSelectList() = default;
    /// Number of rows.
    virtual uint64_t GetCount() const = 0;
    /// The selected index, -1 when none.
    virtual int64_t GetSelection() const { return m_selection; }
    /// The row at `index`, null when the index is not below the count.
    virtual ISingleSelectListItem* GetAt(uint64_t index) const = 0;
    /// The same row as the text list panel fetches it.
    virtual ISingleSelectListItem* GetItemAt(uint64_t index) const { return GetAt(index); }

    /// Selects `index` when it is below the count, else selects nothing (-1).
    void SetSelection(int64_t index) {
        m_selection = index >= 0 && static_cast<uint64_t>(index) < GetCount() ? index : -1;
    }

protected:
    int64_t m_selection = -1;
};
