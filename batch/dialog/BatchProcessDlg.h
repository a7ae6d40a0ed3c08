#pragma once
// The batch dialog: the user collects the photos of a batch in the file list, chooses what is done to
// them and where the results go, and starts the run. It edits one batch parameters object, offers the
// batch presets, keeps its placement and the parameters in "batch.xml" and hands a prepared run to the
// batch worker in the multi-task progress dialog. It knows nothing of retouching: the product derives
// its batch page from it, adds its own controls through the extension operations, installs its own
// parameters class and attaches its batch processor.

#include <memory>
#include <string>
#include <vector>

#include "batch/filelist/FileThumbList.h"
#include "batch/naming/OutputNaming.h"
#include "batch/params/BatchParams.h"
#include "batch/presets/BatchPresets.h"
#include "batch/worker/BatchWorker.h"
#include "controls/scroll/NoArrowScrollBar.h"
#include "controls/window/BaseDialog.h"
#include "windowsystem/mfc/AfxControls.h"

namespace PECTRL {

/// Control ids of the batch dialog.
enum BATCH_DLG_ID : UINT {
    IDC_BATCH_PRESET = 1000,
    IDC_BATCH_PRESET_CREATE = 1001,
    IDC_BATCH_PRESET_MANAGE = 1002,
    IDC_BATCH_MODE_CONVERT = 1003,
    IDC_BATCH_MODE_RENAME = 1004,
    IDC_BATCH_MODE_EDIT = 1005,
    IDC_BATCH_OUTPUT_TYPE = 1006,
    IDC_BATCH_OUTPUT_OPTIONS = 1007,
    IDC_BATCH_NAME_PATTERN = 1008,
    IDC_BATCH_NUM_START = 1009,
    IDC_BATCH_TOKEN_HELP = 1010,
    IDC_BATCH_EXAMPLE = 1011,
    IDC_BATCH_ROTATE_FLIP = 1012,
    IDC_BATCH_ROTATION = 1013,
    IDC_BATCH_FLIP = 1014,
    IDC_BATCH_RESIZE = 1015,
    IDC_BATCH_RESIZE_OPTIONS = 1016,
    IDC_BATCH_METADATA = 1017,
    IDC_BATCH_EDIT_METADATA = 1018,
    IDC_BATCH_FOLDER = 1019,
    IDC_BATCH_BROWSE = 1020,
    IDC_BATCH_TO_SOURCE = 1021,
    IDC_BATCH_DATE_SUBFOLDER = 1022,
    IDC_BATCH_DATE_FORMAT = 1023,
    IDC_BATCH_OVERWRITE = 1024,
    IDC_BATCH_SHOW_FOLDER = 1025,
    IDC_BATCH_REMOVE_PROCESSED = 1026,
    IDC_BATCH_START = 1027,
    IDC_BATCH_INPUT_TYPE = 1028,
    IDC_BATCH_SORT = 1029,
    IDC_BATCH_ASCENDING = 1030,
    IDC_BATCH_DESCENDING = 1031,
    IDC_BATCH_THUMB_SIZE = 1032,
    IDC_BATCH_ADD_FOLDER = 1033,
    IDC_BATCH_ADD_FILES = 1034,
    IDC_BATCH_REMOVE = 1035,
    IDC_BATCH_REMOVE_ALL = 1036,
    IDC_BATCH_FILE_LIST = 1037,
    IDC_BATCH_PREVIEW = 1038,
    IDC_BATCH_HIGH_QUALITY = 1039,
    IDC_BATCH_COLUMN_SCROLL = 1040, ///< the left column's scroll bar on a low screen
    IDC_BATCH_HELP = 9,
};

/// The process-wide address builder of the help command (the application's web address for a page and
/// its query); none: Help does nothing.
using BatchHelpUrlBuilder = std::u16string (*)(const std::u16string& page, const std::u16string& section);
void setBatchHelpUrlBuilder(BatchHelpUrlBuilder builder);

/// The batch dialog.
class CBatchProcessDlg : public CBaseDialog, public IBatchPresetTarget {
public:
    /// inputMask: bit j enables input format j + 1; outputMask: the same for the output list (JPEG, TIFF,
    /// PNG and BMP have entries); fixed8BitSrgb: outputs are always 8-bit sRGB.
    CBatchProcessDlg(uint8_t inputMask, uint8_t outputMask, bool fixed8BitSrgb, CWnd* parent);
    ~CBatchProcessDlg() override;

