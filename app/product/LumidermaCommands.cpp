// The product's side of the command table: the state the table reads, the accelerators of that state
// and the handlers of the commands this program carries out, with the presets manager's operations,
// the document's open and close and the batch dialog.
#include <filesystem>

#include "app/commands/AppCommandTable.h"
#include "app/product/LumidermaApp.h"
#include "app/product/LumidermaAppHost.h"
#include "app/psinstall/PluginInstallDlg.h"
#include "appbase/web/WebLinks.h"
#include "batch/product/BatchDlg.h"
#include "controls/dialogs/PresetsManageDlg.h"
#include "editor/frame/MainWnd.h"
#include "foundation/text/XStringConversion.h"
#include "image/model/XImageDataProvider.h"
#include "retouch/preset/Preset.h"
#include "windowsystem/mfc/AfxDialog.h"

using namespace PECTRL;

// Takes a snapshot of everything the command table needs to judge a command. It is built anew for
// each dispatch, so no change of the document or the panels has to be reported to the table.
APP_COMMAND_STATE CLumidermaApp::CommandState() const {
    APP_COMMAND_STATE state;
    state.sessionMode = mode();
    state.hasImage = HasImage();
    state.opening = m_document.IsOpening();
    state.refineMode = IsRefineMode();
    CMainWnd* frame = m_pMainFrame && m_pMainFrame->m_hWnd ? m_pMainFrame.get() : nullptr;
    // Without a window only the document's part is filled in; the panel flags and showingBefore
    // keep their default values.
    if (!frame)
        return state;
    // A panel counts as enabled only if its window exists, so a panel that is not created yet
    // reads as disabled and IsWindowEnabled is not called for it.
    auto enabled = [](const CWnd& window) { return window.m_hWnd && window.IsWindowEnabled(); };
    state.presetsPanelEnabled = enabled(frame->PresetsPanel());
    state.skinMaskPanelEnabled = enabled(frame->SkinMaskPanel());
    state.refinePanelEnabled = enabled(frame->RefinePanel());
    state.displayAreaEnabled = enabled(frame->DisplayArea());
    const CImageWnd* main = frame->MainImageWnd();
    state.showingBefore = main && main->IsShowingBefore();
    return state;
}

void CLumidermaApp::LoadAccelerators() {
    // The state is read once, here. Accelerators that depend on it stay as they are after a later
    // change until they are loaded again.
    loadAppAccelerators(CommandState(),
                        [this](WORD key, BYTE flags, WORD command) { AddAccelerator(key, flags, command); });
}

void CLumidermaApp::OnAppCommand(UINT command, WPARAM, LPARAM) {
    // The command is cut to its low 16 bits, so 0x10005 would run as command 5. The two message
    // parameters are not used, which is why callers pass zeros.
    m_commands.Dispatch(static_cast<uint16_t>(command), CommandState());
}

bool CLumidermaApp::IsRefineMode() const {
    return m_document.Refining().IsOn();
}

bool CLumidermaApp::IsBrushHistoryAvailable() const {
    return m_document.Refining().IsBrushHistoryAvailable();
}

int64_t CLumidermaApp::HistoryIndex() const {
    return m_document.Session().History().GetSelection();
}

uint64_t CLumidermaApp::HistoryCount() const {
    return m_document.Session().History().GetCount();
}

void CLumidermaApp::ToggleFilterOption(int option) {
    // The toggle works on a copy, and the options are written back only when applyToggleCommand
    // reports that it handled the id. An unknown id leaves them unchanged.
    APP_TOGGLE_FLAGS flags;
    flags.options = options();
    if (applyToggleCommand(static_cast<uint16_t>(option), flags))
        options() = flags.options;
}

bool CLumidermaApp::GetFilterOption(int option) const {
    const NS_PSFILTER::FilterOptions& o = options();
    switch (option) {
    case FILTER_OPTION_DUPLICATE_LAYER:
        return o.duplicateLayer != 0;
    case FILTER_OPTION_SMART_FILTER:
        return o.smartFilter != 0;
    case FILTER_OPTION_OUTPUT_MASK:
        return o.outputMask != 0;
    default:
        return false;
    }
}

