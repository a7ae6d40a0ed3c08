// The image file dialogs and the image error box.
#include "controls/dialogs/ImageFileDialogs.h"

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

constexpr int kFormatCount = 7;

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
    std::error_code ec;
    return std::filesystem::is_directory(pathFromText(folder), ec) ? folder : nullptr;
}

} // namespace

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
    path.Empty();
    // The format must be one of the format bits; another number asks nothing.
    if (formatIndex < 0 || formatIndex >= kFormatCount)
        return 0;
    const std::u16string filter = BuildSaveImageFilter(formatIndex);
    CFileDialog dialog(0, u"", defaultName, kSaveImageFlags, filter.c_str(), AfxGetMainWnd(), 0, 1);
    dialog.m_ofn.lpstrInitialDir = existingFolder(initialFolder);
    if (dialog.DoModal() != IDOK)
        return 0;
    path = dialog.GetPathName();
    return 1;
}

void ShowImageError(int code, BOOL reading) {
    const std::u16string message = ImageErrorToMessage(code, reading);
    if (message.empty())
        return;
    ShowMessageBox(message.c_str(), MB_ICONHAND, nullptr);
}

} // namespace PECTRL
