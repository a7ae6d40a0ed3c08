/*
 * Turns requests from the main window, its panels, the photo browser and the document into calls
 * on the application object and the windows it owns. Requests that touch a window first pass
 * through Frame() or MainImageWnd(), so before the window is created or after it is gone they do
 * nothing or give a neutral answer such as null, 0 or 1.0. Dialog helpers copy values in, run the
 * dialog and copy them back only after it is accepted. ShowImages and ClearImages form a pair, as
 * do AddColorPickerTools and RemoveColorPickerTools: each tool is removed with the same flags it
 * was added with.
 */
#include "app/product/LumidermaAppHost.h"

#include <algorithm>

#include "app/product/LumidermaApp.h"
#include "app/savedialog/SaveOptionsDlgEx.h"
#include "controls/dialogs/CreatePresetDlg.h"
#include "controls/dialogs/ImageFileDialogs.h"
#include "controls/dialogs/TextInputDlg.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "display/tools/BrushTool.h"
#include "display/tools/ColorPickerTool.h"
#include "display/tools/NavigatorTools.h"
#include "editor/frame/MainWnd.h"
#include "editor/history/Snapshots.h"
#include "image/colour/XColorSpace.h"

using namespace PECTRL;

// The frame counts as present only when both the object and its native window exist. A frame
// object whose window is not created yet, or is already destroyed, is reported as null, so callers
// need a single null test.
CMainWnd* CLumidermaAppHost::Frame() const {
    CMainWnd* frame = m_app.m_pMainFrame.get();
    return frame && frame->m_hWnd ? frame : nullptr;
}

CImageWnd* CLumidermaAppHost::MainImageWnd() const {
    CMainWnd* frame = Frame();
    return frame ? frame->MainImageWnd() : nullptr;
}

// ---- IAppCommandHost ----

void CLumidermaAppHost::OnAppCommand(UINT command) {
    m_app.OnAppCommand(command, 0, 0);
}

// This overload answers the document's interface, the UINT one the command interface. Both end in
// the same dispatch, so a command behaves alike whichever side sends it.
void CLumidermaAppHost::OnAppCommand(int command) {
    m_app.OnAppCommand(static_cast<UINT>(command), 0, 0);
}

void CLumidermaAppHost::ToggleFilterOption(int option) {
    m_app.ToggleFilterOption(option);
}

bool CLumidermaAppHost::GetFilterOption(int option) const {
    return m_app.GetFilterOption(option);
}

bool CLumidermaAppHost::HasImage() const {
    return m_app.HasImage();
}

bool CLumidermaAppHost::IsModified() const {
    return m_app.IsModified();
}

bool CLumidermaAppHost::IsRefineMode() const {
    return m_app.IsRefineMode();
}

bool CLumidermaAppHost::IsBrushHistoryAvailable() const {
    return m_app.IsBrushHistoryAvailable();
}

int64_t CLumidermaAppHost::HistoryIndex() const {
    return m_app.HistoryIndex();
}

uint64_t CLumidermaAppHost::HistoryCount() const {
    return m_app.HistoryCount();
}

bool CLumidermaAppHost::IsStandalone() const {
    return m_app.IsStandalone();
}

bool CLumidermaAppHost::IsHelperPluginAvailable() const {
    return m_app.IsHelperPluginAvailable();
}

// ---- IMainWndHost ----

CEditorSession& CLumidermaAppHost::Session() {
    return m_app.m_document.Session();
}

ISkinMaskHost* CLumidermaAppHost::AdjustmentHost() {
    return &m_app.m_document;
}

IRefineHost* CLumidermaAppHost::RefineHost() {
    return &m_app.m_document.Refining();
}

// The pointer is borrowed: the application keeps ownership, and the result is null while no brush
// exists.
IMGWND_TOOL::CPairBrushTool* CLumidermaAppHost::RefineBrush() {
    return m_app.m_brush.get();
}

IMGWND_TOOL::CColorPicker* CLumidermaAppHost::ColorPicker(int window) {
    // Masking with 1 keeps the index inside the pair of pickers whatever number comes in: 0 and 2
    // give picker 0, 1 and 3 give picker 1.
    return m_app.m_pickers[window & 1].get();
}

CAdjustmentPresetsManager* CLumidermaAppHost::PresetsManager() {
    // The application object is itself the presets manager, so this is a conversion to its base
    // class and not a separate object to own.
    return &m_app;
}

MAIN_WND_SETTINGS& CLumidermaAppHost::WindowSettings() {
    return m_app.m_windowSettings;
}

