#pragma once
// The one open document of the editor and its road: opening a photo (analysed on the work thread),
// taking the working copy as the document, closing it, the undo history and the snapshots, resetting
// the adjustments, saving over the source or under a new name at full size, the render callbacks of
// the image windows, the single-image preset operations and the refine-mask mode.
//
// The windows, dialogs and message boxes around the document are reached only through IDocumentHost,
// so the road runs headless. Everything runs on the UI thread except the render callbacks (the image
// windows' render threads), the preparation callback (the main image window's preparation thread) and
// the full-size render (the work thread); they read the document members that the UI thread changes
// only while a document is taken or closed, and copy the parameter record under its lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/document/WorkThread.h"
#include "appbase/saveoptions/SaveOptionsEx.h"
#include "display/imagewnd/ImageWnd.h"
#include "editor/history/EditorSession.h"
#include "editor/panels/RefineSkinMaskPanel.h"
#include "editor/panels/SkinMaskPicking.h"
#include "foundation/text/XUID.h"
#include "image/model/CSelectedRegion.h"
#include "imagefile/ImageFileData.h"
#include "pipeline/PhotoRetouch.h"
#include "presetframework/AdjustmentPresets.h"
#include "retouch/analysis/AutoSkinValues.h"
#include "retouch/cache/RefineMaskCache.h"
#include "retouch/render/RenderCore.h"

class CPreset;
class CRefineMode;

namespace PECTRL::IMGWND_TOOL {
class CBrushTool;
}

/// Buttons of the save options dialog that end it with a save.
enum SAVE_OPTIONS_BUTTON : int { kSaveButton = 1018, kSaveCopyButton = 1019 };

/// The choices of the create-preset dialog: the sections the preset carries and five options.
struct PRESET_DIALOG_CHOICE {
    int panels = 15;
    bool autoSkinColor = true, excludeFeatures = true, restrictToBody = true, autoPortraitSize = true;
    bool useSkinMask = true;
};

/// What the road asks of the windows and dialogs around it; every default does nothing, cancels or
/// answers "no". The history and snapshot panels are reached through the IEditorSessionHost part.
class IDocumentHost : public IEditorSessionHost {
public:
    // ---- messages and dialogs ----
    /// A message box with the text and PRESETS_MESSAGE_TYPE flags (the message box's); the button pressed.
    virtual int ShowMessage(const std::u16string& /*text*/, unsigned /*type*/) { return 2; }
    /// The overwrite question with its don't-ask-again box bound to `dontAsk`; true for Yes.
    virtual bool AskOverwrite(const std::u16string& /*text*/, bool& /*dontAsk*/) { return false; }
    /// The open-file dialog over every supported format, starting in `folder`; false when cancelled.
    virtual bool ChooseOpenPath(const std::u16string& /*folder*/, std::u16string& /*path*/) { return false; }
    /// The save options dialog on `options` for an image of the size and resolution: 0 cancelled, else
    /// the button that ended it (kSaveButton, kSaveCopyButton) with `options` holding the choice.
    virtual int RunSaveOptionsDialog(SAVE_OPTIONS_EX& /*options*/, int32_t /*width*/, int32_t /*height*/,
                                     double /*resolution*/, int32_t /*unit*/) {
        return 0;
    }
    /// The save-file dialog with the format's filter (0 JPEG, 1 TIFF, 3 PNG, 5 BMP), the proposed name
    /// and the folder; false when cancelled.
    virtual bool ChooseSavePath(int /*formatIndex*/, const std::u16string& /*name*/,
                                const std::u16string& /*folder*/, std::u16string& /*path*/) {
        return false;
    }
    /// The create-preset dialog (mode 0 create, 1 update) on `choice`; false when cancelled.
    virtual bool RunCreatePresetDialog(int /*mode*/, PRESET_DIALOG_CHOICE& /*choice*/) { return false; }
    virtual void ShowWaitCursor(bool /*on*/) {}

    // ---- the main window ----
    /// The main window's empty state (true) or its document view with the main render callback.
    virtual void ShowEmptyState(bool /*empty*/) {}
    /// The display area shows the document: display copy, source (the working copy) and the navigator
    /// tools; in the display mode of the settings.
    virtual void ShowImages(CImageDataInfo* /*display*/, CImageDataInfo* /*source*/) {}
    /// The display area drops its images and tools and the main image window fits.
    virtual void ClearImages() {}
    /// The display area's image preparation is cancelled.
    virtual void CancelPreparation() {}
    /// The title: the document's display name and modified mark (an empty name: no document).
    virtual void SetTitle(const std::u16string& /*displayName*/, bool /*modified*/) {}
    virtual void RefreshToolbar() {}
    /// The right panel's children follow the current record (the history panel is told apart).
    virtual void NotifyRightPanel() {}
    virtual void RebuildAccelerators() {}
    virtual void AddRecentFile(const std::u16string& /*path*/) {}
    /// The photo browser: show the folder and select the file (unless kept), then browse to the path;
    /// an empty path drops its selection.
    virtual void BrowsePhoto(const std::u16string& /*folder*/, const std::u16string& /*path*/,
                             bool /*keep*/) {}

