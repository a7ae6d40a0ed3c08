#pragma once
// What the main window, its panels, the photo browser and the document's road ask of the application,
// answered over the application object: the objects the panels work on, the dialogs and messages of the
// road, and the display area, image windows and tools the road drives. The application owns one; it
// holds no state of its own beyond the application it serves.
//
// UI thread only (the render callbacks the windows run on their threads are the document's).

#include <string>
#include <vector>

#include "app/document/LumidermaDocument.h"
#include "editor/browser/ZazirBrowser.h"
#include "editor/frame/MainWndHost.h"
#include "editor/windows/NaviPanel.h"

class CLumidermaApp;
class CMainWnd;

class CLumidermaAppHost final : public IMainWndHost,
                                public IDocumentHost,
                                public INaviPanelHost,
                                public PECTRL::IPhotoBrowserHost {
public:
    explicit CLumidermaAppHost(CLumidermaApp& app) : m_app(app) {}

    // ---- IAppCommandHost (the application's answers) ----
    void OnAppCommand(UINT command) override;
    void ToggleFilterOption(int option) override;
    bool GetFilterOption(int option) const override;
    bool HasImage() const override;
    bool IsModified() const override;
    bool IsRefineMode() const override;
    bool IsBrushHistoryAvailable() const override;
    int64_t HistoryIndex() const override;
    uint64_t HistoryCount() const override;
    bool IsStandalone() const override;
    bool IsHelperPluginAvailable() const override;

    // ---- IMainWndHost ----
    CEditorSession& Session() override;
    ISkinMaskHost* AdjustmentHost() override;
    IRefineHost* RefineHost() override;
    PECTRL::IMGWND_TOOL::CPairBrushTool* RefineBrush() override;
    PECTRL::IMGWND_TOOL::CColorPicker* ColorPicker(int window) override;
    INaviPanelHost* NaviHost() override { return this; }
    CAdjustmentPresetsManager* PresetsManager() override;
    PECTRL::IPhotoBrowserHost* BrowserHost() override { return this; }
    MAIN_WND_SETTINGS& WindowSettings() override;
    std::u16string DisplayName() const override;
    std::vector<std::u16string>* RecentFiles() override;
    /// The list RecentFiles handed out last, as the Open Recent menu left it (without the files it found
    /// missing): the list the menu's item ids count in.
    const std::vector<std::u16string>& ShownRecentFiles() const { return m_recent; }
    std::u16string FirstCommandLineFile() const override;
    bool IsMaskShown() const override;
    bool IsPaintedAreaShown() const override;
    void OpenImage(const char16_t* path, int fromBrowser) override;
    void CloseImage() override;
    bool MayCloseWindow() override;
    void ReleaseHostWindow(CWnd* window) override;
    PECTRL::ImageWndRenderCallback ResultRenderCallback() override;
    PECTRL::ImageWndPrepareCallback MaskPreviewCallback() override;

    // ---- INaviPanelHost ----
    const CSelectedRegion* BodyMaskRegion() override;
    PECTRL::ImageWndRenderCallback PreviewCallback() override;

    // ---- IPhotoBrowserHost ----
    void OpenImage(const std::u16string& path, bool fromBrowser) override;
    void OpenBatchDialog(const std::vector<std::u16string>& paths) override;
    PECTRL::CImageProcessThread* WorkThread() override;

    // ---- IDocumentHost: messages and dialogs ----
    int ShowMessage(const std::u16string& text, unsigned type) override;
    bool AskOverwrite(const std::u16string& text, bool& dontAsk) override;
    bool ChooseOpenPath(const std::u16string& folder, std::u16string& path) override;
    int RunSaveOptionsDialog(SAVE_OPTIONS_EX& options, int32_t width, int32_t height, double resolution,
                             int32_t unit) override;
    bool ChooseSavePath(int formatIndex, const std::u16string& name, const std::u16string& folder,
                        std::u16string& path) override;
    bool RunCreatePresetDialog(int mode, PRESET_DIALOG_CHOICE& choice) override;
    void ShowWaitCursor(bool on) override;

    // ---- IDocumentHost: the main window ----
    void ShowEmptyState(bool empty) override;
    void ShowImages(CImageDataInfo* display, CImageDataInfo* source) override;
    void ClearImages() override;
    void CancelPreparation() override;
    void SetTitle(const std::u16string& displayName, bool modified) override;
    void RefreshToolbar() override;
    void NotifyRightPanel() override;
    void RebuildAccelerators() override;
    void AddRecentFile(const std::u16string& path) override;
    void BrowsePhoto(const std::u16string& folder, const std::u16string& path, bool keep) override;

    // ---- IDocumentHost: the image window ----
    void StartRenderThread() override;
    void StopRenderThread() override;
    void RequestRender() override;
    double DisplayScale() override;
    int64_t DisplayImageShortSide() override;
    void RemoveColorPickerTools() override;
    void AddColorPickerTools() override;
    void SetColorPickerMode(int32_t mode) override;
    void RefreshNavigator(const SkinMaskParams& mask) override;
    void OnAppCommand(int command) override;

    // ---- IDocumentHost: refine mode ----
    void SetRefineView(bool on, PECTRL::ImageWndRenderCallback callback) override;
    void SetRefinePanels(bool on) override;
    void RefreshRefinePanel() override;
    void MaskDisplayChanged() override;

    // ---- IEditorSessionHost ----
    void RefreshHistoryPanel() override;
    void RedrawSnapshotPanel() override;
    void RelayoutSnapshotPanel() override;
    void UpdateControls() override;
    void Rerender() override;
    bool RunSnapshotNameDialog(const std::u16string& initial, std::u16string& entered) override;
    void ShowSnapshotExists(const std::u16string& message) override;

private:
    /// The main window while it exists (null before and after).
    CMainWnd* Frame() const;
    /// The main image window (null without the main window).
    PECTRL::CImageWnd* MainImageWnd() const;

    CLumidermaApp& m_app;
    std::vector<std::u16string> m_recent;
    bool m_pickersAttached = false;
};
