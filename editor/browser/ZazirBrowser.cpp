// The photo browser: layout, status text, folder synchronisation, the context menu and the item
// commands.
#include "editor/browser/ZazirBrowser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "controls/DpiScale.h"
#include "controls/dialogs/TextInputDlg.h"
#include "controls/dpi/DpiMetrics.h"
#include "controls/dpi/ThemeColors.h"
#include "controls/system/SystemHelpers.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "editor/browser/ImageProcessThread.h"
#include "foundation/text/XStringConversion.h"

namespace PECTRL {

namespace {

// Turns clicks, menu choices and list notifications into folder changes and file commands. A
// choice in the combo box sets the list's folder through OnCommand; when the list reports
// PLN_FOLDER_LISTED, its location is written back to the combo, with m_nSynchronising raised so
// that this echo is not taken for a new choice. The list's other notifications come in through
// OnNotify, which refreshes the status text or calls the virtual handlers that CZazirBrowser
// overrides to add batch and opening through the host. Commands carry bare item names, which stay
// valid only together with the list's current location.
constexpr const char16_t* kBrowserEllipsis = u"\u2026";

// Works on its own copy of the language string, so adding the ellipsis leaves the stored text as
// it is.
std::u16string browserText(const char16_t* key, bool ellipsis = false) {
    std::u16string text = GetLangString(key);
    if (ellipsis)
        text += kBrowserEllipsis;
    return text;
}

/// Inserts an entry at the top of a menu (0 for a separator).
void browserMenuInsertAtTop(CMenu& menu, UINT id, const std::u16string& text) {
    // Id 0 is taken as the separator, so no command may use it. Position 0 pushes earlier entries
    // down, so callers insert in the reverse of the reading order.
    if (id == 0)
        menu.InsertMenu(0, MF_BYPOSITION | MF_SEPARATOR);
    else
        menu.InsertMenu(0, MF_BYPOSITION | MF_STRING, id, text.c_str());
}

} // namespace

// ---- the generic browser ----

CImageFolderBrowser::CImageFolderBrowser(IPhotoBrowserHost* host) : CD2DBaseWnd(0), m_host(host) {}

CImageFolderBrowser::~CImageFolderBrowser() = default;

BOOL CImageFolderBrowser::Create(const RECT& rect, CWnd* parent, UINT id) {
    return CreateControlWindow(*this, u"ImageFolderBrowser", rect, parent, id);
}

// An id other than forward, up-level and browse, even an unknown one, gives the back button, so
// the reference is always bound to a real button.
CImagePushButton& CImageFolderBrowser::Button(UINT id) {
    switch (id) {
    case kForwardId:
        return m_forward;
    case kUpLevelId:
        return m_upLevel;
    case kBrowseId:
        return m_browse;
    default:
        return m_back;
    }
}

// Makes the children at placeholder sizes; LayoutChildren gives them their real places. The first
// child that cannot be made ends the setup with 0 and leaves m_bInitialised at 0.
BOOL CImageFolderBrowser::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    const int a = ScaleByDpi(16, m ? m->xDpi : 96);
    const CRect square(0, 0, a, a);
    struct ButtonSpec {
        CImagePushButton* button;
        const char16_t* image;
        UINT id;
        // The tip is held as a string of its own so that the c_str() passed to the button in the
        // loop below stays valid.
        std::u16string tip;
    } buttons[] = {
        {&m_back, u"browser_back", kBackId, browserText(u"IDS_FOLDERBROWSER_TEXT_BACK")},
        {&m_forward, u"browser_forward", kForwardId, browserText(u"IDS_FOLDERBROWSER_TEXT_FORWARD")},
        {&m_upLevel, u"browser_uplevel", kUpLevelId, browserText(u"IDS_FOLDERBROWSER_TEXT_UPLEVEL")},
        {&m_browse, u"browser_browse", kBrowseId, browserText(u"IDS_FOLDERCOMBO_SELECTFOLDER", true)},
    };
    for (ButtonSpec& b : buttons) {
        // The id given here is the one that OnCommand switches on when the button is pressed.
        if (!b.button->Create(b.image, square, this, b.id))
            return 0;
        b.button->SetToolTipText(b.tip.c_str());
    }
    const std::u16string label = browserText(u"IDS_FOLDER") + u":";
    if (!m_label.Create(label.c_str(), 0, CRect(0, 0, 1, a), this, 0xFFFF))
        return 0;
    m_combo.m_nHistoryLimit = 20;
    if (!m_combo.Create(CRect(0, 0, 1, a), this, kComboId))
        return 0;
    m_combo.SetIcons(1, 1);
    SetButtonToolTip(m_combo, GetLangString(u"IDS_FOLDERBROWSER_TIP_FOLDER"));
    if (!m_list.Create(CRect(0, 0, 1, 1), this, kListId))
        return 0;
    const std::u16string rename = browserText(u"IDS_RENAME", true), del = browserText(u"IDS_DELETE", true);
    // These icons use the same PBC ids as the context menu, so both routes can share the handling
    // in OnListCommand.
    m_list.AddCommand(1, PBC_RENAME, rename.c_str(), u"browser_cmd_rename", 1, 1, 1);
    m_list.AddCommand(1, PBC_DELETE, del.c_str(), u"browser_cmd_delete", 1, 1, 1);
    m_list.AddCommand(0, PBC_ROTATE_RIGHT, GetLangString(u"IDS_ROTATER"), u"browser_cmd_rotater", 1, 0, 0);
    m_list.AddCommand(0, PBC_ROTATE_LEFT, GetLangString(u"IDS_ROTATEL"), u"browser_cmd_rotatel", 1, 0, 0);
    // No folder has been listed yet, so there is nowhere to go back or forward to;
    // PLN_FOLDER_LISTED sets both buttons from the list's history.
    m_back.EnableWindow(0);
    m_forward.EnableWindow(0);
    // Set last: until then OnCommand ignores the combo's selection changes, which could otherwise
    // reach a list that has no window yet.
    m_bInitialised = 1;
    return 1;
}