// Connects command ids to their actions. The handlers look up the windows and the host when they
// run, not here, so registration may come before the windows exist; for the same reason handlers
// that use the frame have to cope with its absence. A range handler receives the actual id and
// works out its choice from the distance to the first id of the range.
void CLumidermaApp::RegisterCommands() {
    // MessageBeep with -1 plays the plain system beep instead of one of the message box sounds.
    m_commands.SetBeep([] { MessageBeep(static_cast<UINT>(-1)); });
    m_commands.SetFocusImage([this] {
        if (CImageWnd* main = m_pMainFrame && m_pMainFrame->m_hWnd ? m_pMainFrame->MainImageWnd() : nullptr)
            if (main->m_hWnd)
                main->SetFocus();
    });
    // ---- files ----
    m_commands.SetHandler(APPCMD_OPEN, [this](uint16_t) { Open(nullptr, false); });
    m_commands.SetHandler(APPCMD_SAVE, [this](uint16_t) { m_document.Save(); });
    m_commands.SetHandler(APPCMD_SAVE_AS, [this](uint16_t) { m_document.SaveAs(); });
    // The question about unsaved work belongs here, because Close itself does not ask.
    m_commands.SetHandler(APPCMD_CLOSE, [this](uint16_t) {
        if (m_document.MayDiscard())
            Close();
    });
    m_commands.SetHandler(APPCMD_BATCH, [this](uint16_t) { RunBatchDialog(nullptr); });
    m_commands.SetHandler(APPCMD_INSTALL_PLUGIN, [this](uint16_t) { RunPluginInstallDialog(); });
    // The close message is posted, not sent, so this handler returns before the window starts to
    // close. The window's usual close handling then decides whether it may.
    m_commands.SetHandler(APPCMD_QUIT, [this](uint16_t) {
        if (m_pMainWnd && m_pMainWnd->GetSafeHwnd())
            m_pMainWnd->PostMessage(WM_CLOSE, 0, 0);
    });
    m_commands.SetRangeHandler(APPCMD_RECENT_FIRST, APPCMD_RECENT_LAST, [this](uint16_t command) {
        // The index counts in the list the Open Recent menu showed, not in the whole recent-file list.
        const std::vector<std::u16string>& shown = m_host->ShownRecentFiles();
        const size_t index = command - APPCMD_RECENT_FIRST;
        // The list may be shorter than the id range, so an id past its end is ignored. The third
        // id of the range, for example, needs at least three entries.
        if (index < shown.size()) {
            // The path is copied because opening a photo can lead to the list being refilled, and
            // a reference into it would then dangle.
            const std::u16string path = shown[index];
            Open(&path, false);
        }
    });
    // ---- the Photoshop session ----
    m_commands.SetHandler(APPCMD_SESSION_OK, [this](uint16_t) {
        // Refine mode is left first, with true here and false on cancel, so the document is out of
        // it before the window closes. Only this command sets the exit code to 0; cancel leaves
        // the code as it was.
        m_document.Refining().Leave(true);
        m_nAppExitCode = 0;
        if (m_pMainWnd && m_pMainWnd->GetSafeHwnd())
            m_pMainWnd->PostMessage(WM_CLOSE, 0, 0);
        // The close is only queued at this point, so startProgress is called before control
        // returns to the message loop.
        startProgress();
    });
    m_commands.SetHandler(APPCMD_SESSION_CANCEL, [this](uint16_t) {
        m_document.Refining().Leave(false);
        if (m_pMainWnd && m_pMainWnd->GetSafeHwnd())
            m_pMainWnd->PostMessage(WM_CLOSE, 0, 0);
    });
    for (int option : {FILTER_OPTION_DUPLICATE_LAYER, FILTER_OPTION_SMART_FILTER, FILTER_OPTION_OUTPUT_MASK})
        m_commands.SetHandler(static_cast<uint16_t>(option),
                              [this](uint16_t command) { ToggleFilterOption(command); });
    // ---- editing ----
    m_commands.SetHandler(APPCMD_UNDO, [this](uint16_t) {
        if (m_document.Refining().IsOn())
            m_document.Refining().SwapWithBackup();
        else
            m_document.GoToHistory(-1);
    });
    m_commands.SetHandler(APPCMD_REDO, [this](uint16_t) {
        if (m_document.Refining().IsOn())
            m_document.Refining().SwapWithBackup();
        else
            m_document.GoToHistory(-2);
    });
    m_commands.SetHandler(APPCMD_RESET_ADJUSTMENTS, [this](uint16_t) { m_document.ResetAdjustments(); });
    m_commands.SetHandler(APPCMD_CREATE_SNAPSHOT, [this](uint16_t) { m_document.CreateSnapshot(); });
    m_commands.SetHandler(APPCMD_DELETE_SNAPSHOT, [this](uint16_t) {
        const int64_t selected = m_document.Session().Snapshots().GetSelection();
        // A negative selection means that none is selected. It must be caught before the cast,
        // which would turn -1 into the largest 64-bit index.
        if (selected >= 0)
            m_document.RemoveSnapshot(static_cast<uint64_t>(selected));
    });
    m_commands.SetHandler(APPCMD_CREATE_PRESET, [this](uint16_t) { CreatePreset(); });
    m_commands.SetHandler(APPCMD_MANAGE_PRESETS, [this](uint16_t) {
        CPresetsManageDlg dialog(this, m_pMainFrame.get());
        dialog.DoModal();
    });
    m_commands.SetHandler(APPCMD_SHOW_MASK, [this](uint16_t) { m_document.ToggleMaskDisplay(); });
    m_commands.SetHandler(APPCMD_COLOR_PICK, [this](uint16_t) {
        if (m_pMainFrame)
            m_pMainFrame->SkinMaskPanel().ToggleColorPicker();
    });
    // The button number comes from the distance to APPCMD_COLOR_PICK, so both ids must stay
    // directly behind it: a distance of 1 gives 1010 and 2 gives 1011.
    for (UINT id : {APPCMD_COLOR_PICK_EXPAND, APPCMD_COLOR_PICK_EXCLUDE})
        m_commands.SetHandler(static_cast<uint16_t>(id), [this](uint16_t command) {
            // 208 and 209 act as the expand and exclude picker buttons 1010 and 1011.
            if (m_pMainFrame)
                m_pMainFrame->SkinMaskPanel().OnColorPickerCommand(command - APPCMD_COLOR_PICK + 1009);
        });
    // ---- refine mode ----
    m_commands.SetHandler(APPCMD_REFINE_MASK, [this](uint16_t) { m_document.Refining().Enter(); });
    m_commands.SetHandler(APPCMD_REFINE_TARGET, [this](uint16_t) { m_document.Refining().ToggleTarget(); });
    m_commands.SetHandler(APPCMD_SHOW_PAINTED_AREA, [this](uint16_t) {
        m_document.Refining().SetShowPaintedArea(!m_document.Refining().IsShowingPaintedArea());
    });
    // ---- the view ----
    m_commands.SetRangeHandler(APPCMD_VIEW_SINGLE, APPCMD_VIEW_SPLIT_TOP_BOTTOM, [this](uint16_t command) {
        // Like the zooms, the views need a photo: the empty state keeps its one picture.
        if (!m_pMainFrame || !HasImage())
            return;
        // The first id of the range gives mode 0, the next one 1, so the ids must keep the order
        // of the display modes. Storing the mode as well lets ShowImages open the next photo in
        // the same view.
        m_ui.displayMode = command - APPCMD_VIEW_SINGLE;
        m_pMainFrame->DisplayArea().SetDisplayMode(m_ui.displayMode);
    });
    m_commands.SetRangeHandler(APPCMD_ZOOM_FIT, APPCMD_ZOOM_OUT, [this](uint16_t command) {
        CImageWnd* main = m_pMainFrame ? m_pMainFrame->MainImageWnd() : nullptr;
        if (!main || !main->HasImage())
            return;
        switch (command) {
        case APPCMD_ZOOM_FIT:
            main->SetZoom(ZOOM_FIT);
            break;
        case APPCMD_ZOOM_FILL:
            main->SetZoom(ZOOM_FILL);
            break;
        case APPCMD_ZOOM_1_1:
            main->SetZoom(ZOOM_ONE);
            break;
        // Zoom in and zoom out share this branch; zoom in passes 1 and any other id that gets here
        // passes 0.
        default:
            main->ZoomStep(command == APPCMD_ZOOM_IN ? 1 : 0);
            break;
        }
    });
    // ---- help ----
    m_commands.SetHandler(APPCMD_HELP, [this](uint16_t) { OpenWebPage("help"); });
    m_commands.SetHandler(APPCMD_ABOUT, [this](uint16_t) { ShowAboutDialog(m_pMainFrame.get()); });
}