std::u16string CLumidermaAppHost::DisplayName() const {
    // The class-qualified call picks the base class's version directly, even if the application
    // class overrides DisplayName.
    return m_app.CZazirEditorApp::DisplayName();
}

std::vector<std::u16string>* CLumidermaAppHost::RecentFiles() {
    // The list is rebuilt on each call in the same member, so a pointer handed out earlier sees
    // the new content. Clearing comes before the null test, which leaves ShownRecentFiles empty
    // too when the application has no recent-file list.
    m_recent.clear();
    if (!m_app.m_pRecentFileList)
        return nullptr;
    for (int i = 0; i < m_app.m_pRecentFileList->GetSize(); ++i)
        m_recent.push_back((*m_app.m_pRecentFileList)[i].str());
    // The caller gets the member itself, not a copy. Entries it removes stay removed for
    // ShownRecentFiles, and that keeps menu positions and list positions equal.
    return &m_recent;
}

std::u16string CLumidermaAppHost::FirstCommandLineFile() const {
    return m_app.CommandPaths().empty() ? std::u16string() : m_app.CommandPaths().front();
}

bool CLumidermaAppHost::IsMaskShown() const {
    return m_app.m_document.showMask;
}

bool CLumidermaAppHost::IsPaintedAreaShown() const {
    return m_app.m_document.Refining().IsShowingPaintedArea();
}

void CLumidermaAppHost::OpenImage(const char16_t* path, int fromBrowser) {
    // A null path must not reach the string constructor. It stays null on the way to the
    // application, while text only has to live until Open returns.
    const std::u16string text = path ? std::u16string(path) : std::u16string();
    m_app.Open(path ? &text : nullptr, fromBrowser != 0);
}

void CLumidermaAppHost::OpenImage(const std::u16string& path, bool fromBrowser) {
    m_app.Open(&path, fromBrowser);
}

void CLumidermaAppHost::CloseImage() {
    m_app.Close();
}

bool CLumidermaAppHost::MayCloseWindow() {
    // Nothing closes the document while a job or a dialog works on it: the close waits, or goes to the
    // dialog.
    if (m_app.HoldsClose(m_app.m_document.IsWriting()))
        return false;
    // A close made on request skips MayDiscard altogether, because the second test runs only when
    // the first is false.
    return m_app.IsClosingOnRequest() || m_app.m_document.MayDiscard();
}

void CLumidermaAppHost::ReleaseHostWindow(CWnd* window) {
    if (window)
        m_app.releaseHostWindow(window->m_hWnd);
}

ImageWndRenderCallback CLumidermaAppHost::ResultRenderCallback() {
    // This is the same callback ShowImages installs, so a window given this one draws as the
    // normal photo view does.
    return &CLumidermaDocument::MainRenderCallback;
}

ImageWndPrepareCallback CLumidermaAppHost::MaskPreviewCallback() {
    return &CLumidermaDocument::PrepareCallback;
}

// ---- INaviPanelHost ----

const CSelectedRegion* CLumidermaAppHost::BodyMaskRegion() {
    return m_app.m_document.BodyMaskRegion();
}

ImageWndRenderCallback CLumidermaAppHost::PreviewCallback() {
    return &CLumidermaDocument::NavigatorCallback;
}

// ---- IPhotoBrowserHost ----

void CLumidermaAppHost::OpenBatchDialog(const std::vector<std::u16string>& paths) {
    m_app.RunBatchDialog(&paths);
}

CImageProcessThread* CLumidermaAppHost::WorkThread() {
    return &m_app.m_workThread;
}

// ---- messages and dialogs ----

int CLumidermaAppHost::ShowMessage(const std::u16string& text, unsigned type) {
    return static_cast<int>(ShowMessageBox(text.c_str(), type, nullptr));
}

bool CLumidermaAppHost::AskOverwrite(const std::u16string& text, bool& dontAsk) {
    // The message box works with an int that it can change, so the flag goes in as 0 or 1 and is
    // read back afterwards.
    int box = dontAsk ? 1 : 0;
    const INT_PTR answer = ShowMessageBox(text.c_str(), MB_YESNO | MB_ICONQUESTION, &box);
    // The choice is kept only with a Yes. If dontAsk was false and the user sets the box but
    // answers No, dontAsk stays false and the next overwrite is asked about again.
    if (answer == IDYES)
        dontAsk = box != 0;
    return answer == IDYES;
}