    // ---- the extension operations ----
    /// Keeps the files; when there are any, the list is emptied first; then runs the dialog modally.
    virtual INT_PTR RunWithFiles(const std::vector<std::u16string>* files);
    void StorePresetParams(CBatchPreset& preset) override;
    bool ApplyPreset(CBatchPreset* preset) override;
    void RefreshBatchPresetList(const UniqueID& id) override { FillPresetList(id, false); }
    /// The group boxes of the extra controls (they count for the minimum height).
    virtual void GetLayoutGroups(std::vector<CWnd*>& groups);
    /// Creates the extra controls (between the preset row and the mode group).
    virtual void CreateExtraControls() {}
    virtual void OnControlsCreated() {}
    /// Lays out the extra controls below the mode group's top; their bottom edge (0 or less: none).
    virtual int LayoutExtraControls(int cx, int cy, DPI_METRICS* m);
    /// Sets every control from the parameters.
    virtual void UpdateControls();
    virtual BOOL CanStart();
    virtual void OnBatchFinished() {}

    /// "batch.xml": the placement and the parameters' full form.
    bool SaveSettings(const std::string& path);
    bool LoadSettings(const std::string& path);

    BOOL OnInitDialog() override;
    /// Enter never closes the dialog.
    void OnOK() override {}
    void LayoutControls(int cx, int cy, DPI_METRICS* m) override;
    /// Places every control with the left column `columnHeight` high and moved by `offset` (with its
    /// scroll bar when `scrolling`); `compact`: the Start row and the options group stand at the foot of
    /// the right area instead of the column's. The client height the column needs.
    int LayoutPass(int cx, int cy, int columnHeight, int offset, bool compact, bool scrolling,
                   DPI_METRICS* m);

    /// Refills the preset list and selects the preset of the id (entry 0 when none).
    void FillPresetList(const UniqueID& id, bool reload);
    /// The handler of Start.
    void OnStartBatch();
    /// Selects entry 0 of the preset list unless a preset is being applied.
    void ApplyCustomRule();
    /// The worker of the progress dialog.
    static UINT WorkerProc(void* context);

    CBatchParams& Params() { return *m_pParams; }
    CFileThumbList& FileList() { return m_fileList; }
    CComboBox& PresetList() { return m_presetList; }
    CComboBox& NamePattern() { return m_namePattern; }
    CButton& StartButton() { return m_startButton; }
    CButton& AddFolderButton() { return m_addFolder; }
    CEdit& FolderEdit() { return m_folder; }
    CEdit& ExampleEdit() { return m_example; }
    CStatic& StatusLine() { return m_status; }
    CComboBox& OutputType() { return m_outputType; }
    CComboBox& ThumbSizeList() { return m_thumbSize; }
    CWnd* ControlOfId(UINT id) { return GetDlgItem(int(id)); }
    /// The minimum tracking size in pixels.
    SIZE MinimumTrackSize() const { return m_minTrack; }
    /// The left column's scroll bar (shown only while the column is higher than the client area).
    CNoArrowScrollBar& ColumnScrollBar() { return m_columnBar; }