// ---- the document ----

bool CLumidermaApp::Open(const std::u16string* path, bool keepBrowser) {
    // A modal dialog disables its owner window, so a disabled main window means that something
    // else is waiting for an answer and no photo may be opened beneath it.
    if (!m_pMainWnd || !m_pMainWnd->IsWindowEnabled())
        return false;
    // The document receives a null path and an empty one alike, as an empty string.
    return m_document.Open(path ? *path : std::u16string(), keepBrowser);
}

// Closes without asking, so callers check MayDiscard first where work could be lost. The document
// closes before the pool is released, so memory it gives back on closing can be freed too, and the
// window turns to its empty state last.
void CLumidermaApp::Close() {
    m_document.Close();
    // With no photo open, the image memory kept for the next render goes back to the system instead of
    // staying with an idle editor (hundreds of megabytes after a large photo).
    image_buffer_pool::release();
    if (m_pMainFrame && m_pMainFrame->m_hWnd)
        m_pMainFrame->SetEmptyState(1);
}

void CLumidermaApp::RunBatchDialog(const std::vector<std::u16string>* files) {
    const std::string settings = utf16ToUTF8(m_batchSettingsPath);
    // The dialog is created on first use and then kept, so its presets and settings are read from
    // disk only once. It holds pointers to the application and to the document's live parameters,
    // not copies, so both must outlive it.
    if (!m_batchDialog) {
        BATCH_PAGE_APP page;
        page.adjustmentPresets = this;
        page.currentSettings = &m_document.Params();
        page.hasOpenPhoto = [this] { return HasImage(); };
        m_batchDialog = std::make_unique<CBatchDlg>(m_pMainFrame.get(), page);
        m_batchDialog->LoadBatchPresets(utf8ToUTF16(Folders().batchPresetFolder));
        m_batchDialog->LoadSettings(settings);
    }
    // An empty list is passed as null, so the dialog sees only two cases: files given or none.
    m_batchDialog->RunWithFiles(files && !files->empty() ? files : nullptr);
    // Settings are saved after each run, however the dialog was ended.
    m_batchDialog->SaveSettings(settings);
}