bool CLumidermaAppHost::ChooseOpenPath(const std::u16string& folder, std::u16string& path) {
    CString picked;
    // When the dialog reports no choice, path keeps its old value. An empty choice also returns
    // false, but by then path has been overwritten with the empty string.
    if (!ShowOpenImageDialog(picked, 255, folder.c_str()))
        return false;
    path = picked.str();
    return !path.empty();
}

int CLumidermaAppHost::RunSaveOptionsDialog(SAVE_OPTIONS_EX& options, int32_t width, int32_t height,
                                            double resolution, int32_t unit) {
    CSaveOptionsDlgEx dialog(Frame());
    // The dialog works on a copy, so the caller's options stay as they were unless one of the two
    // save buttons is pressed.
    SAVE_OPTIONS_EX given = options;
    given.width = width;
    given.height = height;
    // Only a positive resolution replaces the stored one, and its unit goes with it. With a
    // resolution of 0 both the value and the unit already in the options are kept, so a number is
    // never paired with a foreign unit.
    if (resolution > 0) {
        given.resolution = resolution;
        given.resolutionUnit = unit;
    }
    dialog.SetOptions(given);
    // The colour space name travels beside the options, not inside them. It is read from the
    // application here and written back through the same accessor after acceptance.
    dialog.m_colorSpaceName = m_app.SaveColorSpaceName();
    const INT_PTR button = dialog.DoModal();
    // Both save buttons count as acceptance, and the returned id tells the caller which one was
    // pressed. Any other way out returns 0 with nothing stored.
    if (button != kSaveButton && button != kSaveCopyButton)
        return 0;
    options = dialog.Options();
    m_app.SaveColorSpaceName() = dialog.m_colorSpaceName;
    return static_cast<int>(button);
}

bool CLumidermaAppHost::ChooseSavePath(int formatIndex, const std::u16string& name,
                                       const std::u16string& folder, std::u16string& path) {
    CString picked;
    if (!ShowSaveImageDialog(picked, formatIndex, name.c_str(), folder.c_str()))
        return false;
    path = picked.str();
    return !path.empty();
}

// Fills the dialog from choice, runs it and copies the fields back only on OK, so a cancelled
// dialog leaves choice untouched. A new option needs a line in both blocks: without the first the
// dialog ignores the current value, without the second it loses the user's. The dialog's
// restriction field is called limitToBody, the caller's restrictToBody.
bool CLumidermaAppHost::RunCreatePresetDialog(int mode, PRESET_DIALOG_CHOICE& choice) {
    CCreatePresetDlg dialog(Frame());
    dialog.mode = mode;
    dialog.panels = choice.panels;
    dialog.autoSkinColor = choice.autoSkinColor;
    dialog.limitToBody = choice.restrictToBody;
    dialog.excludeFeatures = choice.excludeFeatures;
    dialog.autoPortraitSize = choice.autoPortraitSize;
    dialog.useSkinMask = choice.useSkinMask;
    if (dialog.DoModal() != IDOK)
        return false;
    choice.panels = dialog.panels;
    choice.autoSkinColor = dialog.autoSkinColor != 0;
    choice.restrictToBody = dialog.limitToBody != 0;
    choice.excludeFeatures = dialog.excludeFeatures != 0;
    choice.autoPortraitSize = dialog.autoPortraitSize != 0;
    choice.useSkinMask = dialog.useSkinMask != 0;
    return true;
}

void CLumidermaAppHost::ShowWaitCursor(bool on) {
    ::SetCursor(::LoadCursor(nullptr, on ? IDC_WAIT : IDC_ARROW));
}

// ---- the main window ----

void CLumidermaAppHost::ShowEmptyState(bool empty) {
    if (CMainWnd* frame = Frame())
        frame->SetEmptyState(empty ? 1 : 0);
}

void CLumidermaAppHost::ShowImages(CImageDataInfo* display, CImageDataInfo* source) {
    CMainWnd* frame = Frame();
    if (!frame)
        return;
    CImageDisplayArea& area = frame->DisplayArea();
    // The mode, colour space and callback are set before SetImages, so the area already has its
    // drawing setup when the images arrive.
    area.SetDisplayMode(m_app.m_ui.displayMode);
    area.SetImageColorSpace(XColorSpace::workingSpace());
    area.SetRenderCallback(&CLumidermaDocument::MainRenderCallback);
    area.SetImages(display, source);
    // Navigator 0 is added with the flags true, false and navigator 1 with false, true.
    // ClearImages must repeat these pairs when it removes them. A navigator that does not exist is
    // skipped.
    for (int i = 0; i < 2; ++i)
        if (m_app.m_navigators[i])
            area.AddTool(m_app.m_navigators[i].get(), i == 0, i == 1);
    frame->NaviPanel().UpdateOverviewSoon();
}