    // ---- the main image window and its tools ----
    virtual void StartRenderThread() {}
    virtual void StopRenderThread() {}
    virtual void RequestRender() {}
    /// The main image window's display scale (1 when none).
    virtual double DisplayScale() { return 1.0; }
    /// The smaller side of the main image window's image (0 when none).
    virtual int64_t DisplayImageShortSide() { return 0; }
    /// The colour pickers come off both windows.
    virtual void RemoveColorPickerTools() {}
    virtual void AddColorPickerTools() {}
    virtual void SetColorPickerMode(int32_t /*mode*/) {}
    /// The navigator panel takes the skin-mask settings and renders its overview again.
    virtual void RefreshNavigator(const SkinMaskParams& /*mask*/) {}
    /// Runs an application command.
    virtual void OnAppCommand(int /*command*/) {}

    // ---- refine mode ----
    /// The main image window: a copy of its source as display image, the render callback given, the
    /// brush tool attached (true) or detached with a re-render (false).
    virtual void SetRefineView(bool /*on*/, PECTRL::ImageWndRenderCallback /*callback*/) {}
    /// The main window enters or leaves refine mode (other panels disabled).
    virtual void SetRefinePanels(bool /*on*/) {}
    virtual void RefreshRefinePanel() {}
    /// The mask display ("show_mask") was switched off by the refine mode.
    virtual void MaskDisplayChanged() {}
};

/// The document and its road.
class CLumidermaDocument : public ISkinMaskHost, public IWorkThreadOwner {
public:
    /// `host` and `workThread` (not owned) outlive the document; null host: nothing is shown. The work
    /// thread is started by its owner; the document becomes its owner.
    CLumidermaDocument(IDocumentHost* host, CWorkThread* workThread);
    ~CLumidermaDocument() override;
    CLumidermaDocument(const CLumidermaDocument&) = delete;
    CLumidermaDocument& operator=(const CLumidermaDocument&) = delete;

    /// The document whose render callbacks the image windows call (the application's one document).
    static CLumidermaDocument* Current();
    static void SetCurrent(CLumidermaDocument* document);

    // ---- settings the road reads ----
    /// The folders for the cache of refine masks ("frdpool") and the dialogs.
    void SetRefinePoolFolder(const std::string& folder) { m_poolFolder = folder; }
    std::u16string lastOpenFolder;
    std::u16string lastSaveFolder;
    /// The last-used save options ("save_*" keys) and "save_dont_ask_overwrite".
    SAVE_OPTIONS_EX saveOptions;
    bool dontAskOverwrite = false;
    /// The mask display ("show_mask", "mask_color").
    std::atomic<bool> showMask{false};
    std::atomic<SKINMASKCOLOR> maskColor{SKINMASKCOLOR_BLACK};
    /// The presets whose default preset a new document applies (null: none).
    void SetPresets(CAdjustmentPresetsManager* presets) { m_presets = presets; }
    /// Session mode of a Photoshop session (0: none); in a session the analysis runs on the UI thread.
    int sessionMode = 0;

    // ---- state ----
    bool HasImage() const { return !m_id.isNullID(); }
    /// True while Open reads and analyses a photo (the commands that need the photo wait for it).
    bool IsOpening() const { return m_opening; }
    /// True while Write renders and writes a save (a close waits for it).
    bool IsWriting() const { return m_writing; }
    const UniqueID& Id() const { return m_id; }
    bool IsModified() const { return m_modified; }
    bool IsSavedOver() const { return m_savedOver; }
    const std::u16string& DisplayName() const { return m_displayName; }
    const std::u16string& Title() const { return m_title; }
    const ImageFile::IMAGE_FILE_DATA& FileRecord() const { return m_record; }
    const CImageDataInfo& WorkingImage() const { return m_working; }
    CImageDataInfo& WorkingImage() { return m_working; }
    const PHOTO_ANALYSIS& Analysis() const { return m_analysis; }
    PHOTO_ANALYSIS& Analysis() { return m_analysis; }
    const AutoSkinValues& AutoValues() const { return m_auto; }
    RefineMasks& Refine() { return m_refine; }
    const RefineMasks& Refine() const { return m_refine; }
    /// The host's selection mask of a Photoshop session (unusable outside one).
    CSelectedRegion& Selection() { return m_selection; }
    const std::u16string& RefineCacheKey() const { return m_cacheKey; }
    int RefineChangeCount() const { return m_refineChanges; }
    /// The refine masks changed in the mask-refine mode are applied: one history step that undo and redo
    /// take back and bring again.
    void RefineMasksApplied();
    CEditorSession& Session() { return m_session; }
    const CEditorSession& Session() const { return m_session; }
    LumidermaParam& Params() { return m_session.Params(); }
    CRefineMode& Refining() { return *m_refineMode; }
    const CRefineMode& Refining() const { return *m_refineMode; }
    /// The image the last full-size render produced (emptied once written).
    CImageDataInfo& Rendered() { return m_rendered; }
    /// What the view's renders keep from one to the next.
    const SkinRenderCache& RenderCache() const { return m_renderCache; }