// The list is the last child made in OnInitWindow, so its window handle shows that the buttons,
// the label and the combo exist too.
void CImageFolderBrowser::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    if (!m || !m_list.m_hWnd)
        return;
    const int a = ScaleByDpi(16, m->xDpi), g = ScaleByDpi(4, m->xDpi), d = ScaleByDpi(2, m->xDpi);
    const int s = DpiUnit(m->xDpi);
    // The array order is the order on screen from left to right, independent of the order in which
    // the buttons were made.
    CImagePushButton* buttons[] = {&m_back, &m_forward, &m_upLevel, &m_browse};
    for (int i = 0; i < 4; ++i)
        buttons[i]->MoveWindow(i * a, g, a, a, 1);
    // At 96 DPI, with a = 16 and g = 4, the buttons stand at x = 0, 16, 32 and 48 and the label
    // starts at 4 * 16 + 4 = 68.
    const int labelX = 4 * a + g;
    // The label is placed with a width of 1 and then fitted to its text; the fitted width w
    // decides where the combo box starts, so the fitting must come before the combo is moved.
    m_label.MoveWindow(labelX, g, 1, a, 0);
    const int w = m_label.FitOwnerToText(m, 1, 0, 0xFFFF);
    m_combo.MoveWindow(labelX + w + g, g, w, a, 1);
    m_combo.SetDropWidth(m, 1, 0xFFFF);
    // The frame starts below the button row with a gap above and below it: at 96 DPI its top is 16
    // + 2 * 4 = 24.
    m_listFrameRect = RECT{0, a + 2 * g, cx, cy};
    // The gap plus the line width keeps the list's window off the frame line, which OnDraw paints
    // on this window and the child would otherwise cover.
    const int inset = d + s;
    // The lower bounds keep the list at least one pixel wide and high in a tiny strip: with an
    // inset of 3 and cx = 4 the right edge is max(4, 1) = 4, a width of 1.
    m_listRect = RECT{inset, m_listFrameRect.top + inset, std::max(inset + 1, cx - inset),
                      std::max(m_listFrameRect.top + inset + 1, cy - inset)};
    m_list.MoveWindow(m_listRect.left, m_listRect.top, m_listRect.right - m_listRect.left,
                      m_listRect.bottom - m_listRect.top, 1);
    // The combo's rectangle is read back after SetDropWidth instead of being computed from w, so
    // the status text starts at the edge the combo really has. GetWindowRect answers in screen
    // coordinates, hence the conversion.
    CRect combo;
    m_combo.GetWindowRect(&combo);
    ScreenToClient(&combo);
    m_statusRect = RECT{combo.right, combo.top, m_listRect.right, combo.bottom};
}

