/*
 * Turns operation ids into history texts and keeps a working copy of the parameters that matches
 * the selected history state. The ids index a key table, whose translations are cached in a global
 * array that GetText reads. CHistory leaves the list and selection to CBasicHistory and, after
 * each move, copies the selected record's parameters into m_params, where the session picks them
 * up.
 */
#include "editor/history/History.h"

#include "controls/text/UiText.h"
#include "foundation/text/XFormat.h"

namespace {

// The position in the table is the operation id, so entries must not be reordered or inserted
// without changing the ids used in the switch below. Some keys repeat on purpose of distinct ids:
// 21 and 22 share a name, and GetText puts the brightness text in front of 22.
constexpr const char16_t* kOperationKeys[kOperationCount] = {
    u"IDS_OPEN",
    u"IDS_SNAPSHOT",
    u"IDS_OPERATION_PANEL_ENABLE",
    u"IDS_OPERATION_PANEL_DISABLE",
    u"IDS_OPERATION_UPDATE_SKIN_COLOR",
    u"IDS_OPERATION_RESET_SKIN_MASK",
    u"IDS_SKINMASKPANEL_TOLERANCE",
    u"IDS_FEATHER",
    u"IDS_OPACITY",
    u"IDS_SKINMASKPANEL_LIMIT_TO_BODY",
    u"IDS_SKINMASKPANEL_EXCLUDE_FEATURES",
    u"IDS_OPERATION_RESET_SKIN_DETAILS",
    u"IDS_AMOUNT",
    u"IDS_SKINDETAILSPANEL_FINE",
    u"IDS_SKINDETAILSPANEL_MEDIUM",
    u"IDS_SKINDETAILSPANEL_COARSE",
    u"IDS_BALANCE",
    u"IDS_SKINDETAILSPANEL_PORTRAIT_SIZE",
    u"IDS_OPERATION_RESET_SKIN_IMPERFECT",
    u"IDS_REDUCE_EYE_BAGS",
    u"IDS_SKINIMPERFECTPANEL_EVEN_SKIN_TONE",
    u"IDS_REDNESS",
    u"IDS_REDNESS",
    u"IDS_COLOR_YELLOW",
    u"IDS_COLOR_YELLOW",
    u"IDS_BALANCE",
    u"IDS_OPERATION_RESET_SKIN_TONE",
    u"IDS_SKINTONEPANEL_USE_SKINMASK",
    u"IDS_HUE",
    u"IDS_SATURATION",
    u"IDS_BRIGHTNESS",
    u"IDS_CONTRAST",
    u"IDS_SHADOW",
    u"IDS_HIGHLIGHT",
    u"IDS_OPERATION_RESET_ALL",
    u"IDS_APPLY_PRESET",
    u"IDS_SKINMASKPANEL_REFINE_SKINMASK",
};

std::array<std::u16string, kOperationCount> keyTable() {
    std::array<std::u16string, kOperationCount> names;
    for (int i = 0; i < kOperationCount; ++i)
        names[i] = kOperationKeys[i];
    return names;
}

} // namespace

// Holds the raw keys until TranslateOperationNames runs, so a text built earlier shows a key
// instead of an empty name.
std::array<std::u16string, kOperationCount> g_operationNames = keyTable();

std::u16string LangText(const char16_t* key) {
    const char16_t* text = PECTRL::GetLangString(key);
    return text ? std::u16string(text) : std::u16string();
}

const char16_t* OperationNameKey(int id) {
    return id >= 0 && id < kOperationCount ? kOperationKeys[id] : nullptr;
}

void TranslateOperationNames() {
    // The names are stored, not looked up on use, so a change of language shows after another call
    // of this function.
    for (int i = 0; i < kOperationCount; ++i)
        g_operationNames[i] = LangText(kOperationKeys[i]);
}

const std::u16string& OperationName(int id) {
    // A static empty string gives ids out of range something to refer to after the function
    // returns.
    static const std::u16string none;
    return id >= 0 && id < kOperationCount ? g_operationNames[id] : none;
}

void CHistoryRecord::GetText(std::u16string& out) const {
    const std::u16string& name = OperationName(operation);
    switch (operation) {
    case 1:
    case 4:
    case 35:
        out = name + u": " + text;
        break;
    case 2:
    case 3:
        // Here the translated name is itself the format string, and the record's text is its
        // argument.
        out = formatWString(XLocale::currentLocale(), name.c_str(), text.c_str());
        break;
    case 6:
    case 7:
    case 8:
        out = LangText(u"IDS_SKINMASKPANEL_TITLE") + u" " + name;
        break;
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
        // With English texts, id 13 would read like "Smoothing: Fine"; the amount is left to
        // GetDetailText.
        out = LangText(u"IDS_SKINDETAILSPANEL_SMOOTHING") + u": " + name;
        break;
    case 22:
    case 24:
        out = LangText(u"IDS_BRIGHTNESS") + u"(" + name + u")";
        break;
    case 25:
        out = LangText(u"IDS_REDNESS") + u"/" + LangText(u"IDS_COLOR_YELLOW") + u": " + name;
        break;
    case 27:
    case 28:
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
        out = LangText(u"IDS_SKINTONEPANEL_TITLE") + u": " + name;
        break;
    default:
        out = name;
        break;
    }
}

// Ids 5 to 34 give the stored value, and from 35 on the result is emptied, since GetText already
// includes the text of 35. Below 5 the caller's string is left as it was.
void CHistoryRecord::GetDetailText(std::u16string& out) const {
    if (operation >= 5 && operation <= 34)
        out = text;
    else if (operation >= 35)
        out.clear();
}

CHistory::CHistory() = default;

CHistory::~CHistory() {
    m_params.reset();
}

void CHistory::Add(int id, const LumidermaParam& params, const char16_t* text) {
    auto record = std::make_unique<CHistoryRecord>();
    record->operation = id;
    // The working copy is updated along with the record, so Params gives the new state without a
    // separate load.
    m_params = params;
    record->params = m_params;
    record->text = text ? text : u"";
    AppendRecord(std::move(record));
}

void CHistory::LoadCurrent() {
    // When no record is found, the parameters stay as they were.
    if (const CHistoryRecord* record = GetAt(static_cast<uint64_t>(m_selection)))
        m_params = record->params;
}

void CHistory::Undo() {
    if (m_records.empty())
        return;
    CBasicHistory::Undo();
    LoadCurrent();
}

void CHistory::Redo() {
    if (m_records.empty())
        return;
    CBasicHistory::Redo();
    LoadCurrent();
}

bool CHistory::GoTo(uint64_t index) {
    // A refused move returns before the load, so the parameters still belong to the old selection.
    if (!CBasicHistory::GoTo(index))
        return false;
    LoadCurrent();
    return true;
}

void CHistory::Clear() {
    m_params = LumidermaParam();
    CBasicHistory::Clear();
}

bool CHistory::RemoveOldest() {
    // The handler runs after a successful removal, when the rows have already changed, so a panel
    // that lays itself out from it sees the new count.
    if (!CBasicHistory::RemoveOldest())
        return false;
    if (m_relayout)
        m_relayout();
    return true;
}
