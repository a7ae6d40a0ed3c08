// The image file dialogs and the image error box.
#include "controls/dialogs/ImageFileDialogs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "controls/text/UiText.h"
#include "controls/window/BaseDialog.h"
#include "controls/window/MessageBox.h"
#include "foundation/system/XPathText.h"
#include "windowsystem/mfc/AfxFileDialog.h"
#include "windowsystem/mfc/AfxThread.h"

namespace PECTRL {

namespace {

// Formats are numbered 0 to 6 and travel as bits of a uint8_t mask, so the mask of all seven is (1
// << 7) - 1 = 127.
constexpr int kFormatCount = 7;

// The pattern text goes in twice: once in brackets for the user to read and once as the part the
// dialog filters by. With the name "Photo" and the patterns "*.a;*.b" the row is "Photo
// (*.a;*.b)|*.a;*.b|". The closing bar lets rows be appended one after another.
void appendRow(std::u16string& filter, LPCWSTR name, std::u16string_view patterns) {
    filter += name ? name : u"";
    filter += u" (";
    filter += patterns;
    filter += u")|";
    filter += patterns;
    filter += u"|";
}

/// The patterns of a mask without the last separator ("*.jpg;*.jpeg;*.png").
std::u16string patternsOf(uint8_t mask) {
    std::u16string patterns;
    GetFileFormatPatterns(patterns, mask);
    if (!patterns.empty() && patterns.back() == u';')
        patterns.pop_back();
    return patterns;
}

/// The initial folder when it exists, else null.
LPCWSTR existingFolder(LPCWSTR folder) {
    if (!folder || !*folder)
        return nullptr;
    // The error_code overload makes a failed lookup answer false instead of throwing. The pointer
    // returned is the caller's own, so that text must live until the dialog has run.
    std::error_code ec;
    return std::filesystem::is_directory(pathFromText(folder), ec) ? folder : nullptr;
}

/// The lower-cased extension from the name's last dot ("" when the name has none; a name that only
/// begins with a dot has none).
std::u16string lowerExtensionOf(const std::u16string& path, size_t& dot) {
    const size_t slash = path.find_last_of(u'/');
    const size_t name = slash == std::u16string::npos ? 0 : slash + 1;
    dot = path.rfind(u'.');
    // One test covers two cases. In "/a/.jpg" the dot stands at the name's first character, and in
    // "/a.b/photo" the last dot belongs to a folder; both count as no extension. The dot is then
    // set to the path's length, so cutting there keeps the whole path.
    if (dot == std::u16string::npos || dot <= name) {
        dot = path.size();
        return std::u16string();
    }
    std::u16string extension = path.substr(dot);
    // Only A to Z are folded, so the result does not depend on the locale.
    for (char16_t& c : extension)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return extension;
}

// The comparison is exact, so the caller passes an extension that is already lower-cased and still
// has its dot.
bool listed(const std::vector<std::u16string>& list, const std::u16string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

/// The save dialog of one photo format: the name it answers with says that format.
class CImageSaveDialog : public CFileDialog {
public:
    CImageSaveDialog(int formatIndex, LPCWSTR defaultName, LPCWSTR filter)
        : CFileDialog(0, u"", defaultName, kSaveImageFlags, filter, AfxGetMainWnd(), 0, 1),
          m_formatIndex(formatIndex) {}

protected:
    std::u16string SavePath(const std::u16string& path, const std::u16string&) const override {
        return SavePathForFormat(path, m_formatIndex);
    }

private:
    int m_formatIndex;
};

} // namespace

// Suppose the format's own list is ".jpg", ".jpeg" and ".png" belongs to another format. Then
// "a.JPEG" stays, "a.png" becomes "a.jpg", "a." becomes "a.jpg", and "trip.2" becomes
// "trip.2.jpg", because an unknown ending is taken as part of the name.
std::u16string SavePathForFormat(const std::u16string& path, int formatIndex) {
    std::vector<std::u16string> own, known;
    // The range is checked before the shift, since a negative or large index must not reach it. A
    // bad index leaves the list empty, which also protects the later calls of own.front().
    if (formatIndex >= 0 && formatIndex < kFormatCount)
        GetFileFormatPatternList(own, static_cast<uint8_t>(1u << formatIndex));
    if (own.empty())
        return path;
    size_t dot = 0;
    const std::u16string extension = lowerExtensionOf(path, dot);
    if (listed(own, extension))
        return path;
    GetFileFormatPatternList(known, static_cast<uint8_t>((1u << kFormatCount) - 1));
    if (extension == u"." || listed(known, extension))
        return path.substr(0, dot) + own.front();
    return path + own.front();
}

// A mask of 5 (bits 0 and 2) gives three rows: the combined one, then formats 0 and 2. The
// combined row is written even when only one bit is set.
std::u16string BuildOpenImageFilter(uint8_t mask) {
    std::u16string filter;
    appendRow(filter, GetLangString(u"IDS_FILE_FORMAT_NAME_ALL_SUPPORT"), patternsOf(mask));
    for (int bit = 0; bit < kFormatCount; ++bit)
        if (mask & (1u << bit))
            appendRow(filter, GetLangString(GetFileFormatNameKey(bit)), GetFileFormatPatternOfBit(bit));
    return filter;
}

std::u16string BuildSaveImageFilter(int formatIndex) {
    std::u16string filter;
    if (formatIndex >= 0 && formatIndex < kFormatCount)
        appendRow(filter, GetLangString(GetFileFormatNameKey(formatIndex)),
                  GetFileFormatPatternOfBit(formatIndex));
    return filter;
}

BOOL ShowOpenImageDialog(CString& path, uint8_t mask, LPCWSTR initialFolder) {
    const std::u16string filter = BuildOpenImageFilter(mask);
    CFileDialog dialog(1, nullptr, nullptr, kOpenImageFlags, filter.c_str(), nullptr, 0, 1);
    // The folder is stored as a bare pointer in the dialog's structure and must be set before
    // DoModal. Null leaves the starting folder to the dialog.
    dialog.m_ofn.lpstrInitialDir = existingFolder(initialFolder);
    if (dialog.DoModal() != IDOK) {
        path.Empty();
        return 0;
    }
    path = dialog.GetPathName();
    return 1;
}

int ShowOpenImagesDialog(std::vector<CString>& paths, uint8_t mask, LPCWSTR initialFolder) {
    paths.clear();
    const std::u16string filter = BuildOpenImageFilter(mask);
    CFileDialogEx dialog(1, nullptr, nullptr, kOpenImagesFlags, filter.c_str(), nullptr, 0, 1);
    dialog.m_ofn.lpstrInitialDir = existingFolder(initialFolder);
    if (dialog.DoModal() == IDOK)
        for (POSITION position = dialog.GetStartPosition(); position;)
            paths.push_back(dialog.GetNextPathName(position));
    return static_cast<int>(paths.size());
}

BOOL ShowSaveImageDialog(CString& path, int formatIndex, LPCWSTR defaultName, LPCWSTR initialFolder) {
    // Emptied first, so that each early return below leaves no old path with the caller.
    path.Empty();
    // The format must be one of the format bits; another number asks nothing.
    if (formatIndex < 0 || formatIndex >= kFormatCount)
        return 0;
    const std::u16string filter = BuildSaveImageFilter(formatIndex);
    // The derived class is needed here: its SavePath override corrects the extension using the
    // format index, which a plain CFileDialog knows nothing about.
    CImageSaveDialog dialog(formatIndex, defaultName, filter.c_str());
    dialog.m_ofn.lpstrInitialDir = existingFolder(initialFolder);
    if (dialog.DoModal() != IDOK)
        return 0;
    path = dialog.GetPathName();
    return 1;
}

void ShowImageError(int code, BOOL reading) {
    // An empty text is the signal that there is nothing to report.
    const std::u16string message = ImageErrorToMessage(code, reading);
    if (message.empty())
        return;
    ShowMessageBox(message.c_str(), MB_ICONHAND, nullptr);
}

} // namespace PECTRL