void CImageFolderBrowser::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                                 const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    if (!m || !theme)
        return;
    // The line width follows the DPI and is the same unit that LayoutChildren adds to the list's
    // inset, so the two must change together.
    const float s = static_cast<float>(DpiUnit(m->xDpi));
    draw::Ref<draw::SolidColorBrush> brush;
    // Without a brush the rest of this drawing is given up, the status text included; the next
    // redraw tries again.
    if (draw::failed(dc->createSolidColorBrush((*theme)[27], brush)))
        return;
    const RECT& f = m_listFrameRect;
    // A stroke is centred on its path, so moving the path in by half the width keeps the whole
    // line inside the frame: with s = 1 and left = 0 the path runs at 0.5 and the line covers 0 to
    // 1.
    dc->drawRectangle({f.left + s / 2, f.top + s / 2, f.right - s / 2, f.bottom - s / 2}, *brush, s);
    const draw::RectF status{static_cast<float>(m_statusRect.left), static_cast<float>(m_statusRect.top),
                             static_cast<float>(m_statusRect.right), static_cast<float>(m_statusRect.bottom)};
    const draw::ColorF colour = (*theme)[41];
    DrawTextLayoutColored(&m_statusLayout, dc, m_statusText.c_str(), GetFontIndex(), 0x8024, &status, &colour,
                          m, 0);
}

// Builds the counts first and then one caption. With 3 subfolders, 12 photos, 2 selected items and
// the mouse over a.jpg, the text holds 3, 12 and 2 with their translated words, then a.jpg, each
// part led by a bar that also sets the text off from the combo box.
void CImageFolderBrowser::UpdateStatusText() {
    const CFolderZazirListModel& model = m_list.Model();
    CString text;
    text.Format(u" | %d %s | %d %s | %d %s", model.GetFolderCount(),
                GetLangString(u"IDS_FOLDERBROWSER_TEXT_SUBFOLDERS"), model.GetFileCount(),
                GetLangString(u"IDS_FOLDERBROWSER_TEXT_PHOTOS"),
                model.GetSelectedFiles() + model.GetSelectedFolders(),
                GetLangString(u"IDS_FOLDERBROWSER_TEXT_SELECTED"));
    m_statusText = text.str();
    // The item under the mouse wins; the anchor item's caption is used only when nothing is
    // hovered, and with neither the text ends after the counts.
    std::u16string caption = m_list.GetHoverCaption();
    if (caption.empty())
        caption = m_list.GetAnchorCaption();
    if (!caption.empty())
        m_statusText += u" | " + caption;
    // The text is stored even when there is no window, so GetStatusText stays current; only the
    // rectangle and the redraw need the windows.
    if (!m_hWnd || !m_combo.m_hWnd)
        return;
    CRect combo;
    m_combo.GetWindowRect(&combo);
    ScreenToClient(&combo);
    // The same formula as at the end of LayoutChildren; the two must stay alike, or the text would
    // jump between a layout and an update.
    m_statusRect = RECT{combo.right, combo.top, m_listRect.right, combo.bottom};
    CRect client;
    GetClientRect(&client);
    // Down to the list's frame: the text's descenders reach below the combo box.
    const RECT strip{combo.right, combo.top, client.right, std::max<LONG>(combo.bottom, m_listFrameRect.top)};
    Redraw(1, &strip);
}