void CLumidermaAppHost::ClearImages() {
    CMainWnd* frame = Frame();
    if (!frame)
        return;
    CImageDisplayArea& area = frame->DisplayArea();
    // The view the photo was shown in, whether chosen in the View menu or with the bar's buttons, is the
    // one the next photo opens in and the settings keep.
    if (const int mode = area.GetDisplayMode(); m_app.HasImage() && mode >= IDA_SINGLE && mode <= IDA_STACKED)
        m_app.m_ui.displayMode = mode;
    // Preparation is cancelled and the tools are detached while the images are still in place; the
    // images are cleared last.
    area.CancelPreparation(1);
    for (int i = 0; i < 2; ++i)
        if (m_app.m_navigators[i])
            area.RemoveTool(m_app.m_navigators[i].get(), i == 0, i == 1);
    area.ClearImages();
}

void CLumidermaAppHost::CancelPreparation() {
    if (CMainWnd* frame = Frame())
        frame->DisplayArea().CancelPreparation(1);
}

void CLumidermaAppHost::SetTitle(const std::u16string& displayName, bool modified) {
    m_app.UpdateTitle(displayName, modified);
}

void CLumidermaAppHost::RefreshToolbar() {
    if (CMainWnd* frame = Frame())
        frame->RefreshToolbar();
}

void CLumidermaAppHost::NotifyRightPanel() {
    if (CMainWnd* frame = Frame())
        frame->UpdateControls();
}

void CLumidermaAppHost::RebuildAccelerators() {
    m_app.RebuildAccelerators();
}

void CLumidermaAppHost::AddRecentFile(const std::u16string& path) {
    m_app.AddToRecentFileList(path.c_str());
}

void CLumidermaAppHost::BrowsePhoto(const std::u16string& folder, const std::u16string& path, bool keep) {
    CMainWnd* frame = Frame();
    // The browser is used only in the standalone program and only once its own window exists;
    // otherwise the call has no effect.
    if (!frame || !m_app.IsStandalone() || !frame->Browser().m_hWnd)
        return;
    CZazirBrowser& browser = frame->Browser();
    // An empty path means that no photo is current: the mark is cleared and the folder stays as it
    // is.
    if (path.empty()) {
        browser.SetCurrentFile(nullptr);
        return;
    }
    // The folder changes only when the caller does not ask to keep it and names one. The file is
    // selected only if SetFolder succeeded, since its name would mean nothing in another folder.
    if (!keep && !folder.empty() && browser.SetFolder(folder)) {
        // The browser selects by name within its folder: for /photos/a/face.jpg the last slash is
        // at 9, so the name starts at 10 and is face.jpg. A path without a slash is used whole.
        const size_t slash = path.find_last_of(u'/');
        browser.SelectFile(slash == std::u16string::npos ? path : path.substr(slash + 1));
    }
    // The current file is marked by its full path even when the folder was kept or could not be
    // set.
    browser.SetCurrentFile(path.c_str());
}

// ---- the image window ----

void CLumidermaAppHost::StartRenderThread() {
    if (CImageWnd* window = MainImageWnd())
        window->StartRenderThread();
}

void CLumidermaAppHost::StopRenderThread() {
    if (CImageWnd* window = MainImageWnd())
        window->StopRenderThread();
}

void CLumidermaAppHost::RequestRender() {
    if (CImageWnd* window = MainImageWnd())
        window->RequestRender(1);
}

double CLumidermaAppHost::DisplayScale() {
    CImageWnd* window = MainImageWnd();
    return window && window->HasImage() ? window->GetScale() : 1.0;
}

int64_t CLumidermaAppHost::DisplayImageShortSide() {
    CImageWnd* window = MainImageWnd();
    // A photo of 6000 by 4000 pixels gives 4000. Without a window or an image the answer is 0, so
    // callers must not divide by it unchecked.
    return window && window->HasImage() ? std::min(window->GetImageWidth(), window->GetImageHeight()) : 0;
}

void CLumidermaAppHost::RemoveColorPickerTools() {
    CMainWnd* frame = Frame();
    // The flag makes repeated calls harmless: tools that are not attached are not removed again,
    // and AddColorPickerTools does not attach them twice. Without a frame the flag stays
    // unchanged, because nothing was done.
    if (!frame || !m_pickersAttached)
        return;
    for (int i = 0; i < 2; ++i)
        if (m_app.m_pickers[i])
            frame->DisplayArea().RemoveTool(m_app.m_pickers[i].get(), i == 0, i == 1);
    m_pickersAttached = false;
}

