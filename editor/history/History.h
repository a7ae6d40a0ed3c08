#pragma once
// The undo history: a bounded list of complete adjustment records, each tagged with the operation that
// made it, and the table of operation names its rows and the skin-tone captions show.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/lists/SingleSelectList.h"
#include "retouch/param/LumidermaParam.h"

struct RefineMasks;

/// Number of history operations (ids 0 .. 36).
constexpr int kOperationCount = 37;

/// Operation ids of the history steps the editor records.
enum HISTORY_OPERATION : int {
    OP_OPEN = 0,
    OP_SNAPSHOT = 1,
    OP_PANEL_ENABLE = 2,
    OP_PANEL_DISABLE = 3,
    OP_UPDATE_SKIN_COLOR = 4,
    OP_RESET_SKIN_MASK = 5,
    OP_RESET_SKIN_DETAILS = 11,
    OP_PORTRAIT_SIZE = 17,
    OP_RESET_SKIN_IMPERFECT = 18,
    OP_RESET_SKIN_TONE = 26,
    OP_USE_SKINMASK = 27,
    OP_RESET_ALL = 34,
    OP_APPLY_PRESET = 35,
    OP_REFINE_MASKS = 36, ///< the refine masks painted in the mask-refine mode were applied
};

/// The operation names, indexed by operation id: dictionary keys from static initialisation until
/// TranslateOperationNames replaces each by its text.
extern std::array<std::u16string, kOperationCount> g_operationNames;
/// The dictionary key of an operation id; null outside 0 .. 36.
const char16_t* OperationNameKey(int id);
/// Replaces every entry of g_operationNames by its key's text in the loaded language (a key without a
/// text keeps the key). Run once the language files are loaded, before any window is made.
void TranslateOperationNames();
/// The loaded language's text of a key (the key itself when it has none).
std::u16string LangText(const char16_t* key);
/// Entry `id` of g_operationNames; empty outside 0 .. 36.
const std::u16string& OperationName(int id);

/// One state of the history: a copy of the adjustment record, its operation and its text.
class CHistoryRecord : public ISingleSelectListItem {
public:
    LumidermaParam params;
    int32_t operation = -1; ///< 0 .. 36; -1 while the record is being built
    std::u16string text;    ///< the caller's text (a value, a name, a title), empty when none
    /// The photo's refine masks in this state, kept by the document; null: those of the record before.
    std::shared_ptr<const RefineMasks> refine;

    /// The row text: the operation's name, composed with the section title or the text by operation.
    void GetText(std::u16string& out) const override;
    /// The value shown at the row's right end: the text for operations 5 to 34, nothing for 35, and
    /// `out` untouched for 0 to 4.
    void GetDetailText(std::u16string& out) const override;
};

/// A history of at most `kLimit` heap records, oldest first, whose current index is the list's
/// selection (-1 exactly when empty). The first record (the opening state) is never dropped.
template <class Record> class CBasicHistory : public ISingleSelectList {
public:
    static constexpr uint64_t kLimit = 100;

    ~CBasicHistory() override = default;

    uint64_t GetCount() const override { return m_records.size(); }
    Record* GetAt(uint64_t index) const override {
        return index < m_records.size() ? m_records[index].get() : nullptr;
    }

    /// Drops the second oldest record, keeping the opening state; false (nothing done) when the history is
    /// empty, holds only the opening state, or the current index is 1.
    virtual bool RemoveOldest() {
        if (m_records.size() < 2 || m_selection == 1)
            return false;
        m_records.erase(m_records.begin() + 1);
        if (m_selection > 0)
            --m_selection;
        return true;
    }
    /// Drops every record; the current index becomes -1.
    virtual void Clear() {
        m_records.clear();
        m_selection = -1;
    }
    /// One step back; at the opening state the index stays 0.
    virtual void Undo() {
        if (m_selection >= 1)
            --m_selection;
    }
    /// One step forward; at the newest record the index stays.
    virtual void Redo() {
        if (m_selection >= 0 && static_cast<uint64_t>(m_selection) + 1 < m_records.size())
            ++m_selection;
    }
    /// Moves to `index`; false (nothing changes) when it is not below the count or is already current.
    virtual bool GoTo(uint64_t index) {
        if (index >= m_records.size() || static_cast<int64_t>(index) == m_selection)
            return false;
        m_selection = static_cast<int64_t>(index);
        return true;
    }
    /// Drops the oldest changes while the count exceeds the limit, stopping when RemoveOldest refuses.
    virtual void Trim() {
        while (m_records.size() > kLimit)
            if (!RemoveOldest())
                break;
    }

protected:
    /// Discards the records after the current index (the redo branch), then appends `record` and makes it
    /// current; then Trim.
    void AppendRecord(std::unique_ptr<Record> record) {
        if (m_selection != -1 && static_cast<uint64_t>(m_selection) + 1 < m_records.size())
            m_records.resize(static_cast<size_t>(m_selection) + 1);
        m_records.push_back(std::move(record));
        ++m_selection;
        Trim();
    }

    std::vector<std::unique_ptr<Record>> m_records;
};

/// The editor's undo history: the bounded list and an own adjustment record that always holds the
/// parameters of the current state. UI thread only; every copy into a record holds that record's lock.
class CHistory : public CBasicHistory<CHistoryRecord> {
public:
    CHistory();
    /// Resets the own record, then drops every state.
    ~CHistory() override;

    /// Appends a state of operation `id` with a copy of `params` and the text (empty for null); the
    /// states after the current one are discarded first. The own record takes the new parameters.
    void Add(int id, const LumidermaParam& params, const char16_t* text);
    void Undo() override;
    void Redo() override;
    bool GoTo(uint64_t index) override;
    /// Resets the own record to the defaults and drops every state.
    void Clear() override;
    /// As the base, then asks for the history panel to be laid out again.
    bool RemoveOldest() override;

    /// The parameters of the current state (the defaults while empty).
    const LumidermaParam& Params() const { return m_params; }

    /// Called after a state was dropped to keep the bound (the application re-lays out its panel).
    void SetRelayoutHandler(std::function<void()> handler) { m_relayout = std::move(handler); }

private:
    /// Copies the current record's parameters into the own record.
    void LoadCurrent();

    LumidermaParam m_params;
    std::function<void()> m_relayout;
};