// Handles a notification only when both its header and wParam name the list; everything else goes
// to the base class. Handled codes return 1 with a result of 0.
BOOL CImageFolderBrowser::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (!hdr || hdr->idFrom != kListId || wParam != kListId)
        return CD2DBaseWnd::OnNotify(wParam, lParam, result);
    *result = 0;
    switch (hdr->code) {
    case PLN_FOLDER_LISTED:
        // Setting the combo's folder can send CBN_SELCHANGE back while this call is still running.
        // The raised counter makes OnCommand ignore it, so the list is not told to load the folder
        // it has just listed. A counter, unlike a flag, also survives nesting.
        ++m_nSynchronising;
        m_combo.SetFolder(m_list.GetLocation().c_str());
        --m_nSynchronising;
        // The listing may have moved the position in the history, so both buttons are set again
        // after each one.
        m_back.EnableWindow(m_list.CanGoBack());
        m_forward.EnableWindow(m_list.CanGoForward());
        break;
    case PLN_COUNT_CHANGED:
    case PLN_HOVER_CHANGED:
    case PLN_SELECTION_CHANGED:
        // The status text shows the counts, the hovered caption and the selection, so each of
        // these three changes rebuilds it whole.
        UpdateStatusText();
        break;
    case PLN_FILE_OPEN:
        OnListOpenFile();
        break;
    case PLN_CONTEXT_MENU:
        OnListContextMenu(reinterpret_cast<NMPHOTOLIST_MENU*>(hdr));
        // The cast relies on the notification code: each code fixes which structure follows the
        // common header.
        break;
    case PLN_COMMAND:
        OnListCommand(reinterpret_cast<NMPHOTOLIST_COMMAND*>(hdr));
        break;
    default:
        return CD2DBaseWnd::OnNotify(wParam, lParam, result);
    }
    return 1;
}

BOOL CImageFolderBrowser::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    switch (id) {
    case kComboId:
        if (code != CBN_SELCHANGE)
            break;
        // A change that is ignored here still counts as handled, so the base class does not see
        // it.
        if (m_bInitialised && m_nSynchronising == 0)
            m_list.SetFolder(windowText(m_combo).str());
        return 1;
    case kBackId:
        m_list.GoBack();
        return 1;
    case kForwardId:
        m_list.GoForward();
        return 1;
    case kUpLevelId:
        m_list.GoUp();
        return 1;
    case kBrowseId:
        // Only the combo box is involved here; a folder picked there reaches the list by the same
        // selection change as any other choice.
        m_combo.BrowseForFolder();
        return 1;
    default:
        break;
    }
    return CD2DBaseWnd::OnCommand(wParam, lParam);
}

BOOL CImageFolderBrowser::SetFolder(const std::u16string& path) {
    // Goes to the combo rather than the list, so that the folder history takes part and the list
    // follows through OnCommand.
    return m_combo.SetFolder(path.c_str());
}

BOOL CImageFolderBrowser::SetFirstValidFolder(const std::vector<CString>& folders) {
    return m_combo.SetFirstValidFolder(folders);
}

void CImageFolderBrowser::GetFolderHistory(std::vector<CString>& out) const {
    m_combo.GetFolderHistory(out);
}

BOOL CImageFolderBrowser::SelectFile(const std::u16string& name) {
    return m_list.SelectByName(name, 1);
}

void CImageFolderBrowser::SetCurrentFile(const char16_t* path) {
    m_list.SetCurrentFile(path);
}

// Joins with one slash: in /photos the name a.jpg gives /photos/a.jpg, and in the root it gives
// /a.jpg, not a doubled slash. The result holds only while the list stays at the same location, so
// build it before anything can change the folder.
std::u16string CImageFolderBrowser::PathOf(const std::u16string& name) const {
    const std::u16string& location = m_list.GetLocation();
    if (location == kComputerLocation)
        return name; // the computer's places are listed by their paths
    return location == u"/" ? u"/" + name : location + u"/" + name;
}