void CLumidermaApp::RunPluginInstallDialog() {
    // The dialog is not created on demand here, unlike the batch dialog, so it must exist before
    // the command can run.
    m_pluginInstallDialog->DoModal();
}

// ---- the presets manager ----

void CLumidermaApp::UpdatePresetsApplyButton() {
    if (m_pMainFrame && m_pMainFrame->m_hWnd)
        m_pMainFrame->PresetsPanel().UpdateApplyButton();
}

int CLumidermaApp::CreatePresetFile(const std::u16string& name, UniqueID* outId) {
    const int created = m_document.CreatePresetFile(name, outId);
    // Only a positive result means that a preset was created. Zero and negative values go back to
    // the caller without a refresh of the button.
    if (created > 0)
        UpdatePresetsApplyButton();
    return created;
}

int CLumidermaApp::DeletePresets(const std::vector<UniqueID>& ids) {
    // The qualified name calls the base class's version; a plain call would come back to this
    // method without end. The button is refreshed whatever the result, and ImportPresets follows
    // the same pattern.
    const int deleted = CAdjustmentPresetsManager::DeletePresets(ids);
    UpdatePresetsApplyButton();
    return deleted;
}

int CLumidermaApp::ImportPresets() {
    const int imported = CAdjustmentPresetsManager::ImportPresets();
    UpdatePresetsApplyButton();
    return imported;
}

bool CLumidermaApp::UpdatePresetFile(CAdjustmentPreset& preset) {
    // The document can write only presets of type CPreset. For any other type the cast gives null
    // and the method returns false without calling it.
    auto* own = dynamic_cast<CPreset*>(&preset);
    return own && m_document.UpdatePresetFile(*own);
}

bool CLumidermaApp::ApplyPreset(const UniqueID& id) {
    const bool applied = m_document.ApplyPreset(id);
    UpdatePresetsApplyButton();
    return applied;
}

void CLumidermaApp::ResetAdjustments() {
    // The reset takes the way of the menu command, through the dispatcher with the current state,
    // and reaches the document by the handler registered above.
    OnAppCommand(APPCMD_RESET_ADJUSTMENTS, 0, 0);
}