    // ---- the road ----
    /// Opens a photo (none: the open-file dialog asks). The current document is closed only once the
    /// new photo is loaded and analysed; a refused or failed open leaves it as it was.
    bool Open(const std::u16string& path, bool keepBrowser = false);
    /// Starts reading and analysing a photo the next Open will ask for (the editor's start with a photo on
    /// its command line, while the window is made); nothing for a file the open would refuse by its name.
    void OpenAhead(const std::u16string& path);
    /// Closes the document; the refine masks go to their cache when they changed.
    void Close();
    /// Whether the document may be discarded: a photo the user changed since it was opened or last
    /// saved asks Save (which must succeed), Don't save or Cancel; true when it may go.
    bool MayDiscard();
    /// Takes the working copy (with the file record and analysis already in place) as the document.
    bool TakeWorkingImage();
    /// Saves over the source (asking once per document) with the metadata removal of the save that wrote
    /// it, or goes to SaveAs for a source the road cannot write back.
    void Save();
    /// The save options dialog, then the save-file dialog, then the write under a name that says the
    /// chosen format (SavePathForFormat).
    void SaveAs();
    /// Renders the full-size result at the options' size and writes it; false after an error message.
    bool Write(const std::u16string& path, const SAVE_OPTIONS_EX& options);

    // ---- history, snapshots, adjustments ----
    void AddHistoryRecord(int operation, const char16_t* text);
    /// Moves the history (index, -1 undo, -2 redo); false when it did not move.
    bool GoToHistory(int64_t index);
    bool ApplySnapshot(uint64_t index);
    bool CreateSnapshot();
    bool RemoveSnapshot(uint64_t index);
    void ResetAdjustments();
    /// The automatic skin values of the photo into the application's values and, where the record's
    /// automatic options are on, into the record.
    void ApplyAutoValues();

    // ---- presets ----
    /// Applies a preset's sections to the current record; a history record when that changed something
    /// and a photo is open. A nil id applies nothing (true); an unknown id gives false.
    bool ApplyPreset(const UniqueID& id);
    bool ApplyPreset(const CPreset& preset);
    /// A new preset named so from the current record and the create-preset dialog's choice (through the
    /// presets manager's AddPreset): 1 created, 0 cancelled, -1 failed.
    int CreatePresetFile(const std::u16string& name, UniqueID* outId);
    /// The preset takes the dialog's sections and the current record with its options; false: cancelled.
    bool UpdatePresetFile(CPreset& preset);

    // ---- rendering ----
    /// The main render: the rectangle (x, y, destination size) of `source` at `scale` with a copy of the
    /// current record; `wholePass` when the window renders its whole reduced image at once.
    bool RenderView(CImageDataInfo& destination, const CImageDataInfo& source, double scale, int32_t x,
                    int32_t y, bool wholePass);
    /// Keeps the masks ready at a display scale below 1 (the preparation callback's work).
    void PrepareScale(double scale, int64_t width, int64_t height);
    /// The callbacks the image windows call (they reach the current document).
    static int MainRenderCallback(PECTRL::CImageWnd* window, CImageDataInfo* destination,
                                  const CImageDataInfo* source, double scale, int x, int y,
                                  const CImageDataInfo* fullSource);
    static void PrepareCallback(HWND window, const int64_t* preparedSize, double scale);
    /// The navigator's overview: the overview image, with the skin mask painted over it in the mask
    /// colour while the skin-mask section is on and the colour pickers are attached, the navigator's
    /// mask preview is switched on, or a colour-range control is dragged while the mask display is off.
    static int NavigatorCallback(PECTRL::CImageWnd* window, CImageDataInfo* destination,
                                 const CImageDataInfo* source, double scale, int x, int y,
                                 const CImageDataInfo* fullSource);
    /// The photo's body mask as a region (null without a photo or a body mask).
    const CSelectedRegion* BodyMaskRegion() const;