void CImageFolderBrowser::OnListContextMenu(NMPHOTOLIST_MENU* nm) {
    if (!nm || !nm->menu)
        return;
    CMenu& menu = *nm->menu;
    // The tests for n <= 1 also pass when nothing is selected, while a selection of several items
    // loses Open, Rename and Show in folder, which work on one item.
    const int n = nm->selectedFiles + nm->selectedFolders;
    // Inserted at the top: the last inserted reads first.
    if (n <= 1 && !nm->isComputer) {
        browserMenuInsertAtTop(menu, PBC_OPEN, browserText(u"IDS_OPEN"));
        browserMenuInsertAtTop(menu, PBC_RENAME, browserText(u"IDS_RENAME", true));
    }
    if (!nm->isComputer)
        browserMenuInsertAtTop(menu, PBC_DELETE, browserText(u"IDS_DELETE"));
    if (n <= 1)
        browserMenuInsertAtTop(menu, PBC_SHOW_IN_FOLDER,
                               browserText(u"IDS_FOLDERBROWSER_COMMAND_SHOWINEXP", true));
    // Turning needs a selection without folders and with at least one file that is not camera raw:
    // 3 files with 1 raw pass, 2 files that are both raw do not. In a mixed selection RotateItems
    // asks about the raw files later.
    if (nm->selectedFolders == 0 && nm->selectedFiles > nm->selectedRaw) {
        browserMenuInsertAtTop(menu, 0, u"");
        browserMenuInsertAtTop(menu, PBC_ROTATE_RIGHT, browserText(u"IDS_ROTATER"));
        browserMenuInsertAtTop(menu, PBC_ROTATE_LEFT, browserText(u"IDS_ROTATEL"));
    }
}

// The check for empty names makes the front() calls below valid. Rename and Show in folder use
// just the first name, while delete and the rotations take the whole list.
void CImageFolderBrowser::OnListCommand(NMPHOTOLIST_COMMAND* nm) {
    if (!nm || nm->names.empty())
        return;
    switch (nm->id) {
    case PBC_RENAME:
        RenameItem(nm->names.front());
        break;
    case PBC_DELETE:
        DeleteItems(nm->names);
        break;
    case PBC_ROTATE_LEFT:
    case PBC_ROTATE_RIGHT:
        RotateItems(nm->names, nm->id == PBC_ROTATE_RIGHT);
        break;
    case PBC_SHOW_IN_FOLDER:
        ShowItemInFolder(nm->names.front());
        break;
    // Open and batch ids end here without effect; the derived page handles them before it calls
    // this method.
    default:
        break;
    }
}

INT_PTR CImageFolderBrowser::Ask(const std::u16string& text, UINT type) {
    return ShowMessageBox(text.c_str(), type, nullptr);
}

// Gives TRUE only for a name that is neither empty nor equal to the old one. On FALSE the content
// of typed must not be used, since it may have been written already.
BOOL CImageFolderBrowser::AskNewName(const std::u16string& old, std::u16string& typed) {
    CTextInputDlg dialog(GetTopLevelWindow(this));
    dialog.m_strTitle = GetLangString(u"IDS_FOLDERBROWSER_COMMAND_RENAME_TITLE");
    dialog.m_nTextLimit = 200;
    dialog.m_strForbiddenChars = kFileNameForbiddenChars;
    dialog.m_strInitialText = old;
    dialog.m_bUnchangedCancels = 1;
    if (dialog.DoModal() != IDOK)
        return 0;
    typed = dialog.m_strResultText.str();
    return !typed.empty() && typed != old;
}