void CLumidermaAppHost::AddColorPickerTools() {
    CMainWnd* frame = Frame();
    if (!frame || m_pickersAttached)
        return;
    for (int i = 0; i < 2; ++i)
        if (m_app.m_pickers[i])
            frame->DisplayArea().AddTool(m_app.m_pickers[i].get(), i == 0, i == 1);
    m_pickersAttached = true;
}

void CLumidermaAppHost::SetColorPickerMode(int32_t mode) {
    for (auto& picker : m_app.m_pickers)
        if (picker)
            picker->SetMode(mode);
}

void CLumidermaAppHost::RefreshNavigator(const SkinMaskParams& mask) {
    if (CMainWnd* frame = Frame()) {
        // The panel gets the new mask parameters before it redraws its overview; in the other
        // order the overview would show the previous mask.
        frame->NaviPanel().SetSkinMaskParam(mask);
        frame->NaviPanel().UpdateOverview();
    }
}

// ---- refine mode ----

void CLumidermaAppHost::SetRefineView(bool on, ImageWndRenderCallback callback) {
    CMainWnd* frame = Frame();
    CImageWnd* window = MainImageWnd();
    if (!frame || !window)
        return;
    // The callback is changed in both directions and even without a brush, so the caller must pass
    // the one to draw with from now on, also when refine mode ends.
    frame->DisplayArea().SetRenderCallback(callback);
    if (!m_app.m_brush)
        return;
    if (on) {
        window->AddTool(m_app.m_brush.get());
    } else {
        // The brush is detached before the window is redrawn, so the new picture is made without
        // it.
        window->RemoveTool(m_app.m_brush.get(), 0);
        window->Rerender();
    }
}

void CLumidermaAppHost::SetRefinePanels(bool on) {
    if (CMainWnd* frame = Frame()) {
        if (on)
            frame->BeginRefineMask();
        else
            frame->EndRefineMask();
    }
}

void CLumidermaAppHost::RefreshRefinePanel() {
    if (CMainWnd* frame = Frame())
        frame->RefinePanel().Refresh();
}

void CLumidermaAppHost::MaskDisplayChanged() {
    if (CMainWnd* frame = Frame()) {
        frame->UpdateControls();
        frame->RefreshToolbar();
    }
}

// ---- the history and snapshot panels ----

void CLumidermaAppHost::RefreshHistoryPanel() {
    // The frame can exist before this panel has a window, so the handle is tested too. The
    // snapshot panel calls below do the same.
    if (CMainWnd* frame = Frame(); frame && frame->HistoryPanel().m_hWnd)
        frame->HistoryPanel().RelayoutInParent();
}

void CLumidermaAppHost::RedrawSnapshotPanel() {
    if (CMainWnd* frame = Frame(); frame && frame->SnapshotPanel().m_hWnd)
        frame->SnapshotPanel().Redraw(1);
}

void CLumidermaAppHost::RelayoutSnapshotPanel() {
    if (CMainWnd* frame = Frame(); frame && frame->SnapshotPanel().m_hWnd)
        frame->SnapshotPanel().RelayoutInParent();
}

void CLumidermaAppHost::UpdateControls() {
    if (CMainWnd* frame = Frame()) {
        frame->UpdateControls();
        frame->RefreshToolbar();
    }
}

void CLumidermaAppHost::Rerender() {
    if (CImageWnd* window = MainImageWnd())
        window->Rerender();
}

bool CLumidermaAppHost::RunSnapshotNameDialog(const std::u16string& initial, std::u16string& entered) {
    CTextInputDlg dialog(Frame());
    dialog.m_strTitle = GetLangString(u"IDS_SNAPSHOTPANEL_SNAPSHOT_NAME");
    dialog.m_nTextLimit = kSnapshotNameLimit;
    dialog.m_bUnchangedCancels = 1;
    dialog.m_strInitialText = initial.c_str();
    dialog.m_strForbiddenChars = kFileNameForbiddenChars;
    // Only OK stores the text. An accepted but empty name returns false as well, although entered
    // is then already empty.
    if (dialog.DoModal() != IDOK)
        return false;
    entered = dialog.m_strResultText.str();
    return !entered.empty();
}

void CLumidermaAppHost::ShowSnapshotExists(const std::u16string& message) {
    ShowMessageBox(message.c_str(), MB_OK | MB_ICONEXCLAMATION, nullptr);
}
