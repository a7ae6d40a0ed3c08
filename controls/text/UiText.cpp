/*
 * Turns internal keys, codes and format masks into the texts a user reads, and keeps the taskbar
 * progress. All translated text comes from one shared dictionary, so LoadLanguageFiles has to run
 * before GetLangString or ImageErrorToMessage can give a translation. The file-format functions
 * read one constant table by bit number. The progress functions share one record behind a mutex
 * and hand out copies of it.
 */
#include "controls/text/UiText.h"

#include <unicode/uchar.h>

#include <mutex>

#include "foundation/text/XDictionary.h"

namespace PECTRL {

namespace {

struct FormatEntry {
    LPCWSTR patterns;
    LPCWSTR nameKey;
};
// The index is the bit number of IMAGE_FORMAT_BIT, so the order is fixed: entry 3 is PNG because 1
// << 3 is 8. A new entry also needs the bound 7 raised in the lookups and the loop below.
constexpr FormatEntry kFormats[7] = {
    {u"*.jpg;*.jpeg", u"IDS_FILE_FORMAT_NAME_JPEG"},
    {u"*.tif;*.tiff", u"IDS_FILE_FORMAT_NAME_TIFF"},
    {u"*.heic;*.heics;*.heif;*.heifs;*.hif", u"IDS_FILE_FORMAT_NAME_HEIF"},
    {u"*.png", u"IDS_FILE_FORMAT_NAME_PNG"},
    {u"*.webp", u"IDS_FILE_FORMAT_NAME_WEBP"},
    {u"*.bmp", u"IDS_FILE_FORMAT_NAME_BMP"},
    {u"*.3fr;*.arw;*.cr2;*.cr3;*.crw;*.dcr;*.dng;*.erf;*.kdc;*.mef;*.mos;*.mrw;*.nef;*.nrw;*.orf;*.pef;*.raf;"
     u"*.raw;*.rw2;*.sr2;*.srw",
     u"IDS_FILE_FORMAT_NAME_CAMERARAW"},
};

std::mutex g_taskbarLock;
TASKBAR_PROGRESS g_taskbar;

// Loads the first file of a pair that loads; false when neither does.
bool loadPair(const std::u16string& folder, const char16_t* first, const char16_t* fallback) {
    auto& dictionary = localization::dictionary::shared();
    return dictionary.loadFile((folder + first).c_str()) || dictionary.loadFile((folder + fallback).c_str());
}

} // namespace

void LoadLanguageFiles(LPCWSTR folder) {
    const std::u16string base = folder ? folder : u"";
    if (!loadPair(base, u"/shared.txt", u"/shared/en.txt"))
        throw "";
    loadPair(base, u"/wm.txt", u"/wm/en.txt");
    if (!loadPair(base, u"/app.txt", u"/en.txt"))
        throw "";
}

LPCWSTR GetLangString(LPCWSTR key) {
    return localization::dictionary::shared().getString(key);
}

// For "Open", 'o' and an ellipsis the result is "Open(&O)…". A null text counts as empty.
std::u16string FormatMenuItemText(LPCWSTR text, char accessKey, BOOL ellipsis) {
    std::u16string out = text ? text : u"";
    if (accessKey != 0) {
        // The key widened with its sign, as a one-byte character is.
        const auto widened = static_cast<char16_t>(static_cast<int16_t>(accessKey));
        out += u"(&";
        out += static_cast<char16_t>(u_toupper(widened));
        out += u')';
    }
    if (ellipsis)
        out += u'\u2026';
    return out;
}

std::u16string FormatMenuItemWithShortcut(LPCWSTR text, LPCWSTR shortcut, char accessKey, BOOL ellipsis) {
    std::u16string out = FormatMenuItemText(text, accessKey, ellipsis);
    if (shortcut && *shortcut) {
        // In a menu item, the tab separates the label from the shortcut column.
        out += u'\t';
        out += shortcut;
    }
    return out;
}

LPCWSTR GetFileFormatPatternOfBit(int bit) {
    return bit >= 0 && bit < 7 ? kFormats[bit].patterns : u"";
}

LPCWSTR GetFileFormatNameKey(int bit) {
    return bit >= 0 && bit < 7 ? kFormats[bit].nameKey : nullptr;
}

// Mask 9 (JPEG and PNG) gives "*.jpg;*.jpeg;*.png;".
void GetFileFormatPatterns(std::u16string& out, uint8_t mask) {
    out.clear();
    for (int bit = 0; bit < 7; ++bit)
        if (mask & (1u << bit)) {
            out += kFormats[bit].patterns;
            out += u';';
        }
}

void GetFileFormatPatternList(std::vector<std::u16string>& out, uint8_t mask) {
    out.clear();
    std::u16string patterns;
    GetFileFormatPatterns(patterns, mask);
    std::u16string piece;
    // Dropping each "*" and cutting at each ";" turns "*.jpg;*.jpeg;" into ".jpg" and ".jpeg".
    for (char16_t c : patterns) {
        if (c == u'*')
            continue;
        if (c == u';') {
            if (!piece.empty())
                out.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // Keeps a last extension that no ";" follows; GetFileFormatPatterns ends each entry with one,
    // so the loop has normally pushed it already.
    if (!piece.empty())
        out.push_back(piece);
}

std::u16string ImageErrorToMessage(int code, BOOL reading) {
    LPCWSTR key = nullptr;
    switch (code) {
    case 0:
        return {};
    case 2:
        key = reading ? u"IDS_MSG_FILE_NOT_EXIST_OR_NOT_READABLE" : u"IDS_MSG_FILE_NOT_WRITABLE";
        break;
    case 3:
        key = u"IDS_MSG_FILE_FORMAT_NOT_IDENTIFIED";
        break;
    case 4:
        key = u"IDS_MSG_FILE_FORMAT_NOT_SUPPORT";
        break;
    case 5:
        key = u"IDS_MSG_READ_IMAGE_DATA_ERROR";
        break;
    case 6:
        key = u"IDS_MSG_WRITE_IMAGE_DATA_ERROR";
        break;
    case 7:
        key = u"IDS_MSG_READ_IMAGE_METADATA_ERROR";
        break;
    case 8:
        key = u"IDS_MSG_WRITE_IMAGE_METADATA_ERROR";
        break;
    case 9:
        key = u"IDS_MSG_NOT_ENOUGH_MEMORY";
        break;
    // Code 1, negative codes and codes above 9 end here too, so a failure never yields the empty
    // text that stands for success.
    default:
        key = u"IDS_MSG_UNKNOWN_ERROR";
        break;
    }
    return GetLangString(key);
}

void SetTaskbarProgress(UINT done, UINT total, BOOL error) {
    std::lock_guard<std::mutex> lock(g_taskbarLock);
    // A total of 0 becomes 1, which keeps value / total defined: 5 of 0 is recorded as 1 of 1.
    const UINT t = total == 0 ? 1 : total;
    g_taskbar.state = error ? TBPF_ERROR : TBPF_NORMAL;
    g_taskbar.value = std::min(done, t);
    g_taskbar.total = t;
}

void ClearTaskbarProgress() {
    std::lock_guard<std::mutex> lock(g_taskbarLock);
    g_taskbar = TASKBAR_PROGRESS{};
}

TASKBAR_PROGRESS GetTaskbarProgress() {
    std::lock_guard<std::mutex> lock(g_taskbarLock);
    return g_taskbar;
}

// With k = 0.5 and v = 0.8, t = 0.25 gives 0.4 and t = 0.75 gives 0.9. Both branches meet at v
// when t equals k. The knee has to lie strictly between 0 and 1 for both divisions to be defined.
double PiecewiseLinearMap(double t, double k, double v) {
    if (t <= k)
        return t * v / k;
    return v + (1.0 - v) * (t - k) / (1.0 - k);
}

} // namespace PECTRL