    /// The masks at the preview scale (prepared by PrepareScale).
    const XImageMask& PreviewBodyMask() const { return m_previewBody; }
    const RefineMasks& PreviewRefine() const { return m_previewRefine; }
    double PreviewScale() const { return m_previewScale; }

    // ---- IWorkThreadOwner ----
    /// The number of render stages the current record runs (at least 1).
    int StartRenderProgress() override;
    bool ApplyFilter(int32_t width, int32_t height, __XProgressObj& progress) override;

    // ---- ISkinMaskHost (the adjustment panels) ----
    void StartRenderThread() override { m_host->StartRenderThread(); }
    void StopRenderThread() override { m_host->StopRenderThread(); }
    void RequestRender() override { m_host->RequestRender(); }
    void Rerender() override { m_host->Rerender(); }
    /// A change of the record ended: one history record, the document modified.
    void OnParamChanged(int operation, const char16_t* text) override;
    void RefreshNavigator(const SkinMaskParams* mask) override;
    void RemoveColorPickerTools() override;
    int AutoPortraitSize() override { return m_auto.portrait_size; }
    void AutoSkinColorBox(double box[6]) override;
    void AddPickerTools() override;
    void RemovePickerTools() override { RemoveColorPickerTools(); }
    void SetPickerMode(int32_t mode) override { m_host->SetColorPickerMode(mode); }
    void GetMaskDisplay(int32_t& show, int32_t& colour) override;
    void SetMaskDisplay(int32_t show, int32_t colour) override;
    /// The mask-display command (X): the overlay on or off in the last colour, drawn at once in the
    /// image window and the navigator.
    void ToggleMaskDisplay();
    void OnAppCommand(int command) override { m_host->OnAppCommand(command); }

    IDocumentHost& Host() { return *m_host; }

private:
    friend class CRefineMode;
    void MarkModified();
    void SetNotModified();
    /// After a save that bound the document to the file it wrote: a save that removed metadata leaves the
    /// document the file's own metadata and its removal, so that neither a save over the file nor a later
    /// save under another name brings back what was removed.
    void TakeWrittenMetadata(const SAVE_OPTIONS_EX& written);
    /// Copies the parameters of another record's sections into the current record under its lock.
    void LoadParams(const LumidermaParam& params);
    void ClearPreview();
    /// The masks of a render at `scale` from the full-size members (whole-image pass).
    struct ScaledMasks;
    void BuildScaledMasks(ScaledMasks& masks, double scale, int64_t width, int64_t height) const;

    IDocumentHost* m_host;
    IDocumentHost m_noHost;
    CWorkThread* m_workThread;
    CAdjustmentPresetsManager* m_presets = nullptr;
    std::string m_poolFolder;

    UniqueID m_id;
    std::u16string m_displayName, m_title;
    ImageFile::IMAGE_FILE_DATA m_record;
    CImageDataInfo m_working, m_display, m_rendered;
    CImageDataInfo m_shownCopy; ///< the window's copy an open made beside its analysis, until taken
    PHOTO_ANALYSIS m_analysis;
    AutoSkinValues m_auto;
    CSelectedRegion m_selection, m_previewSelection;
    RefineMasks m_refine, m_previewRefine;
    XImageMask m_previewBody;
    CSelectedRegion m_bodyRegion;
    std::atomic<bool> m_pickersOn{false};
    std::vector<XImageMask> m_previewFeatures;
    std::vector<DarkCircleInfo> m_previewDarkCircles;
    double m_previewScale = 1.0;
    /// What the view's renders keep from one to the next, and the stamp of the images and masks they read:
    /// changed wherever the document writes into a mask it keeps rather than replacing it.
    SkinRenderCache m_renderCache;
    std::atomic<uint64_t> m_renderStamp{0};
    void RenderInputsChanged() { ++m_renderStamp; }
    std::u16string m_cacheKey;
    int m_refineChanges = 0;
    /// The refine masks of the current history state (shared with the history records that hold them).
    std::shared_ptr<const RefineMasks> m_refineState;
    /// The refine masks follow the history state just loaded (a history step or a snapshot).
    void FollowRefineState();
    /// The current history record holds the refine masks in force.
    void StampRefineState();
    bool m_modified = false;
    bool m_savedOver = false;
    /// The metadata removal of the save that wrote the document's file; a save over the file removes the
    /// same.
    int32_t m_writtenRemoveFlags = 0;
    bool m_writtenRemoveAll = false;
    bool m_opening = false;
    bool m_writing = false;
    CEditorSession m_session;
    std::unique_ptr<CRefineMode> m_refineMode;
};