    /// The process-wide progress the run reports through (what the worker's callbacks reach).
    BATCH_RUN& Run() { return m_run; }

protected:
    // handlers
    void OnPresetSelected();
    void OnPresetCreate();
    void OnPresetManage();
    void OnModeChanged(UINT id);
    void OnOutputTypeChanged();
    void OnOutputOptions();
    void OnNamePatternTyped();
    void OnNamePatternChanged();
    void OnNumStartChanged();
    void OnNumStartKillFocus();
    void OnTokenHelp();
    void OnRotateFlip();
    void OnRotationChanged();
    void OnFlipChanged();
    void OnResize();
    void OnResizeOptions();
    void OnMetadata();
    void OnEditMetadata();
    void OnFolderChanged();
    void OnBrowse();
    void OnToSource();
    void OnDateSubfolder();
    void OnDateFormat();
    void OnOverwrite();
    void OnShowFolder();
    void OnRemoveProcessed();
    void OnInputType();
    void OnSort();
    void OnDirection(UINT id);
    void OnThumbSize();
    void OnAddFolder();
    void OnAddFiles();
    void OnRemove();
    void OnRemoveAll();
    void OnPreviewCheck();
    void OnHighQuality();
    void OnHelp();
    void OnListNotify(UINT id, NMHDR* nm, LRESULT* result);
    LRESULT OnMsgFilterMask(WPARAM, LPARAM);
    LRESULT OnMsgRequestThumbnails(WPARAM, LPARAM);
    LRESULT OnMsgProcessedFile(WPARAM, LPARAM);
    LRESULT OnMsgDestroyBatch(WPARAM, LPARAM);
    LRESULT OnMsgMinMax(WPARAM, LPARAM);
    LRESULT OnMsgColumnScroll(WPARAM, LPARAM);
    LRESULT OnMsgColumnWheel(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    /// The mode rule.
    void ApplyMode(int mode);
    /// The output-format change rule.
    void ApplyOutputType();
    void SetNamePattern(const std::u16string& text);
    void UpdateExample();
    void UpdateStatus();
    void UpdateListButtons();
    void EnableStart();
    void AddPatternToHistory();
    int CheckOf(CButton& button) const { return button.GetCheck() == BST_CHECKED ? 1 : 0; }
    CString TextOf(CWnd& window) const;
    /// Creates a child control (label, button, combo or edit) with a text.
    void MakeStatic(CStatic& label, LPCWSTR text, DWORD style = SS_LEFT);
    void MakeButton(CButton& button, LPCWSTR text, UINT id, DWORD style);
    void MakeCombo(CComboBox& combo, UINT id, DWORD style);
    void MakeGroup(CButton& group, LPCWSTR text);

    std::unique_ptr<CBatchParams> m_pParams;
    BATCH_RUN m_run;
    uint8_t m_inputMask, m_outputMask;
    bool m_bFixed8BitSrgb;
    uint8_t m_inputFilterMask = 255;
    int m_nLeftWidth = 300;
    BATCH_DATE_TIME m_created;
    const std::vector<std::u16string>* m_pInitialFiles = nullptr;
    CBatchPresetsManager* m_pPresetsManager = nullptr; ///< attached by the derived dialog
    IBatchEditProcessor* m_pProcessor = nullptr;       ///< attached by the product
    bool m_bUpdating = false;
    /// Where the extra controls go: the mode group's left, top and width (set before LayoutExtraControls).
    int m_extraLeft = 0, m_extraTop = 0, m_extraWidth = 0;
    SIZE m_minTrack{0, 0};
    /// How far the left column is scrolled when the client area is lower than it needs.
    int m_nColumnScroll = 0;
    bool m_bColumnLayout = false;
    CNoArrowScrollBar m_columnBar;

    // controls, in creation order
    CStatic m_presetLabel;
    CComboBox m_presetList;
    CButton m_presetCreate, m_presetManage, m_presetGroup;
    CButton m_modeConvert, m_modeRename, m_modeEdit, m_modeGroup;
    CComboBox m_outputType;
    CButton m_outputOptions, m_outputGroup;
    CStatic m_tip1, m_tip2;
    CComboBox m_namePattern;
    CEdit m_numStart;
    CButton m_tokenHelp;
    CStatic m_exampleLabel;
    CEdit m_example;
    CButton m_nameGroup;
    CButton m_rotateFlip;
    CComboBox m_rotation, m_flip;
    CStatic m_plus;
    CButton m_resize, m_resizeOptions, m_basicGroup;
    CButton m_metadata, m_editMetadata, m_metadataGroup;
    CEdit m_folder;
    CButton m_browse, m_toSource, m_dateSubfolder;
    CComboBox m_dateFormat;
    CButton m_folderGroup;
    CComboBox m_overwrite;
    CButton m_overwriteGroup;
    CButton m_showFolder, m_removeProcessed, m_optionsGroup;
    CButton m_startButton, m_cancelButton, m_helpButton;
    CStatic m_inputTypeLabel;
    CComboBox m_inputType;
    CStatic m_sortLabel;
    CComboBox m_sort;
    CButton m_ascending, m_descending;
    CStatic m_thumbLabel;
    CComboBox m_thumbSize;
    CButton m_addFolder, m_addFiles, m_remove, m_removeAll;
    CFileThumbList m_fileList;
    CStatic m_status;
    CButton m_highQuality;
};

} // namespace PECTRL