// Needs a real folder: in the computer's place, or before any listing, there is no directory to
// rename in.
void CImageFolderBrowser::RenameItem(const std::u16string& name) {
    const std::u16string& location = m_list.GetLocation();
    if (location.empty() || location == kComputerLocation)
        return;
    // A file's extension is kept out of the dialog and put back afterwards: for a.b.jpg the user
    // edits a.b, and typing c gives c.jpg. A folder such as trip.2 is offered whole, because its
    // dot starts no extension.
    std::u16string part = name, extension;
    if (!m_list.IsFolderItem(name)) {
        const size_t dot = name.rfind(u'.');
        if (dot != std::u16string::npos) {
            part = name.substr(0, dot);
            extension = name.substr(dot);
        }
    }
    std::u16string typed;
    if (!AskNewName(part, typed))
        return;
    const std::u16string newName = typed + extension;
    // The desktop shows no dialog of its own for a failed rename: say it here.
    if (!RenameFileWithShell(location.c_str(), name.c_str(), newName.c_str(), 1, 1, 1,
                             GetTopLevelWindow(this))) {
        CString message;
        message.Format(GetLangString(u"IDS_FOLDERBROWSER_MSG_RENAME_FAILED"), name.c_str(), newName.c_str());
        Ask(message.str(), MB_OK | MB_ICONEXCLAMATION);
    }
}

void CImageFolderBrowser::DeleteItems(const std::vector<std::u16string>& names) {
    CString question;
    if (names.size() == 1)
        question.Format(GetLangString(u"IDS_MSG_DELETE_ASK"), names.front().c_str());
    else
        question = GetLangString(u"IDS_MSG_DELETE_ITEMS");
    // Any answer other than Yes, closing the box included, deletes nothing.
    if (Ask(question.str(), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    std::vector<std::u16string> paths;
    for (const std::u16string& name : names)
        paths.push_back(PathOf(name));
    // The pointers are taken only once paths is complete: a growing vector moves its strings, and
    // pointers taken earlier could be left dangling. From here on paths must not change until the
    // shell call returns.
    std::vector<LPCWSTR> pointers;
    for (const std::u16string& p : paths)
        pointers.push_back(p.c_str());
    if (!DeleteFilesWithShell(pointers.data(), static_cast<int>(pointers.size()), 1, 0, 1))
        Ask(GetLangString(u"IDS_FOLDERBROWSER_MSG_DELETE_FAILED"), MB_OK | MB_ICONEXCLAMATION);
}

// Sorts out the camera raw files, asks whether to go on without them, lets the host's work thread
// turn the rest and then reports the failures in one message.
void CImageFolderBrowser::RotateItems(const std::vector<std::u16string>& names, bool clockwise) {
    m_list.StopThumbnails();
    m_list.RequestAllThumbnails(1);
    std::vector<std::u16string> raw;
    GetFileFormatPatternList(raw, IMAGE_FORMAT_CAMERARAW);
    std::vector<std::u16string> files;
    bool tookRaw = false;
    for (const std::u16string& name : names) {
        // The comparison is exact, so the extension must have the same form as the entries of the
        // pattern list. A name without an extension counts as not raw and is tried.
        const std::u16string ext = PhotoListExtension(name);
        if (!ext.empty() && std::find(raw.begin(), raw.end(), ext) != raw.end())
            tookRaw = true;
        else
            files.push_back(name);
    }
    // Answering anything but Yes turns none of the files, not even those that could be turned.
    // After Yes the raw files are simply left out and do not appear among the failures.
    if (tookRaw &&
        Ask(GetLangString(u"IDS_MSG_RAW_CANT_ROTATE_CONTINUE"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // Holds pointers to the names, not copies, so files must stay alive and unchanged until the
    // report below is built.
    std::vector<const std::u16string*> failed;
    CImageProcessThread* worker = m_host ? m_host->WorkThread() : nullptr;
    if (!files.empty()) {
        if (worker) {
            worker->RotateFiles(m_list.GetLocation(), files, clockwise ? 1 : 0, failed);
        } else {
            // Without a work thread every file is listed as failed, so the user gets a report
            // instead of a command that seems to do nothing.
            for (const std::u16string& f : files)
                failed.push_back(&f);
        }
    }
    // Requested even after failures, because other files of the same run may have been turned, and
    // ahead of the report, whose box waits for an answer.
    m_list.RequestVisibleThumbnails();
    if (failed.empty())
        return;
    CString message;
    if (failed.size() == 1) {
        message.Format(GetLangString(u"IDS_FOLDERBROWSER_MSG_ROTATE_FAILED"), failed.front()->c_str());
    } else {
        std::u16string list;
        // The list stops at ten names so that the box stays readable: 12 failures show ten names,
        // a line of dots and the full count of 12.
        for (size_t i = 0; i < failed.size() && i < 10; ++i)
            list += u"\n" + *failed[i];
        if (failed.size() > 10)
            list += u"\n......";
        message.Format(GetLangString(u"IDS_FOLDERBROWSER_MSG_ROTATE_FAILED_MULTI"),
                       static_cast<int>(failed.size()), list.c_str());
    }
    // Formats that are read and never written cannot be turned: the report says so.
    std::vector<std::u16string> readOnly;
    GetFileFormatPatternList(readOnly, IMAGE_FORMAT_HEIF | IMAGE_FORMAT_WEBP);
    std::u16string text = message.str();
    // One failed file of such a format is enough to add the explanation, and it is added once
    // however many there are.
    if (std::any_of(failed.begin(), failed.end(), [&](const std::u16string* name) {
            return std::find(readOnly.begin(), readOnly.end(), PhotoListExtension(*name)) != readOnly.end();
        }))
        text += u"\n" + std::u16string(GetLangString(u"IDS_FOLDERBROWSER_MSG_ROTATE_NOT_WRITTEN"));
    Ask(text, MB_OK | MB_ICONEXCLAMATION);
}

void CImageFolderBrowser::ShowItemInFolder(const std::u16string& name) {
    // Code 0 means the item was shown. Code 2 is reported with the system's own text for a missing
    // file, and every other code as a missing file manager.
    const int code = ShowInExplorer(PathOf(name).c_str(), 0);
    if (code == 0)
        return;
    const std::u16string text = code == 2
                                    ? utf8ToUTF16(std::strerror(ENOENT))
                                    : std::u16string(GetLangString(u"IDS_FOLDERBROWSER_MSG_NO_FILE_MANAGER"));
    Ask(text, MB_OK | MB_ICONERROR);
}

// ---- the product's page ----

CZazirBrowser::CZazirBrowser(IPhotoBrowserHost* host) : CImageFolderBrowser(host) {
    // Set in the constructor, before any window or listing exists, so that the first folder is
    // already listed with these extensions.
    std::vector<std::u16string> extensions;
    GetFileFormatPatternList(extensions, 255);
    m_list.SetExtensions(extensions);
}

CZazirBrowser::~CZazirBrowser() = default;

void CZazirBrowser::OnListContextMenu(NMPHOTOLIST_MENU* nm) {
    CImageFolderBrowser::OnListContextMenu(nm);
    if (!nm || !nm->menu || nm->selectedFiles + nm->selectedFolders <= 0)
        return;
    // The separator goes in first and so ends up under Batch, between it and the entries of the
    // base class.
    browserMenuInsertAtTop(*nm->menu, 0, u"");
    browserMenuInsertAtTop(*nm->menu, PBC_BATCH, browserText(u"IDS_BATCH", true));
}

// Batch sends the full paths of all the names, Open only that of the first, and other ids go to
// the base class. Without a host both commands do nothing.
void CZazirBrowser::OnListCommand(NMPHOTOLIST_COMMAND* nm) {
    if (!nm || nm->names.empty())
        return;
    if (nm->id == PBC_BATCH) {
        std::vector<std::u16string> paths;
        for (const std::u16string& name : nm->names)
            paths.push_back(PathOf(name));
        if (m_host)
            m_host->OpenBatchDialog(paths);
    } else if (nm->id == PBC_OPEN) {
        if (m_host)
            m_host->OpenImage(PathOf(nm->names.front()), true);
    } else {
        CImageFolderBrowser::OnListCommand(nm);
    }
}

void CZazirBrowser::OnListOpenFile() {
    // The notification brings no name along, so the anchor item stands for the file that was
    // double clicked; an empty caption means there is nothing to open.
    const std::u16string caption = m_list.GetAnchorCaption();
    if (!caption.empty() && m_host)
        m_host->OpenImage(PathOf(caption), true);
}

} // namespace PECTRL
