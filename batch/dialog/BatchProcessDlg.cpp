// The batch dialog: controls, the rules that keep them and the parameters in step, the commands, the
// layout and the start of a run.
#include "batch/dialog/BatchProcessDlg.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "batch/dialog/BatchFileFormatDlg.h"
#include "batch/dialog/BatchOverwriteOptionDlg.h"
#include "batch/dialog/ResizeDlg.h"
#include "controls/DpiScale.h"
#include "controls/dialogs/ImageFileDialogs.h"
#include "controls/dialogs/MultiTaskProgressDlg.h"
#include "controls/dialogs/PresetsManageDlg.h"
#include "controls/dpi/DpiMetrics.h"
#include "controls/system/SystemHelpers.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "controls/window/WindowFitting.h"
#include "foundation/system/XFileUtils.h"
#include "foundation/text/XFormat.h"
#include "foundation/text/XString.h"
#include "foundation/text/XStringConversion.h"
#include "metadataui/MetadataEditDlg.h"

namespace PECTRL {

namespace {

// Lets the user set up a batch of image files and runs it. The settings live in m_pParams:
// LoadSettings, ApplyPreset and the control handlers write them, and UpdateControls shows them.
// While m_bUpdating is set, the text handlers and ApplyCustomRule do nothing, so filling controls
// does not count as a user edit. OnStartBatch turns the file list into the records of m_run,
// settles what happens to existing outputs and runs WorkerProc behind a progress dialog.
// LayoutControls places the controls in one to three calls of LayoutPass.
BatchHelpUrlBuilder g_helpUrlBuilder = nullptr;

/// The format codes of the input list with their name keys (code j + 1 is bit j of the masks).
const char16_t* formatNameKey(int code) {
    // Code 0 stands for all supported types and has no mask bit, so it is answered before the
    // subtraction. Code 2 asks for the name of bit 1.
    return code == 0 ? u"IDS_FILE_FORMAT_NAME_ALL_SUPPORT" : GetFileFormatNameKey(code - 1);
}

CString withEllipsis(const char16_t* key) {
    return CString(makeEllipsisLabel(GetLangString(key)));
}

// The path is UTF-16 inside the program and UTF-8 for stat. An empty path, a missing entry and an
// ordinary file all give false; a symbolic link to a folder gives true, because stat follows
// links.
bool folderExists(const std::u16string& path) {
    struct stat st {};
    return !path.empty() && ::stat(utf16ToUTF8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// The worker's progress through the multi-task progress dialog.
class ProgressOfDialog : public IBatchProgress {
public:
    explicit ProgressOfDialog(CMultiTaskProgressDlg& dialog) : _dialog(dialog) {}
    bool IsCancelled() override { return _dialog.IsCancelled() != 0; }
    void BeginTask(int index, int count, int steps, const std::u16string& text) override {
        _dialog.BeginTask(index, count, steps, text.c_str());
    }
    void StepTask() override { _dialog.StepTask(); }
    void SetItemProgress(uint64_t done, uint64_t total) override { _dialog.SetItemProgress(done, total); }
    void BeginItem(int index, int count, const std::u16string& text) override {
        _dialog.BeginItem(uint64_t(index), uint64_t(count), text.c_str());
    }
    void AddError(const std::u16string& text) override { _dialog.AddError(text.c_str()); }

private:
    // Borrowed, so the progress dialog must outlive this adapter. WorkerProc and OnStartBatch each
    // build their own adapter as a local over the same dialog.
    CMultiTaskProgressDlg& _dialog;
};

struct WorkerData {
    CBatchProcessDlg* dialog;
};

} // namespace

// Until a builder is set the pointer is null and OnHelp does nothing. One builder serves every
// batch dialog of the process.
void setBatchHelpUrlBuilder(BatchHelpUrlBuilder builder) {
    g_helpUrlBuilder = builder;
}

// The mode range relies on consecutive ids: OnModeChanged subtracts IDC_BATCH_MODE_CONVERT to get
// the mode number, so the ids for convert, rename and edit must stay in the order 0, 1, 2. The
// name pattern box has two entries because typing and picking from its list need different ways to
// read the text.
BEGIN_MESSAGE_MAP(CBatchProcessDlg, CBaseDialog)
afx::onControl(CBN_SELCHANGE, IDC_BATCH_PRESET, &CBatchProcessDlg::OnPresetSelected),
    afx::onCommand(IDC_BATCH_PRESET_CREATE, &CBatchProcessDlg::OnPresetCreate),
    afx::onCommand(IDC_BATCH_PRESET_MANAGE, &CBatchProcessDlg::OnPresetManage),
    afx::onCommandRange(IDC_BATCH_MODE_CONVERT, IDC_BATCH_MODE_EDIT, &CBatchProcessDlg::OnModeChanged),
    afx::onControl(CBN_SELCHANGE, IDC_BATCH_OUTPUT_TYPE, &CBatchProcessDlg::OnOutputTypeChanged),
    afx::onCommand(IDC_BATCH_OUTPUT_OPTIONS, &CBatchProcessDlg::OnOutputOptions),
    afx::onControl(CBN_EDITCHANGE, IDC_BATCH_NAME_PATTERN, &CBatchProcessDlg::OnNamePatternTyped),
    afx::onControl(CBN_SELCHANGE, IDC_BATCH_NAME_PATTERN, &CBatchProcessDlg::OnNamePatternChanged),
    afx::onControl(EN_CHANGE, IDC_BATCH_NUM_START, &CBatchProcessDlg::OnNumStartChanged),
    afx::onControl(EN_KILLFOCUS, IDC_BATCH_NUM_START, &CBatchProcessDlg::OnNumStartKillFocus),
    afx::onCommand(IDC_BATCH_TOKEN_HELP, &CBatchProcessDlg::OnTokenHelp),
    afx::onCommand(IDC_BATCH_ROTATE_FLIP, &CBatchProcessDlg::OnRotateFlip),
    afx::onControl(CBN_SELCHANGE, IDC_BATCH_ROTATION, &CBatchProcessDlg::OnRotationChanged),
    afx::onControl(CBN_SELCHANGE, IDC_BATCH_FLIP, &CBatchProcessDlg::OnFlipChanged),
    afx::onCommand(IDC_BATCH_RESIZE, &CBatchProcessDlg::OnResize),
    afx::onCommand(IDC_BATCH_RESIZE_OPTIONS, &CBatchProcessDlg::OnResizeOptions),
    afx::onCommand(IDC_BATCH_METADATA, &CBatchProcessDlg::OnMetadata),
    afx::onCommand(IDC_BATCH_EDIT_METADATA, &CBatchProcessDlg::OnEditMetadata),
    afx::onControl(EN_CHANGE, IDC_BATCH_FOLDER, &CBatchProcessDlg::OnFolderChanged),
    afx::onCommand(IDC_BATCH_BROWSE, &CBatchProcessDlg::OnBrowse),
    afx::onCommand(IDC_BATCH_TO_SOURCE, &CBatchProcessDlg::OnToSource),
    afx::onCommand(IDC_BATCH_DATE_SUBFOLDER, &CBatchProcessDlg::OnDateSubfolder),
    afx::onControl(CBN_SELCHANGE, IDC_BATCH_DATE_FORMAT, &CBatchProcessDlg::OnDateFormat),
    afx::onControl(CBN_SELCHANGE, IDC_BATCH_OVERWRITE, &CBatchProcessDlg::OnOverwrite),
    afx::onCommand(IDC_BATCH_SHOW_FOLDER, &CBatchProcessDlg::OnShowFolder),
    afx::onCommand(IDC_BATCH_REMOVE_PROCESSED, &CBatchProcessDlg::OnRemoveProcessed),
    afx::onCommand(IDC_BATCH_START, &CBatchProcessDlg::OnStartBatch),
    afx::onControl(CBN_SELCHANGE, IDC_BATCH_INPUT_TYPE, &CBatchProcessDlg::OnInputType),
    afx::onControl(CBN_SELCHANGE, IDC_BATCH_SORT, &CBatchProcessDlg::OnSort),
    afx::onCommandRange(IDC_BATCH_ASCENDING, IDC_BATCH_DESCENDING, &CBatchProcessDlg::OnDirection),
    afx::onControl(CBN_SELCHANGE, IDC_BATCH_THUMB_SIZE, &CBatchProcessDlg::OnThumbSize),
    afx::onCommand(IDC_BATCH_ADD_FOLDER, &CBatchProcessDlg::OnAddFolder),
    afx::onCommand(IDC_BATCH_ADD_FILES, &CBatchProcessDlg::OnAddFiles),
    afx::onCommand(IDC_BATCH_REMOVE, &CBatchProcessDlg::OnRemove),
    afx::onCommand(IDC_BATCH_REMOVE_ALL, &CBatchProcessDlg::OnRemoveAll),
    afx::onCommand(IDC_BATCH_PREVIEW, &CBatchProcessDlg::OnPreviewCheck),
    afx::onCommand(IDC_BATCH_HIGH_QUALITY, &CBatchProcessDlg::OnHighQuality),
    afx::onCommand(IDC_BATCH_HELP, &CBatchProcessDlg::OnHelp),
    afx::onNotifyRange(NC_FILELIST_ITEMS_CHANGED, IDC_BATCH_FILE_LIST, IDC_BATCH_FILE_LIST,
                       &CBatchProcessDlg::OnListNotify),
    afx::onNotifyRange(NC_FILELIST_SELECTION_CHANGED, IDC_BATCH_FILE_LIST, IDC_BATCH_FILE_LIST,
                       &CBatchProcessDlg::OnListNotify),
    afx::onMessage(WMP_BATCH_GET_FILTER_MASK, &CBatchProcessDlg::OnMsgFilterMask),
    afx::onMessage(WMP_BATCH_REQUEST_THUMBNAILS, &CBatchProcessDlg::OnMsgRequestThumbnails),
    afx::onMessage(WMP_BATCH_PROCESSED_FILE, &CBatchProcessDlg::OnMsgProcessedFile),
    afx::onMessage(WM_DESTROY, &CBatchProcessDlg::OnMsgDestroyBatch),
    afx::onMessage(WM_GETMINMAXINFO, &CBatchProcessDlg::OnMsgMinMax),
    afx::onMessage(WM_VSCROLL, &CBatchProcessDlg::OnMsgColumnScroll),
    afx::onMessage(WM_MOUSEWHEEL, &CBatchProcessDlg::OnMsgColumnWheel),
    END_MESSAGE_MAP()

        CBatchProcessDlg::CBatchProcessDlg(uint8_t inputMask, uint8_t outputMask, bool fixed8BitSrgb,
                                           CWnd* parent)
    : CBaseDialog(IDD_BASE_DIALOG_RESIZABLE, parent), m_pParams(std::make_unique<CBatchParams>()),
      m_inputMask(inputMask), m_outputMask(outputMask), m_bFixed8BitSrgb(fixed8BitSrgb) {
    // The run record borrows the parameter block that this dialog owns. OnStartBatch sets the
    // pointer again before a run.
    m_run.params = m_pParams.get();
}

CBatchProcessDlg::~CBatchProcessDlg() = default;

// A window that is not created yet gives an empty string, so callers need no handle check of their
// own.
CString CBatchProcessDlg::TextOf(CWnd& window) const {
    CString text;
    if (window.m_hWnd)
        window.GetWindowText(text);
    return text;
}

// ---- settings ----

bool CBatchProcessDlg::SaveSettings(const std::string& path) {
    // The placement comes from the saved members and not from the window, so settings can be
    // written after the dialog has closed.
    BATCH_WND_INFO wnd;
    wnd.maximized = m_bMaximized != 0;
    wnd.x = m_nSavedX;
    wnd.y = m_nSavedY;
    wnd.width = m_nSavedWidth;
    wnd.height = m_nSavedHeight;
    return SaveBatchSettings(path, *m_pParams, wnd);
}

bool CBatchProcessDlg::LoadSettings(const std::string& path) {
    BATCH_WND_INFO wnd;
    // The placement members are taken from wnd whether or not loading worked; on failure they get
    // whatever wnd holds by then. OnInitDialog uses them only if width and height are both above
    // 0.
    const bool loaded = LoadBatchSettings(path, *m_pParams, wnd);
    m_bMaximized = wnd.maximized ? 1 : 0;
    m_nSavedX = wnd.x;
    m_nSavedY = wnd.y;
    m_nSavedWidth = wnd.width;
    m_nSavedHeight = wnd.height;
    // Where output is fixed, a settings file written elsewhere must not bring back 16 bits or
    // another colour space. The colour space and its name are set together because the format
    // record carries both. ApplyPreset repeats this for presets, so a new way of loading
    // parameters needs it too.
    if (m_bFixed8BitSrgb) {
        m_pParams->output.format.use16Bit = false;
        m_pParams->output.format.colorSpace = XColorSpace::builtIn(0);
        m_pParams->output.format.colorSpaceName =
            std::u16string(XColorSpace::builtIn(0).description().view());
    }
    return loaded;
}

// ---- extension operations ----

INT_PTR CBatchProcessDlg::RunWithFiles(const std::vector<std::u16string>* files) {
    // The list is borrowed for the length of DoModal and added at the end of OnInitDialog. The
    // pointer is cleared afterwards, so a later DoModal does not reach a vector that may be gone.
    m_pInitialFiles = files;
    if (files && !files->empty())
        m_fileList.RemoveAll();
    const INT_PTR result = DoModal();
    m_pInitialFiles = nullptr;
    return result;
}

void CBatchProcessDlg::StorePresetParams(CBatchPreset& preset) {
    // Copies into the parameter object the preset already holds, so preset.params must not be
    // null.
    m_pParams->CopyTo(*preset.params);
}

bool CBatchProcessDlg::ApplyPreset(CBatchPreset* preset) {
    if (!preset)
        return false;
    // The dialog works on its own copy, so later edits do not change the preset.
    m_pParams->AssignFrom(*preset->params);
    if (m_bFixed8BitSrgb) {
        m_pParams->output.format.use16Bit = false;
        m_pParams->output.format.colorSpace = XColorSpace::builtIn(0);
        m_pParams->output.format.colorSpaceName =
            std::u16string(XColorSpace::builtIn(0).description().view());
    }
    // Without a window the parameters are enough, because OnInitDialog fills the controls from
    // them when the dialog opens.
    if (!m_hWnd)
        return true;
    UpdateControls();
    AddPatternToHistory();
    const std::u16string name = preset->name;
    // Brings the list in line when the preset was applied from somewhere other than this list. If
    // the name already shows, the selection is left alone. The search begins after entry 0, the
    // custom one.
    if (TextOf(m_presetList).str().size() != name.size() ||
        CAdjustmentPresets::CompareNames(TextOf(m_presetList).str(), name) != 0)
        m_presetList.SelectString(0, name.c_str());
    return true;
}

void CBatchProcessDlg::GetLayoutGroups(std::vector<CWnd*>&) {}

// Extension point for extra controls in the left column. It returns the bottom edge of what it
// placed; 0 means nothing was placed, and LayoutPass then leaves its own position unchanged.
int CBatchProcessDlg::LayoutExtraControls(int, int, DPI_METRICS*) {
    return 0;
}

// The one place that decides whether Start is allowed. Code that changes the name pattern, the
// folder or the number of files calls EnableStart afterwards, so that the button follows.
BOOL CBatchProcessDlg::CanStart() {
    return batchCanStart(*m_pParams, size_t(m_fileList.GetCount())) ? 1 : 0;
}

// A change made by hand means the settings no longer equal the chosen preset, so the list goes
// back to entry 0, "<Custom>". This must not happen while UpdateControls fills the controls or
// while the manager applies a preset, or the preset just chosen would lose its selection at once.
void CBatchProcessDlg::ApplyCustomRule() {
    if (m_bUpdating || !m_presetList.m_hWnd)
        return;
    if (m_pPresetsManager && m_pPresetsManager->IsApplying())
        return;
    m_presetList.SetCurSel(0);
}

void CBatchProcessDlg::FillPresetList(const UniqueID& id, bool reload) {
    if (!m_presetList.m_hWnd)
        return;
    if (reload && m_pPresetsManager)
        m_pPresetsManager->LoadPresets();
    // Entry 0 is the custom entry and stays. Deleting index 1 again and again works because the
    // later entries move up.
    while (m_presetList.GetCount() > 1)
        m_presetList.DeleteString(1);
    int selected = 0;
    if (m_pPresetsManager) {
        std::vector<CAdjustmentPreset*> list;
        m_pPresetsManager->GetPresetList(list);
        for (size_t k = 0; k < list.size(); ++k) {
            m_presetList.AddString(list[k]->name.c_str());
            // The entry index is the preset's position plus 1: the third preset, k = 2, is entry
            // 3. A null id, or one that is no longer in the list, leaves entry 0 selected.
            if (!id.isNullID() && list[k]->id == id)
                selected = int(k) + 1;
        }
    }
    m_presetList.SetCurSel(selected);
}

// ---- opening ----

void CBatchProcessDlg::MakeStatic(CStatic& label, LPCWSTR text, DWORD style) {
    // The Make helpers create child windows with a placeholder size; the first UpdateLayout gives
    // them their real bounds. The dialog needs its own window before any of them is called.
    label.Create(text, kPlainChildStyle | style, CRect(0, 0, 1, 1), this);
}

void CBatchProcessDlg::MakeButton(CButton& button, LPCWSTR text, UINT id, DWORD style) {
    button.Create(text, kPlainChildStyle | style, CRect(0, 0, 1, 1), this, id);
}

void CBatchProcessDlg::MakeCombo(CComboBox& combo, UINT id, DWORD style) {
    // The height of a combo box includes its open list, hence 200 here and ten rows in LayoutPass.
    // With the height of one row the list would have no room to open.
    combo.Create(kPlainChildStyle | WS_TABSTOP | WS_VSCROLL | style, CRect(0, 0, 1, 200), this, id);
}

void CBatchProcessDlg::MakeGroup(CButton& group, LPCWSTR text) {
    group.Create(text, kPlainChildStyle | BS_GROUPBOX, CRect(0, 0, 1, 1), this, 0xFFFF);
}

BOOL CBatchProcessDlg::OnInitDialog() {
    // The placement read from "batch.xml" (the base dialog records every later move and size itself).
    const bool keptPlacement = m_nSavedWidth > 0 && m_nSavedHeight > 0;
    CBaseDialog::OnInitDialog();
    ModifyStyle(0, WS_CLIPCHILDREN);
    SetWindowText(GetLangString(u"IDS_BATCH"));
    // Sections the product leaves out are switched off in the parameters too, before
    // UpdateControls reads them. Otherwise loaded settings could leave a rotation, a resize or
    // metadata changes on, with the control that turns them off hidden.
    const int features = getBatchFeatureMask();
    if (features & BATCH_NO_MODE_CHOICE)
        m_pParams->mode = BATCH_MODE_EDIT;
    if (features & BATCH_NO_BASIC_EDIT)
        m_pParams->rotateFlipOn = m_pParams->resizeOn = false;
    if (features & BATCH_NO_METADATA)
        m_pParams->metadataOn = false;
    // The dialog object can be opened more than once, so records left from an earlier opening are
    // dropped.
    m_run.inputs.clear();
    m_run.outputs.clear();
    m_nLeftWidth = ScaleByDpi(300, m_dpiContext.xDpi);
    {
        // The moment of opening is taken once and used for the example line and the date formats,
        // so the two agree even past midnight. localtime_r counts years from 1900 and months from
        // 0: 124 and 2 become 2024 and 3.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        m_created = BATCH_DATE_TIME{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                    local.tm_hour,        local.tm_min,     local.tm_sec};
    }

    // Set before the first control exists. Creating and filling edit boxes sends change notices,
    // and the handlers would write half-filled text into the parameters, such as an empty output
    // folder over the loaded one.
    m_bUpdating = true;
    // The preset row.
    MakeStatic(m_presetLabel, GetLangString(u"IDS_BATCHDLG_BATCH_PRESET"));
    MakeCombo(m_presetList, IDC_BATCH_PRESET, CBS_DROPDOWNLIST);
    CString custom;
    custom.Format(u"<%s>", GetLangString(u"IDS_CUSTOM"));
    // Must be entry 0: the preset handlers and FillPresetList count presets from entry 1.
    m_presetList.AddString(custom);
    MakeButton(m_presetCreate, u"\u271A", IDC_BATCH_PRESET_CREATE, WS_TABSTOP | BS_PUSHBUTTON);
    MakeButton(m_presetManage, u"\u263C", IDC_BATCH_PRESET_MANAGE, WS_TABSTOP | BS_PUSHBUTTON);
    AddToolTip(&m_presetCreate, withEllipsis(u"IDS_PRESETSPANEL_TOOLTIP_CREATE"));
    AddToolTip(&m_presetManage, withEllipsis(u"IDS_MANAGE_PRESETS"));
    MakeGroup(m_presetGroup, u"");
    FillPresetList(UniqueID(), false);
    // Creation order is the tab order, so controls made by this hook come between the preset row
    // and the mode buttons.
    CreateExtraControls();

    // Mode.
    MakeButton(m_modeConvert, GetLangString(u"IDS_BATCHDLG_BATCH_CONVERSION"), IDC_BATCH_MODE_CONVERT,
               WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON);
    // Only the first radio button carries WS_GROUP. The group runs on to the next control with
    // that style, the output type list, and an automatic radio button clears the others within it.
    MakeButton(m_modeRename, GetLangString(u"IDS_BATCHDLG_BATCH_RENAME"), IDC_BATCH_MODE_RENAME,
               BS_AUTORADIOBUTTON);
    MakeButton(m_modeEdit, GetLangString(u"IDS_BATCHDLG_BATCH_EDITING"), IDC_BATCH_MODE_EDIT,
               BS_AUTORADIOBUTTON);
    MakeGroup(m_modeGroup, GetLangString(u"IDS_MODE"));

    // Output format.
    MakeCombo(m_outputType, IDC_BATCH_OUTPUT_TYPE, CBS_DROPDOWNLIST | WS_GROUP);
    struct OutputEntry {
        int code;
        const char16_t* format;
    };
    for (const OutputEntry e : {OutputEntry{1, u"JPG(*.jpg) - %s"}, OutputEntry{2, u"TIFF(*.tif) - %s"},
                                OutputEntry{4, u"PNG(*.png) - %s"}, OutputEntry{6, u"BMP(*.bmp) - %s"}}) {
        // The mask bit is the code minus 1: PNG, code 4, needs bit 3 (0x08). Types left out shift
        // the positions in the list, so the code is kept as item data and read from there, not
        // worked out from the index.
        if (!(m_outputMask & (1u << (e.code - 1))))
            continue;
        CString text;
        text.Format(e.format, GetLangString(formatNameKey(e.code)));
        const int at = m_outputType.AddString(text);
        m_outputType.SetItemData(at, UINT_PTR(e.code));
    }
    MakeButton(m_outputOptions, withEllipsis(u"IDS_BATCHDLG_OPTIONS"), IDC_BATCH_OUTPUT_OPTIONS,
               WS_TABSTOP | BS_PUSHBUTTON);
    MakeGroup(m_outputGroup, GetLangString(u"IDS_BATCHDLG_OUTPUT_FORMATG"));

    // Output file name.
    CString tip;
    tip.Format(u"*\t= %s", GetLangString(u"IDS_BATCHDLG_FILENAME_TIP1"));
    MakeStatic(m_tip1, tip);
    tip.Format(u"#\t= %s", GetLangString(u"IDS_BATCHDLG_FILENAME_TIP2"));
    MakeStatic(m_tip2, tip);
    MakeCombo(m_namePattern, IDC_BATCH_NAME_PATTERN, CBS_DROPDOWN | CBS_AUTOHSCROLL);
    m_namePattern.SendMessage(CB_LIMITTEXT, 30, 0);
    for (const std::u16string& pattern : m_pParams->output.nameHistory)
        m_namePattern.AddString(pattern.c_str());
    m_numStart.CreateEx(0, WC_EDIT, u"",
                        kPlainChildStyle | WS_BORDER | WS_TABSTOP | ES_NUMBER | ES_AUTOHSCROLL,
                        CRect(0, 0, 1, 1), this, IDC_BATCH_NUM_START);
    // At most six typed digits, so the largest typed number, 999999, fits the 32-bit numbering
    // start.
    m_numStart.SendMessage(EM_LIMITTEXT, 6, 0);
    MakeButton(m_tokenHelp, u"?", IDC_BATCH_TOKEN_HELP, WS_TABSTOP | BS_PUSHBUTTON);
    CString example = GetLangString(u"IDS_EXAMPLE");
    example += u": ";
    MakeStatic(m_exampleLabel, example);
    m_example.CreateEx(0, WC_EDIT, u"", kPlainChildStyle | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL,
                       CRect(0, 0, 1, 1), this, IDC_BATCH_EXAMPLE);
    MakeGroup(m_nameGroup, GetLangString(u"IDS_BATCHDLG_OUTPUT_FILENAME"));

    // Rotate, flip and resize.
    MakeButton(m_rotateFlip, u"", IDC_BATCH_ROTATE_FLIP, WS_TABSTOP | BS_AUTOCHECKBOX);
    MakeCombo(m_rotation, IDC_BATCH_ROTATION, CBS_DROPDOWNLIST);
    // The position in the list is the stored value: 0 none, 1 left, 2 right, 3 half a turn. The
    // flip, overwrite, sort and thumbnail size lists work the same way, so reordering one of them
    // changes the meaning of saved settings and presets.
    for (const char16_t* key : {u"IDS_ROTATE_NONE", u"IDS_ROTATEL", u"IDS_ROTATER", u"IDS_ROTATE180"})
        m_rotation.AddString(GetLangString(key));
    MakeCombo(m_flip, IDC_BATCH_FLIP, CBS_DROPDOWNLIST);
    for (const char16_t* key : {u"IDS_FLIP_NONE", u"IDS_FLIPH", u"IDS_FLIPV"})
        m_flip.AddString(GetLangString(key));
    MakeStatic(m_plus, u"+", SS_CENTER);
    MakeButton(m_resize, u"", IDC_BATCH_RESIZE, WS_TABSTOP | BS_AUTOCHECKBOX);
    MakeButton(m_resizeOptions, u"", IDC_BATCH_RESIZE_OPTIONS, WS_TABSTOP | BS_PUSHBUTTON);
    AddToolTip(&m_resizeOptions, withEllipsis(u"IDS_BATCHDLG_RESIZE_OPTIONS"));
    CString basic;
    // In a window caption a single ampersand marks the access key, so two are needed to show one.
    // The entries of a drop-down list have no such rule, which is why the date and time entry of
    // the sort list uses one.
    basic.Format(u"%s && %s && %s", GetLangString(u"IDS_ROTATE"), GetLangString(u"IDS_FLIP"),
                 GetLangString(u"IDS_RESIZE"));
    MakeGroup(m_basicGroup, basic);

    // Metadata.
    MakeButton(m_metadata, u"", IDC_BATCH_METADATA, WS_TABSTOP | BS_AUTOCHECKBOX);
    MakeButton(m_editMetadata, withEllipsis(u"IDS_BATCHDLG_EDIT_METADATA"), IDC_BATCH_EDIT_METADATA,
               WS_TABSTOP | BS_PUSHBUTTON);
    MakeGroup(m_metadataGroup, GetLangString(u"IDS_METADATA"));

    // Output folder.
    m_folder.CreateEx(0, WC_EDIT, u"", kPlainChildStyle | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL,
                      CRect(0, 0, 1, 1), this, IDC_BATCH_FOLDER);
    MakeButton(m_browse, withEllipsis(u"IDS_BROWSE"), IDC_BATCH_BROWSE, WS_TABSTOP | BS_PUSHBUTTON);
    MakeButton(m_toSource, GetLangString(u"IDS_BATCHDLG_OUTPUT_TO_SOURCE_FOLDER"), IDC_BATCH_TO_SOURCE,
               WS_TABSTOP | BS_AUTOCHECKBOX);
    MakeButton(m_dateSubfolder, GetLangString(u"IDS_BATCHDLG_CREATE_SUBFOLDER_BY_DATE"),
               IDC_BATCH_DATE_SUBFOLDER, WS_TABSTOP | BS_AUTOCHECKBOX);
    MakeCombo(m_dateFormat, IDC_BATCH_DATE_FORMAT, CBS_DROPDOWNLIST);
    const char16_t* separators[3] = {u"", u"-", u"_"};
    // Three year-first entries, then three month-first ones, each in the order of the separators.
    // For 5 March 2024 entry 1 is 2024-03-05 and entry 4 is 03-05-2024. OnDateFormat and
    // UpdateControls compute with this order.
    for (int s = 0; s < 3; ++s) {
        CString text;
        text.Format(u"%d%s%.2d%s%.2d", m_created.year, separators[s], m_created.month, separators[s],
                    m_created.day);
        m_dateFormat.AddString(text);
    }
    for (int s = 0; s < 3; ++s) {
        CString text;
        text.Format(u"%.2d%s%.2d%s%d", m_created.month, separators[s], m_created.day, separators[s],
                    m_created.year);
        m_dateFormat.AddString(text);
    }
    MakeGroup(m_folderGroup, GetLangString(u"IDS_BATCHDLG_OUTPUT_FOLDER"));

    // Overwrite option.
    MakeCombo(m_overwrite, IDC_BATCH_OVERWRITE, CBS_DROPDOWNLIST);
    // The order ask, rename, overwrite, skip gives 0 to 3, the same numbers the overwrite-option
    // dialog returns; OnStartBatch relies on that.
    m_overwrite.AddString(GetLangString(u"IDS_BATCHDLG_OVERWRITE_ASK"));
    CString like, rename;
    like.Format(GetLangString(u"IDS_BATCHDLG_OVERWRITE_RENAME_LIKE"), u"(1), (2)");
    rename.Format(u"%s %s", GetLangString(u"IDS_BATCHDLG_OVERWRITE_RENAME"), like.GetString());
    m_overwrite.AddString(rename);
    m_overwrite.AddString(GetLangString(u"IDS_BATCHDLG_OVERWRITE_OVERWRITE"));
    m_overwrite.AddString(GetLangString(u"IDS_BATCHDLG_OVERWRITE_SKIP"));
    MakeGroup(m_overwriteGroup, GetLangString(u"IDS_BATCHDLG_OVERWRITE_OPTIONS"));

    // Options and the command row.
    MakeButton(m_showFolder, GetLangString(u"IDS_BATCHDLG_SHOW_OUTPUT_FOLDER"), IDC_BATCH_SHOW_FOLDER,
               WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX);
    MakeButton(m_removeProcessed, GetLangString(u"IDS_BATCHDLG_REMOVE_PROCESSED"), IDC_BATCH_REMOVE_PROCESSED,
               WS_TABSTOP | BS_AUTOCHECKBOX);
    MakeGroup(m_optionsGroup, GetLangString(u"IDS_BATCHDLG_OPTIONS"));
    MakeButton(m_startButton, GetLangString(u"IDS_BATCHDLG_START_BATCH"), IDC_BATCH_START,
               WS_TABSTOP | BS_PUSHBUTTON);
    MakeButton(m_cancelButton, GetLangString(u"IDS_CANCEL"), IDCANCEL, WS_TABSTOP | BS_PUSHBUTTON);
    MakeButton(m_helpButton, u"?", IDC_BATCH_HELP, WS_TABSTOP | BS_PUSHBUTTON);

    // The file list's toolbar.
    CString label = GetLangString(u"IDS_BATCHDLG_FILE_TYPE");
    label += u":";
    MakeStatic(m_inputTypeLabel, label);
    MakeCombo(m_inputType, IDC_BATCH_INPUT_TYPE, CBS_DROPDOWNLIST);
    // Code 0 is listed whatever the mask holds and shows the patterns of all its types together.
    // With the mask 0x05 the list has the codes 0, 1 and 3 at the positions 0, 1 and 2, so the
    // code again travels as item data.
    for (int code = 0; code <= 7; ++code) {
        if (code > 0 && !(m_inputMask & (1u << (code - 1))))
            continue;
        std::u16string patterns;
        if (code == 0)
            GetFileFormatPatterns(patterns, m_inputMask);
        else
            patterns = GetFileFormatPatternOfBit(code - 1);
        // The joined pattern list may end in a semicolon, which would show just before the closing
        // bracket.
        if (code == 0 && !patterns.empty() && patterns.back() == u';')
            patterns.pop_back();
        CString text;
        text.Format(u"%s (%s)", GetLangString(formatNameKey(code)), patterns.c_str());
        const int at = m_inputType.AddString(text);
        m_inputType.SetItemData(at, UINT_PTR(code));
    }
    label = GetLangString(u"IDS_SORT");
    label += u":";
    MakeStatic(m_sortLabel, label);
    MakeCombo(m_sort, IDC_BATCH_SORT, CBS_DROPDOWNLIST);
    m_sort.AddString(GetLangString(u"IDS_NO_SORT"));
    m_sort.AddString(GetLangString(u"IDS_NAME"));
    CString dateTime;
    dateTime.Format(u"%s & %s", GetLangString(u"IDS_DATE"), GetLangString(u"IDS_TIME"));
    m_sort.AddString(dateTime);
    m_sort.AddString(GetLangString(u"IDS_SIZE"));
    m_sort.AddString(GetLangString(u"IDS_TYPE"));
    // The direction pair: two push buttons, the current direction shown pressed.
    MakeButton(m_ascending, u"\u25B3", IDC_BATCH_ASCENDING, WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON);
    MakeButton(m_descending, u"\u25BD", IDC_BATCH_DESCENDING, BS_PUSHBUTTON);
    AddToolTip(&m_ascending, GetLangString(u"IDS_ASCENDING"));
    AddToolTip(&m_descending, GetLangString(u"IDS_DESCENDING"));
    label = GetLangString(u"IDS_THUMBNAIL");
    label += u":";
    MakeStatic(m_thumbLabel, label, SS_RIGHT);
    MakeCombo(m_thumbSize, IDC_BATCH_THUMB_SIZE, CBS_DROPDOWNLIST);
    for (const char16_t* key : {u"IDS_SMALL", u"IDS_MEDIUM", u"IDS_LARGE"})
        m_thumbSize.AddString(GetLangString(key));
    MakeButton(m_addFolder, GetLangString(u"IDS_BATCHDLG_ADD_FOLDER"), IDC_BATCH_ADD_FOLDER,
               WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON);
    MakeButton(m_addFiles, GetLangString(u"IDS_BATCHDLG_ADD_FILE"), IDC_BATCH_ADD_FILES,
               WS_TABSTOP | BS_PUSHBUTTON);
    MakeButton(m_remove, GetLangString(u"IDS_REMOVE"), IDC_BATCH_REMOVE, WS_TABSTOP | BS_PUSHBUTTON);
    MakeButton(m_removeAll, GetLangString(u"IDS_REMOVE_ALL"), IDC_BATCH_REMOVE_ALL,
               WS_TABSTOP | BS_PUSHBUTTON);
    m_fileList.Create(CRect(0, 0, 100, 100), this, IDC_BATCH_FILE_LIST);
    // Created hidden; LayoutControls shows it only while the left column is too tall for the
    // window.
    m_columnBar.Create(SCROLL_SIDE_RIGHT, CRect(0, 0, 1, 1), this, IDC_BATCH_COLUMN_SCROLL);
    m_columnBar.ShowWindow(SW_HIDE);
    MakeStatic(m_status, u"", SS_LEFT | SS_CENTERIMAGE);
    MakeButton(m_highQuality, GetLangString(u"IDS_BATCHDLG_HIGH_QUALITY_PREVIEW"), IDC_BATCH_HIGH_QUALITY,
               WS_TABSTOP | BS_AUTOCHECKBOX);

    // Sections the product leaves out.
    auto hide = [](std::initializer_list<CWnd*> windows) {
        for (CWnd* w : windows)
            w->ShowWindow(SW_HIDE);
    };
    // The controls are hidden but still exist, so UpdateControls and the handlers can use them
    // without checks. LayoutPass leaves no gap for a hidden group and does not count it in the
    // least size.
    if (features & BATCH_NO_MODE_CHOICE)
        hide({&m_modeConvert, &m_modeRename, &m_modeEdit, &m_modeGroup});
    if (features & BATCH_NO_BASIC_EDIT)
        hide({&m_rotateFlip, &m_rotation, &m_flip, &m_plus, &m_resize, &m_resizeOptions, &m_basicGroup});
    if (features & BATCH_NO_METADATA)
        hide({&m_metadata, &m_editMetadata, &m_metadataGroup});

    // The hook runs with m_bUpdating still set, so what it does to the controls does not reset the
    // preset. UpdateControls comes after it and shows the parameters.
    OnControlsCreated();
    UpdateControls();
    m_bUpdating = false;

    // LayoutControls repeats these two steps in the same order after a DPI change. A button added
    // to the list below must be added there as well.
    ApplyDpiFonts(this, 0);
    DPI_METRICS* m = m_dpiContext.metrics;
    for (CButton* b : {&m_presetCreate, &m_presetManage, &m_startButton, &m_cancelButton, &m_helpButton})
        b->SetFont(ToHFont(m->Font(7)), 0);
    m_namePattern.SetFocus();
    for (CComboBox* c : {&m_outputType, &m_rotation, &m_flip, &m_inputType, &m_sort})
        FitComboDropWidth(c);
    // This first layout also works out m_minTrack, which the default size below and OnMsgMinMax
    // need.
    UpdateLayout();
    if (keptPlacement && PlaceOnParentMonitor()) {
        if (m_bMaximized)
            ShowWindow(SW_MAXIMIZE);
    } else {
        // No kept size: room for the left column and a few rows of thumbnails, centred on the parent.
        CRect window;
        GetWindowRect(&window);
        const CRect work = WorkAreaOfWindow(m_hWnd);
        // The wanted width is at least the least track size and at most the work area. With a
        // scale of 1 and a work area 1024 wide, 1060 is cut to 1024. The height follows the same
        // rule with 700.
        const int cx =
            std::min<int>(std::max<int>(m_minTrack.cx, ScaleByDpi(1060, m_dpiContext.xDpi)), work.Width());
        const int cy =
            std::min<int>(std::max<int>(m_minTrack.cy, ScaleByDpi(700, m_dpiContext.yDpi)), work.Height());
        SetWindowPos(nullptr, window.left, window.top, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
        CenterWindow(GetParent());
    }
    // Added last, when the file list has its window, its sort order and its thumbnail size.
    if (m_pInitialFiles && !m_pInitialFiles->empty())
        m_fileList.AddPaths(*m_pInitialFiles);
    // 0 tells the dialog manager that the focus has been set already, here to the name pattern; 1
    // would move it to the first tab stop.
    return 0;
}

// ---- the rules ----

void CBatchProcessDlg::UpdateControls() {
    // The old value is put back at the end instead of false, because OnInitDialog calls this with
    // the flag already set and still needs it.
    const bool wasUpdating = m_bUpdating;
    m_bUpdating = true;
    // Moves the default button away from Start and the other command buttons, so that Enter in an
    // edit box does not press one of them.
    SendMessage(DM_SETDEFID, 0xFFFF, 0);
    CBatchParams& p = *m_pParams;
    // 2: the output format.
    for (int i = 0; i < m_outputType.GetCount(); ++i)
        if (int(m_outputType.GetItemData(i)) == p.output.format.fileType)
            m_outputType.SetCurSel(i);
    // A stored type that is not in the list changes no selection. On the first fill that means
    // none is selected, so entry 0 is taken. ApplyOutputType then stores the code of the selected
    // entry, which makes the parameters agree with the list.
    if (m_outputType.GetCurSel() < 0 && m_outputType.GetCount() > 0)
        m_outputType.SetCurSel(0);
    ApplyOutputType();
    // 3: the name pattern and the numbering start.
    m_namePattern.SetWindowText(p.output.namePattern.c_str());
    // Called directly because the typing handler ignores the text change above while m_bUpdating
    // is set.
    SetNamePattern(p.output.namePattern);
    CString number;
    number.Format(u"%u", unsigned(std::max(p.output.numberingStart, 0)));
    m_numStart.SetWindowText(number);
    // 4, 5: rotate, flip and resize.
    m_rotateFlip.SetCheck(p.rotateFlipOn ? BST_CHECKED : BST_UNCHECKED);
    // Values from a settings file or a preset may lie outside the list, and an index out of range
    // would clear the selection.
    m_rotation.SetCurSel(std::clamp(p.rotation, 0, 3));
    m_flip.SetCurSel(std::clamp(p.flip, 0, 2));
    p.rotateFlipOn = CheckOf(m_rotateFlip) != 0;
    m_rotation.EnableWindow(p.rotateFlipOn);
    m_flip.EnableWindow(p.rotateFlipOn);
    m_resize.SetCheck(p.resizeOn ? BST_CHECKED : BST_UNCHECKED);
    m_resizeOptions.SetWindowText(DescribeResize(p.resize).c_str());
    p.resizeOn = CheckOf(m_resize) != 0;
    m_resizeOptions.EnableWindow(p.resizeOn);
    // 6: metadata.
    m_metadata.SetCheck(p.metadataOn ? BST_CHECKED : BST_UNCHECKED);
    p.metadataOn = CheckOf(m_metadata) != 0;
    m_editMetadata.EnableWindow(p.metadataOn);
    // The processor gets the address of the dialog's own list of changes, or null when metadata is
    // off. OnMetadata and OnEditMetadata pass it on again after a change, so the processor follows
    // both the check box and the edited list.
    if (m_pProcessor)
        m_pProcessor->SetMetadataModifications(p.metadataOn ? &p.metadataMods : nullptr);
    // 7: the output folder.
    m_folder.SetWindowText(p.output.folder.c_str());
    m_toSource.SetCheck(p.output.toSourceFolder ? BST_CHECKED : BST_UNCHECKED);
    m_folder.EnableWindow(!p.output.toSourceFolder);
    m_browse.EnableWindow(!p.output.toSourceFolder);
    EnableStart();
    // 8: the date sub-folder.
    m_dateFormat.SetCurSel(3 * (p.output.dateYearFirst ? 0 : 1) + std::clamp(p.output.dateSeparator, 0, 2));
    m_dateSubfolder.SetCheck(p.output.dateSubfolder ? BST_CHECKED : BST_UNCHECKED);
    p.output.dateSubfolder = CheckOf(m_dateSubfolder) != 0;
    m_dateFormat.EnableWindow(p.output.dateSubfolder);
    // 9: overwrite and options.
    m_overwrite.SetCurSel(std::clamp(p.overwriteOption, 0, 3));
    m_showFolder.SetCheck(p.showFolderAfterBatch ? BST_CHECKED : BST_UNCHECKED);
    m_removeProcessed.SetCheck(p.removeProcessed ? BST_CHECKED : BST_UNCHECKED);
    // 10: the input file type.
    for (int i = 0; i < m_inputType.GetCount(); ++i)
        if (int(m_inputType.GetItemData(i)) == p.inputFileType)
            m_inputType.SetCurSel(i);
    if (m_inputType.GetCurSel() < 0)
        m_inputType.SetCurSel(0);
    // The type code is turned into a bit mask once. OnAddFolder uses the mask, and the file list
    // can ask for it through OnMsgFilterMask.
    m_inputFilterMask = uint8_t(batchFormatFilterBit(p.inputFileType));
    // 11: sorting.
    m_sort.SetCurSel(std::clamp(p.sortKey, 0, 4));
    m_ascending.EnableWindow(p.sortKey != 0);
    m_descending.EnableWindow(p.sortKey != 0);
    m_fileList.SetSort(p.sortKey >= 1 && p.sortKey <= 4 ? p.sortKey : 0, p.ascending ? 1 : 0);
    // SetState only draws a button pressed or raised and sends no command, so exactly one of the
    // two looks pressed and neither handler runs.
    m_ascending.SetState(p.ascending ? 1 : 0);
    m_descending.SetState(p.ascending ? 0 : 1);
    // 12: thumbnails.
    m_thumbSize.SetCurSel(std::clamp(p.thumbnailSize, 0, 2));
    m_fileList.SetThumbSize(p.thumbnailSize);
    m_fileList.SetPreview(p.previewEffect);
    m_fileList.SetHighQuality(p.highQualityThumbnails);
    m_highQuality.SetCheck(p.highQualityThumbnails ? BST_CHECKED : BST_UNCHECKED);
    // 13, 14.
    UpdateStatus();
    UpdateListButtons();
    const int mode = p.mode;
    m_modeConvert.SetCheck(mode != 1 && mode != 2 ? BST_CHECKED : BST_UNCHECKED);
    m_modeRename.SetCheck(mode == 1 ? BST_CHECKED : BST_UNCHECKED);
    m_modeEdit.SetCheck(mode == 2 ? BST_CHECKED : BST_UNCHECKED);
    // Must come after the sections above. They enable the rotate, flip and resize controls by
    // their check boxes alone, and outside edit mode ApplyMode disables these again. A mode other
    // than 1 or 2 counts as convert, as in the radio buttons.
    ApplyMode(mode == 1 || mode == 2 ? mode : 0);
    m_bUpdating = wasUpdating;
}

// Stores the mode first, because ApplyOutputType reads it. Renaming keeps the file type, so the
// format controls are off and metadata is on; in the other modes the output type decides about
// metadata. Rotate, flip and resize work only in edit mode.
void CBatchProcessDlg::ApplyMode(int mode) {
    CBatchParams& p = *m_pParams;
    p.mode = mode;
    const bool edit = mode == BATCH_MODE_EDIT;
    if (mode == BATCH_MODE_RENAME) {
        m_outputType.EnableWindow(0);
        m_outputOptions.EnableWindow(0);
        m_metadata.EnableWindow(1);
        m_editMetadata.EnableWindow(1);
    } else {
        m_outputType.EnableWindow(1);
        ApplyOutputType();
    }
    for (CWnd* w :
         std::initializer_list<CWnd*>{&m_rotateFlip, &m_rotation, &m_flip, &m_resize, &m_resizeOptions})
        w->EnableWindow(edit);
    // The loop above has just enabled both lists and the resize button, so they are set again from
    // their check boxes.
    if (edit) {
        p.rotateFlipOn = CheckOf(m_rotateFlip) != 0;
        m_rotation.EnableWindow(p.rotateFlipOn);
        m_flip.EnableWindow(p.rotateFlipOn);
        p.resizeOn = CheckOf(m_resize) != 0;
        m_resizeOptions.EnableWindow(p.resizeOn);
        ApplyCustomRule();
    }
}

void CBatchProcessDlg::ApplyOutputType() {
    CBatchParams& p = *m_pParams;
    const int at = m_outputType.GetCurSel();
    if (at >= 0)
        p.output.format.fileType = int32_t(m_outputType.GetItemData(at));
    const bool noMetadata =
        p.output.format.fileType == BATCH_FORMAT_PNG || p.output.format.fileType == BATCH_FORMAT_BMP;
    // PNG and BMP offer no metadata groups in the options dialog, which leaves colour space and
    // bit depth. With those fixed there is nothing to choose and the button is off; other types
    // keep it on.
    m_outputOptions.EnableWindow(noMetadata ? !m_bFixed8BitSrgb : 1);
    // When renaming, the selected output type does not count, so it must not switch off the
    // metadata controls that ApplyMode has enabled.
    if (p.mode != BATCH_MODE_RENAME) {
        m_metadata.EnableWindow(!noMetadata);
        m_editMetadata.EnableWindow(!noMetadata);
    }
    UpdateExample();
    ApplyCustomRule();
}

// Shared by typing, picking from the list and UpdateControls. The start number matters only if the
// pattern has a "#": "Trip_##" enables its box, "Trip_*" disables it.
void CBatchProcessDlg::SetNamePattern(const std::u16string& text) {
    m_pParams->output.namePattern = text;
    m_numStart.EnableWindow(text.find(u'#') != std::u16string::npos);
    UpdateExample();
    EnableStart();
}

// Depends on the pattern, the start number and the output type, so the code that changes one of
// these calls it. The date is the fixed time of opening.
void CBatchProcessDlg::UpdateExample() {
    if (m_example.m_hWnd)
        m_example.SetWindowText(batchExampleLine(*m_pParams, m_created).c_str());
}

void CBatchProcessDlg::EnableStart() {
    if (m_startButton.m_hWnd)
        m_startButton.EnableWindow(CanStart());
}

void CBatchProcessDlg::UpdateStatus() {
    if (!m_status.m_hWnd)
        return;
    CString text;
    // The language string is a format with two integers, the number of files and then the number
    // selected. A translation must keep both, in this order.
    text.Format(GetLangString(u"IDS_BATCHDLG_INPUT_FILE_STATUS"), m_fileList.GetCount(),
                m_fileList.GetSelectedCount());
    m_status.SetWindowText(text);
}

void CBatchProcessDlg::UpdateListButtons() {
    if (!m_remove.m_hWnd)
        return;
    m_remove.EnableWindow(m_fileList.GetSelectedCount() > 0);
    m_removeAll.EnableWindow(m_fileList.GetCount() > 0);
}

// Starts from the entries in the box and not from the stored history, because OnNamePatternChanged
// may have reordered them since. The box is then refilled and the result stored, so box and
// parameters match. It runs after a run and after a preset is applied to an open dialog.
void CBatchProcessDlg::AddPatternToHistory() {
    std::vector<std::u16string> history;
    for (int i = 0; i < m_namePattern.GetCount(); ++i) {
        CString entry;
        m_namePattern.GetLBText(i, entry);
        history.push_back(entry.str());
    }
    const std::u16string pattern = m_pParams->output.namePattern;
    AddNameToHistory(history, pattern);
    while (m_namePattern.GetCount() > 0)
        m_namePattern.DeleteString(0);
    for (const std::u16string& entry : history)
        m_namePattern.AddString(entry.c_str());
    m_namePattern.SetCurSel(0);
    m_pParams->output.nameHistory = history;
}

// ---- handlers ----

void CBatchProcessDlg::OnPresetSelected() {
    const int at = m_presetList.GetCurSel();
    // Entry 0 is the custom entry and has nothing to apply; -1 means no selection.
    if (at <= 0 || !m_pPresetsManager)
        return;
    std::vector<CAdjustmentPreset*> list;
    m_pPresetsManager->GetPresetList(list);
    // The list is fetched anew, so the position is checked in case presets have gone since the box
    // was filled. The preset is applied through the manager, whose IsApplying() keeps
    // ApplyCustomRule from resetting the selection.
    if (size_t(at - 1) < list.size())
        m_pPresetsManager->ApplyPreset(list[size_t(at - 1)]->id);
}

void CBatchProcessDlg::OnPresetCreate() {
    if (m_pPresetsManager)
        m_pPresetsManager->CreatePreset();
}

void CBatchProcessDlg::OnPresetManage() {
    if (!m_pPresetsManager)
        return;
    // The selection is remembered by id, because positions and names can change in the dialog
    // opened below.
    UniqueID id;
    const int at = m_presetList.GetCurSel();
    if (at > 0) {
        std::vector<CAdjustmentPreset*> list;
        m_pPresetsManager->GetPresetList(list);
        if (size_t(at - 1) < list.size())
            id = list[size_t(at - 1)]->id;
    }
    CPresetsManageDlg dialog(m_pPresetsManager, this);
    dialog.m_bShowApply = 0;
    dialog.DoModal();
    // A preset deleted there falls back to entry 0.
    FillPresetList(id, false);
}

void CBatchProcessDlg::OnModeChanged(UINT id) {
    ApplyMode(int(id - IDC_BATCH_MODE_CONVERT));
    // In rename mode ApplyMode does not reach the custom rule itself, so it is applied here for
    // all three modes.
    ApplyCustomRule();
}

void CBatchProcessDlg::OnOutputTypeChanged() {
    ApplyOutputType();
}

void CBatchProcessDlg::OnOutputOptions() {
    CBatchFileFormatDlg dialog(m_pParams->output.format, m_bFixed8BitSrgb, this);
    if (dialog.DoModal() != IDOK)
        return;
    // The dialog's record is the whole output format record: type, quality, compression, bit depth,
    // colour space with its name, and the metadata removal.
    m_pParams->output.format = dialog.Format();
    ApplyCustomRule();
}

void CBatchProcessDlg::OnNamePatternTyped() {
    if (m_bUpdating)
        return;
    SetNamePattern(TextOf(m_namePattern).str());
    ApplyCustomRule();
}

void CBatchProcessDlg::OnNamePatternChanged() {
    if (m_bUpdating)
        return;
    // When the selection changes, the edit part still shows the old text, so the new text is read
    // from the list. An entry below the top moves to the front: picking C in A, B, C gives C, A,
    // B. Deleting the selected entry clears the selection, hence the final SetCurSel.
    // OnMsgDestroyBatch saves the new order.
    CString text;
    const int at = m_namePattern.GetCurSel();
    if (at < 0) {
        m_namePattern.GetWindowText(text);
    } else {
        m_namePattern.GetLBText(at, text);
        if (at > 0) {
            m_namePattern.DeleteString(at);
            m_namePattern.InsertString(0, text);
            m_namePattern.SetCurSel(0);
        }
    }
    SetNamePattern(text.str());
    ApplyCustomRule();
}

void CBatchProcessDlg::OnNumStartChanged() {
    if (m_bUpdating)
        return;
    const CString text = TextOf(m_numStart);
    // An empty box counts as 1 while the user is still typing. The box itself stays empty, so that
    // a number can be deleted and typed anew.
    m_pParams->output.numberingStart =
        text.IsEmpty() ? 1 : int32_t(std::strtol(utf16ToUTF8(text.str()).c_str(), nullptr, 10));
    UpdateExample();
    ApplyCustomRule();
}

// Once the user leaves the empty box, it shows the 1 that OnNumStartChanged has assumed.
void CBatchProcessDlg::OnNumStartKillFocus() {
    if (TextOf(m_numStart).IsEmpty()) {
        m_numStart.SetWindowText(u"1");
        m_pParams->output.numberingStart = 1;
    }
}

void CBatchProcessDlg::OnTokenHelp() {
    ShowMessageBox(batchTokenHelp().c_str(), MB_ICONINFORMATION, nullptr);
}

void CBatchProcessDlg::OnRotateFlip() {
    m_pParams->rotateFlipOn = CheckOf(m_rotateFlip) != 0;
    m_rotation.EnableWindow(m_pParams->rotateFlipOn);
    m_flip.EnableWindow(m_pParams->rotateFlipOn);
    ApplyCustomRule();
}

void CBatchProcessDlg::OnRotationChanged() {
    // GetCurSel gives -1 when nothing is selected; that becomes 0, no rotation. The flip,
    // overwrite, sort and thumbnail handlers guard their values the same way.
    m_pParams->rotation = std::max(0, m_rotation.GetCurSel());
    ApplyCustomRule();
}

void CBatchProcessDlg::OnFlipChanged() {
    m_pParams->flip = std::max(0, m_flip.GetCurSel());
    ApplyCustomRule();
}

void CBatchProcessDlg::OnResize() {
    m_pParams->resizeOn = CheckOf(m_resize) != 0;
    m_resizeOptions.EnableWindow(m_pParams->resizeOn);
    ApplyCustomRule();
}

void CBatchProcessDlg::OnResizeOptions() {
    CResizeDlg dialog(true, m_pParams->resize, this);
    if (dialog.DoModal() != IDOK)
        return;
    m_pParams->resize = dialog.Settings();
    // The text of the button is the summary of the resize settings, so it is renewed here as in
    // UpdateControls.
    m_resizeOptions.SetWindowText(DescribeResize(m_pParams->resize).c_str());
    ApplyCustomRule();
}

void CBatchProcessDlg::OnMetadata() {
    m_pParams->metadataOn = CheckOf(m_metadata) != 0;
    m_editMetadata.EnableWindow(m_pParams->metadataOn);
    ApplyCustomRule();
    if (m_pProcessor)
        m_pProcessor->SetMetadataModifications(m_pParams->metadataOn ? &m_pParams->metadataMods : nullptr);
}

void CBatchProcessDlg::OnEditMetadata() {
    CMetadataEditDlg dialog(this);
    // The metadata dialog edits its own copy. The parameters, and with them the list the processor
    // points to, change only after OK.
    dialog.m_list.assign(m_pParams->metadataMods);
    if (dialog.DoModal() != IDOK)
        return;
    m_pParams->metadataMods.assign(dialog.m_list);
    ApplyCustomRule();
    if (m_pProcessor)
        m_pProcessor->SetMetadataModifications(m_pParams->metadataOn ? &m_pParams->metadataMods : nullptr);
}

void CBatchProcessDlg::OnFolderChanged() {
    if (m_bUpdating)
        return;
    m_pParams->output.folder = TextOf(m_folder).str();
    EnableStart();
    ApplyCustomRule();
}

void CBatchProcessDlg::OnBrowse() {
    std::vector<char16_t> buffer(260, 0);
    const std::u16string& folder = m_pParams->output.folder;
    // The browser opens at the current folder if that exists, otherwise at the top level.
    if (!BrowseForFolder(buffer.data(), this, GetLangString(u"IDS_BATCHDLG_SELECT_OUTPUT_FOLDER"),
                         folderExists(folder) ? folder.c_str() : u"<COMPUTER>"))
        return;
    m_pParams->output.folder = buffer.data();
    // Setting the text sends a change notice that OnFolderChanged must ignore here. The parameter
    // is stored already, and the two calls that handler would make follow below.
    m_bUpdating = true;
    m_folder.SetWindowText(buffer.data());
    m_bUpdating = false;
    EnableStart();
    ApplyCustomRule();
}

void CBatchProcessDlg::OnToSource() {
    m_pParams->output.toSourceFolder = CheckOf(m_toSource) != 0;
    m_toSource.SetCheck(m_pParams->output.toSourceFolder ? BST_CHECKED : BST_UNCHECKED);
    // With output beside the sources the folder does not count, so its box and button are off. The
    // typed folder stays stored and shows again when the option is cleared.
    m_folder.EnableWindow(!m_pParams->output.toSourceFolder);
    m_browse.EnableWindow(!m_pParams->output.toSourceFolder);
    EnableStart();
    ApplyCustomRule();
}

void CBatchProcessDlg::OnDateSubfolder() {
    m_pParams->output.dateSubfolder = CheckOf(m_dateSubfolder) != 0;
    m_dateFormat.EnableWindow(m_pParams->output.dateSubfolder);
    ApplyCustomRule();
}

void CBatchProcessDlg::OnDateFormat() {
    // Undoes the order in which OnInitDialog filled the list: entry 4 gives 4 / 3 = 1, month
    // first, and 4 % 3 = 1, the hyphen.
    const int n = std::max(0, m_dateFormat.GetCurSel());
    m_pParams->output.dateYearFirst = n / 3 == 0;
    m_pParams->output.dateSeparator = n % 3;
    ApplyCustomRule();
}

void CBatchProcessDlg::OnOverwrite() {
    m_pParams->overwriteOption = std::max(0, m_overwrite.GetCurSel());
    ApplyCustomRule();
}

void CBatchProcessDlg::OnShowFolder() {
    m_pParams->showFolderAfterBatch = CheckOf(m_showFolder) != 0;
    ApplyCustomRule();
}

void CBatchProcessDlg::OnRemoveProcessed() {
    m_pParams->removeProcessed = CheckOf(m_removeProcessed) != 0;
    ApplyCustomRule();
}

void CBatchProcessDlg::OnInputType() {
    const int at = m_inputType.GetCurSel();
    if (at < 0)
        return;
    m_pParams->inputFileType = int32_t(m_inputType.GetItemData(at));
    // This affects only files added later; the list keeps what it has. The handlers here for the
    // file type, sorting and thumbnails leave out ApplyCustomRule, so changing the view does not
    // drop the chosen preset.
    m_inputFilterMask = uint8_t(batchFormatFilterBit(m_pParams->inputFileType));
}

void CBatchProcessDlg::OnSort() {
    m_pParams->sortKey = std::max(0, m_sort.GetCurSel());
    m_sort.SetCurSel(m_pParams->sortKey);
    // Without a sort key there is no direction to choose. The last direction is kept and applies
    // again once a key is picked.
    m_ascending.EnableWindow(m_pParams->sortKey != 0);
    m_descending.EnableWindow(m_pParams->sortKey != 0);
    m_fileList.SetSort(m_pParams->sortKey, m_pParams->ascending ? 1 : 0);
}

void CBatchProcessDlg::OnDirection(UINT id) {
    m_pParams->ascending = id == IDC_BATCH_ASCENDING;
    m_ascending.SetState(m_pParams->ascending ? 1 : 0);
    m_descending.SetState(m_pParams->ascending ? 0 : 1);
    m_fileList.SetSort(m_pParams->sortKey, m_pParams->ascending ? 1 : 0);
}

void CBatchProcessDlg::OnThumbSize() {
    m_pParams->thumbnailSize = std::max(0, m_thumbSize.GetCurSel());
    m_fileList.SetThumbSize(m_pParams->thumbnailSize);
}

void CBatchProcessDlg::OnAddFolder() {
    std::vector<char16_t> buffer(260, 0);
    if (!BrowseForFolder(buffer.data(), this, GetLangString(u"IDS_BATCHDLG_ADD_FOLDER"),
                         m_pParams->lastInputFolder.c_str()))
        return;
    // Kept as the starting point of the next folder or file selection. Cancelling returns before
    // this, so the old folder stays.
    m_pParams->lastInputFolder = buffer.data();
    m_fileList.AddFolder(m_pParams->lastInputFolder, m_inputFilterMask);
    m_fileList.SetFocus();
}

void CBatchProcessDlg::OnAddFiles() {
    std::vector<CString> paths;
    const std::u16string& last = m_pParams->lastInputFolder;
    // A result of 0 or less means nothing was chosen. After this check the list has at least one
    // path, which paths.front() needs.
    if (ShowOpenImagesDialog(paths, uint8_t(batchFormatFilterBit(m_pParams->inputFileType)),
                             last.empty() ? nullptr : last.c_str()) <= 0)
        return;
    const std::u16string first = paths.front().str();
    // Keeps the folder with its final slash: in /photos/trip/a.jpg the last slash is at 12, so 13
    // characters remain. Without a slash rfind gives npos, adding 1 wraps to 0, and the folder
    // becomes empty.
    m_pParams->lastInputFolder = first.substr(0, first.rfind(u'/') + 1);
    std::vector<std::u16string> list;
    for (const CString& p : paths)
        list.push_back(p.str());
    m_fileList.AddFiles(list);
    m_fileList.SetFocus();
}

void CBatchProcessDlg::OnRemove() {
    m_fileList.RemoveSelected();
    m_fileList.SetFocus();
}

void CBatchProcessDlg::OnRemoveAll() {
    m_fileList.RemoveAll();
    m_fileList.SetFocus();
}

void CBatchProcessDlg::OnPreviewCheck() {
    // OnInitDialog creates no control with this id, so it is looked up when needed, and without
    // one the handler does nothing.
    CWnd* check = GetDlgItem(int(IDC_BATCH_PREVIEW));
    if (!check)
        return;
    m_pParams->previewEffect = static_cast<CButton*>(check)->GetCheck() == BST_CHECKED;
    m_fileList.SetPreview(m_pParams->previewEffect);
}

void CBatchProcessDlg::OnHighQuality() {
    m_pParams->highQualityThumbnails = CheckOf(m_highQuality) != 0;
    m_fileList.SetHighQuality(m_pParams->highQualityThumbnails);
}

void CBatchProcessDlg::OnHelp() {
    if (g_helpUrlBuilder)
        shellOpen(g_helpUrlBuilder(u"help", u"batch").c_str());
}

void CBatchProcessDlg::OnListNotify(UINT, NMHDR* nm, LRESULT*) {
    UpdateStatus();
    UpdateListButtons();
    // A new selection changes the status line and the Remove button, but only a new number of
    // files can change whether Start is allowed.
    if (nm && nm->code == NC_FILELIST_ITEMS_CHANGED)
        EnableStart();
}

// The sender passes the address of a byte to fill in, so the message has to be sent and not
// posted; the byte must still exist when this runs.
LRESULT CBatchProcessDlg::OnMsgFilterMask(WPARAM, LPARAM lParam) {
    if (lParam)
        *reinterpret_cast<uint8_t*>(lParam) = m_inputFilterMask;
    return 0;
}

LRESULT CBatchProcessDlg::OnMsgRequestThumbnails(WPARAM, LPARAM) {
    // The thumbnails are asked for again only in edit mode.
    if (m_pParams->mode == BATCH_MODE_EDIT)
        m_fileList.RequestThumbnails();
    return 0;
}

LRESULT CBatchProcessDlg::OnMsgProcessedFile(WPARAM, LPARAM lParam) {
    // Takes over the string allocated by the callback in OnStartBatch. The unique_ptr frees it on
    // every path, also when the path is empty. Each message may therefore be handled only once.
    std::unique_ptr<std::u16string> path(reinterpret_cast<std::u16string*>(lParam));
    if (path && !path->empty())
        m_fileList.MarkProcessed(*path);
    return 0;
}

// WM_DESTROY reaches the dialog while its child windows still exist, so this is the last chance to
// read the pattern list. If the box was never created, the stored history stays as it is and is
// not replaced by an empty one.
LRESULT CBatchProcessDlg::OnMsgDestroyBatch(WPARAM wParam, LPARAM lParam) {
    std::vector<std::u16string> history;
    for (int i = 0; i < m_namePattern.GetCount(); ++i) {
        CString entry;
        m_namePattern.GetLBText(i, entry);
        history.push_back(entry.str());
    }
    if (m_namePattern.m_hWnd)
        m_pParams->output.nameHistory = history;
    return CBaseDialog::OnMsgDestroy(wParam, lParam);
}

LRESULT CBatchProcessDlg::OnMsgMinMax(WPARAM wParam, LPARAM lParam) {
    const LRESULT result = CBaseDialog::OnMsgGetMinMaxInfo(wParam, lParam);
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    // m_minTrack is 0 until the first layout. After that, a column that needs 900 on a work area
    // 700 high gives a least height of 700, unless the base class asks for more.
    if (info && m_minTrack.cx > 0) {
        // Never larger than the work area: a taller column scrolls.
        const CRect work = WorkAreaOfWindow(m_hWnd);
        info->ptMinTrackSize.x =
            std::max(info->ptMinTrackSize.x, std::min<LONG>(m_minTrack.cx, work.Width()));
        info->ptMinTrackSize.y =
            std::max(info->ptMinTrackSize.y, std::min<LONG>(m_minTrack.cy, work.Height()));
    }
    return result;
}

// ---- the start of a run ----

UINT CBatchProcessDlg::WorkerProc(void* context) {
    // The user data is the dialog pointer given to progress.Run. This code uses only m_run and the
    // progress adapter; changes to the file list go through posted messages.
    auto* c = static_cast<CMultiTaskProgressDlg::WORKER_CONTEXT*>(context);
    auto* dialog = static_cast<CBatchProcessDlg*>(c->userData);
    ProgressOfDialog progress(*c->dialog);
    return UINT(RunBatchWorker(dialog->m_run, progress));
}

// Checks the output folder, copies the file list into records, asks about sources and existing
// outputs, runs the worker, then reports and tidies up. Each question can end the start early, and
// nothing has been written to an output file before the progress dialog runs.
void CBatchProcessDlg::OnStartBatch() {
    CBatchParams& p = *m_pParams;
    if (!p.output.toSourceFolder) {
        const std::u16string cleaned = cleanBatchOutputFolder(p.output.folder);
        if (cleaned != p.output.folder) {
            p.output.folder = cleaned;
            // The cleaned path is shown to the user, but the change notice must not count as
            // typing, which would reset the preset.
            m_bUpdating = true;
            m_folder.SetWindowText(cleaned.c_str());
            m_bUpdating = false;
        }
        // A missing folder is created only after the user agrees. On refusal or failure the focus
        // goes to the folder box, so that another one can be given.
        if (!folderExists(cleaned)) {
            if (ShowMessageBox(GetLangString(u"IDS_MSG_OUTPUT_FOLDER_NOT_EXIST"), MB_YESNO | MB_ICONQUESTION,
                               nullptr) != IDYES) {
                m_folder.SetFocus();
                return;
            }
            if (!CreateFolderTree(cleaned.c_str())) {
                ShowMessageBox(GetLangString(u"IDS_MSG_CREATE_OUTPUT_FOLDER_FAIL"), MB_ICONINFORMATION,
                               nullptr);
                m_folder.SetFocus();
                return;
            }
        }
    }
    std::unique_ptr<BatchWaitCursor> wait = std::make_unique<BatchWaitCursor>();
    m_run.refusedItems.clear();
    std::vector<BATCH_FILE> files;
    {
        // The items are copied between LockItems and UnlockItems, so the run works on its own
        // records and the list may change meanwhile. The path is kept in the item and is filled
        // into the record separately.
        const std::vector<THUMB_ITEM*>& items = m_fileList.LockItems();
        for (const THUMB_ITEM* item : items) {
            BATCH_FILE f = item->file;
            f.path = item->path;
            files.push_back(f);
        }
        m_fileList.UnlockItems();
    }
    BuildBatchRecords(p, files, m_run.inputs, m_run.outputs);
    // "Overwrite" never destroys a source photo: the user learns so before the run, not after it.
    if (p.overwriteOption == BATCH_OVERWRITE_REPLACE) {
        if (const size_t sources = CountOutputsThatAreInputs(m_run.inputs, m_run.outputs)) {
            const std::u16string text = formatWString(
                XLocale::currentLocale(), GetLangString(u"IDS_MSG_BATCH_INPUTS_SAFE"), int(sources));
            if (ShowMessageBox(text.c_str(), MB_OKCANCEL | MB_ICONINFORMATION, nullptr) != IDOK)
                return;
        }
    }
    m_run.written = m_run.skipped = m_run.failed = m_run.keptInputs = 0;
    // The answer given below holds for this run only. It replaces the option while the worker
    // reads the parameters, and the stored value returns after the run, so that "ask" asks again
    // next time.
    const int32_t storedOption = p.overwriteOption;
    if (p.overwriteOption == BATCH_OVERWRITE_ASK) {
        const std::vector<std::u16string> existing = ExistingBatchOutputs(m_run.outputs);
        // If no output exists yet there is nothing to ask, and the option goes into the run
        // unchanged.
        if (!existing.empty()) {
            CBatchOverwriteOptionDlg ask(existing, this);
            ask.DoModal();
            if (ask.Result() == 0)
                return;
            p.overwriteOption = ask.Result();
        }
    }
    resolveBatchOutputColorSpace(p.output.format);
    m_run.params = &p;
    m_run.processor = m_pProcessor;
    m_run.processedFile = nullptr;
    if (p.removeProcessed) {
        // The callback captures only the window handle and posts a message, so it does not touch
        // the list itself. The string is allocated for the message, and OnMsgProcessedFile frees
        // it.
        const HWND self = m_hWnd;
        m_run.processedFile = [self](const std::u16string& source) {
            ::PostMessage(self, WMP_BATCH_PROCESSED_FILE, 0,
                          reinterpret_cast<LPARAM>(new std::u16string(source)));
        };
    }
    {
        CMultiTaskProgressDlg progress(p.mode != BATCH_MODE_RENAME, 1, 1, this);
        // setCurrentBatchProgress publishes a pointer to this local object, so it is set back to
        // null before the block ends and the object goes.
        ProgressOfDialog published(progress);
        setCurrentBatchProgress(&published);
        // The loop runs the worker again on the same m_run for as long as the user picks Retry in
        // the progress dialog.
        while (progress.Run(GetLangString(u"IDS_BATCHDLG_PROCESSING"), &CBatchProcessDlg::WorkerProc, this) ==
               IDC_PROGRESS_RETRY) {
        }
        setCurrentBatchProgress(nullptr);
    }
    // Only now, after the last retry, since a retry needs the user's answer as well.
    p.overwriteOption = storedOption;
    OnBatchFinished();
    ShowMessageBox(BatchRunSummary(m_run).c_str(), MB_OK | MB_ICONINFORMATION, nullptr);
    if (p.showFolderAfterBatch && !m_run.writtenFolders.empty()) {
        // The run is done either way; a folder that cannot be shown is said once.
        bool shown = true;
        // With output beside the sources there may be several folders. ShowInExplorer stands
        // before "&& shown", so the remaining folders are still opened after one has failed, and a
        // single failure is enough for the message.
        if (p.output.toSourceFolder)
            for (const std::u16string& folder : m_run.writtenFolders)
                shown = ShowInExplorer(folder.c_str(), 1) == 0 && shown;
        else
            shown = ShowInExplorer(cleanBatchOutputFolder(p.output.folder).c_str(), 1) == 0;
        if (!shown)
            ShowMessageBox(GetLangString(u"IDS_BATCHDLG_MSG_FOLDER_NOT_SHOWN"), MB_OK | MB_ICONWARNING,
                           nullptr);
    }
    if (p.removeProcessed) {
        // The processed notices are posted; take them before the marked items go.
        MSG msg;
        // Notices already delivered by the message boxes above have marked their files; this takes
        // the rest. The filter names one message, so no other input is handled in between.
        while (::PeekMessage(&msg, m_hWnd, WMP_BATCH_PROCESSED_FILE, WMP_BATCH_PROCESSED_FILE, PM_REMOVE))
            OnMsgProcessedFile(msg.wParam, msg.lParam);
        m_fileList.RemoveMarked();
    }
    m_run.inputs.clear();
    m_run.outputs.clear();
    m_run.writtenFolders.clear();
    m_run.refusedItems.clear();
    AddPatternToHistory();
}

// ---- layout ----

void CBatchProcessDlg::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    // A layout asked for before OnInitDialog has created the file list has nothing to place. The
    // scroll bar is created after the list and so has its own handle checks below.
    if (!m_fileList.m_hWnd)
        return;
    if (m_bDpiChanging) {
        ApplyDpiFonts(this, 0);
        for (CButton* b : {&m_presetCreate, &m_presetManage, &m_startButton, &m_cancelButton, &m_helpButton})
            b->SetFont(ToHFont(m->Font(7)), 0);
    }
    // A client area lower than the left column needs (a large text size on a small screen) takes the
    // Start row and the options group to the foot of the right area, where there is room, so that
    // they stay on the screen; a column still too high scrolls beside a scroll bar. The least size
    // stays the one that shows the whole column.
    const int needed = LayoutPass(cx, cy, cy, 0, false, false, m);
    if (needed > cy && cy > 0) {
        // The compact pass overwrites m_minTrack with a smaller height, so the value of the full
        // pass is kept and put back at the end.
        const SIZE least = m_minTrack;
        const int content = LayoutPass(cx, cy, cy, 0, true, false, m);
        // Example: the full column needs 900, the client area has 700 and the compact column needs
        // 800. The scroll position is then held between 0 and 100, and a third pass lays the
        // column out 800 high, moved up by that position. If the compact column needed only 650,
        // the second pass would stand and the bar would be hidden.
        const bool scrolling = content > cy;
        m_nColumnScroll = scrolling ? std::clamp(m_nColumnScroll, 0, content - cy) : 0;
        if (scrolling) {
            LayoutPass(cx, cy, content, -m_nColumnScroll, true, true, m);
            m_bColumnLayout = true; // the bar's own reports of the new range are not scrolls
            m_columnBar.SetRange(0, content, cy);
            m_columnBar.SetPos(m_nColumnScroll);
            m_bColumnLayout = false;
        }
        if (m_columnBar.m_hWnd)
            m_columnBar.ShowWindow(scrolling ? SW_SHOWNA : SW_HIDE);
        m_minTrack = least;
    } else {
        m_nColumnScroll = 0;
        if (m_columnBar.m_hWnd)
            m_columnBar.ShowWindow(SW_HIDE);
    }
    Invalidate(1);
}

// Places everything once and returns the height the left column needs. The lower groups hang from
// columnHeight, which is the client height or, when scrolling, the full content height; offset
// moves the column up. A compact pass puts the Start row and the options group under the file
// list. It also sets m_nLeftWidth, m_minTrack and the area for the extra controls.
int CBatchProcessDlg::LayoutPass(int cx, int cy, int columnHeight, int offset, bool compact, bool scrolling,
                                 DPI_METRICS* m) {
    const int M = m->Size(DPI_SIZE_MARGIN), S = m->Size(DPI_SIZE_SPACING), R = m->Size(DPI_SIZE_COMBO_HEIGHT),
              C = m->Size(DPI_SIZE_ITEM_HEIGHT), B = m->Size(DPI_SIZE_14),
              pad = m->Size(DPI_SIZE_TEXT_PADDING);
    m_nLeftWidth = ScaleByDpi(300, m->xDpi);
    const int W = m_nLeftWidth, x0 = M, inner = W - 2 * M;
    const int drop = 10 * R; // a drop-down list's height with its list open
    auto textWidth = [&](CWnd& w) { return CalcTextWidth(&w, nullptr, nullptr, pad / 2); };
    auto checkWidth = [&](CWnd& w) { return CalcTextWidth(&w, nullptr, nullptr, 0) + R; };
    // A group of rows: the box from y, rows below its caption; the bottom edge.
    auto groupBottom = [&](int y, int rows) { return y + C + S + rows * R + (rows - 1) * S + M; };
    // With C 20, S 4, R 24 and M 8, row 0 starts at y + 24 and row 1 at y + 52. groupBottom for
    // two rows is then y + 84: 20 and 4, two rows with a gap (52), and the margin of 8.
    auto rowTop = [&](int y, int row) { return y + C + S + row * (R + S); };
    std::vector<CWnd*> groups;

    // Left column, top down.
    int y = M + offset;
    {
        const int lw = textWidth(m_presetLabel);
        const int ry = rowTop(y, 0);
        m_presetLabel.MoveWindow(x0 + M, ry, lw, R, 1);
        m_presetManage.MoveWindow(x0 + W - M - R, ry, R, R, 1);
        m_presetCreate.MoveWindow(x0 + W - M - 2 * R - S, ry, R, R, 1);
        // Takes what the label and the two square buttons leave: W less two margins, the label,
        // two R and the three gaps between the four controls.
        m_presetList.MoveWindow(x0 + M + lw + S, ry, W - 2 * M - lw - 3 * S - 2 * R, drop, 1);
        const int bottom = groupBottom(y, 1);
        m_presetGroup.MoveWindow(x0, y, W, bottom - y, 1);
        groups.push_back(&m_presetGroup);
        y = bottom + S;
    }
    const bool modeShown = !(getBatchFeatureMask() & BATCH_NO_MODE_CHOICE);
    const int modeTop = y;
    {
        const int half = (inner - S) / 2;
        m_modeConvert.MoveWindow(x0 + M, rowTop(y, 0), half, R, 1);
        m_modeRename.MoveWindow(x0 + M + half + S, rowTop(y, 0), half, R, 1);
        m_modeEdit.MoveWindow(x0 + M, rowTop(y, 1), inner, R, 1);
        const int bottom = groupBottom(y, 2);
        m_modeGroup.MoveWindow(x0, y, W, bottom - y, 1);
        // The mode buttons are moved even when hidden, but only a visible group takes up height
        // and counts towards the least size.
        if (modeShown) {
            groups.push_back(&m_modeGroup);
            y = bottom + S;
        }
    }
    // The extra area starts at the top of the mode group, not below it. The members must be set
    // before the hook runs, and the column then goes on below whichever of the two ends lower.
    m_extraLeft = x0;
    m_extraTop = modeTop;
    m_extraWidth = W;
    const int extraBottom = LayoutExtraControls(cx, cy, m);
    if (extraBottom > 0)
        y = std::max(y, extraBottom + S);
    GetLayoutGroups(groups);
    {
        const int bw = std::max(B, textWidth(m_outputOptions));
        const int ry = rowTop(y, 0);
        m_outputOptions.MoveWindow(x0 + W - M - bw, ry, bw, R, 1);
        m_outputType.MoveWindow(x0 + M, ry, inner - bw - S, drop, 1);
        const int bottom = groupBottom(y, 1);
        m_outputGroup.MoveWindow(x0, y, W, bottom - y, 1);
        groups.push_back(&m_outputGroup);
        y = bottom + S;
    }
    {
        m_tip1.MoveWindow(x0 + M, rowTop(y, 0), inner, R, 1);
        m_tip2.MoveWindow(x0 + M, rowTop(y, 1), inner, R, 1);
        const int ry = rowTop(y, 2), numWidth = ScaleByDpi(60, m->xDpi);
        m_tokenHelp.MoveWindow(x0 + W - M - R, ry, R, R, 1);
        m_numStart.MoveWindow(x0 + W - M - R - S - numWidth, ry, numWidth, R, 1);
        m_namePattern.MoveWindow(x0 + M, ry, inner - R - numWidth - 2 * S, drop, 1);
        const int ey = rowTop(y, 3), lw = textWidth(m_exampleLabel);
        m_exampleLabel.MoveWindow(x0 + M, ey, lw, R, 1);
        m_example.MoveWindow(x0 + M + lw + S, ey, inner - lw - S, R, 1);
        const int bottom = groupBottom(y, 4);
        m_nameGroup.MoveWindow(x0, y, W, bottom - y, 1);
        groups.push_back(&m_nameGroup);
        y = bottom + S;
    }
    if (!(getBatchFeatureMask() & BATCH_NO_BASIC_EDIT)) {
        // The row is a check box, a list, the plus sign and a list with three gaps, so the two
        // lists share the rest equally. The flip list is placed from the right edge, which leaves
        // an odd pixel in the middle.
        const int ry = rowTop(y, 0), plusWidth = R, listWidth = (inner - R - plusWidth - 3 * S) / 2;
        m_rotateFlip.MoveWindow(x0 + M, ry, R, R, 1);
        m_rotation.MoveWindow(x0 + M + R + S, ry, listWidth, drop, 1);
        m_plus.MoveWindow(x0 + M + R + 2 * S + listWidth, ry, plusWidth, R, 1);
        m_flip.MoveWindow(x0 + W - M - listWidth, ry, listWidth, drop, 1);
        const int ry2 = rowTop(y, 1);
        m_resize.MoveWindow(x0 + M, ry2, R, R, 1);
        m_resizeOptions.MoveWindow(x0 + M + R + S, ry2, inner - R - S, R, 1);
        const int bottom = groupBottom(y, 2);
        m_basicGroup.MoveWindow(x0, y, W, bottom - y, 1);
        groups.push_back(&m_basicGroup);
        y = bottom + S;
    }
    if (!(getBatchFeatureMask() & BATCH_NO_METADATA)) {
        const int ry = rowTop(y, 0);
        m_metadata.MoveWindow(x0 + M, ry, R, R, 1);
        m_editMetadata.MoveWindow(x0 + M + R + S, ry, inner - R - S, R, 1);
        const int bottom = groupBottom(y, 1);
        m_metadataGroup.MoveWindow(x0, y, W, bottom - y, 1);
        // The last group placed from the top, so y is not moved on. What follows hangs from the
        // foot of the column.
        groups.push_back(&m_metadataGroup);
    }

    // Left column, bottom up: the Start row and the options at its foot, unless the layout is compact
    // (see the right area's foot).
    int bottom = columnHeight - M + offset;
    // Start takes half and Cancel four tenths, and the help button gets the rest including what
    // rounding cuts off. With W 300 and S 4, usable is 292 and the widths are 146, 116 and 30.
    const int usable = W - 2 * S, startWidth = usable * 5 / 10, cancelWidth = usable * 4 / 10;
    const int helpWidth = W - startWidth - cancelWidth - 2 * S;
    auto placeStartRow = [&](int x, int by) {
        m_startButton.MoveWindow(x, by, startWidth, R, 1);
        m_cancelButton.MoveWindow(x + startWidth + S, by, cancelWidth, R, 1);
        m_helpButton.MoveWindow(x + startWidth + cancelWidth + 2 * S, by, helpWidth, R, 1);
    };
    if (!compact) {
        const int by = bottom - R;
        placeStartRow(x0, by);
        bottom = by - S;
    }
    // Stacks a group on top of what is already at the foot and moves bottom up, so the calls run
    // from the lowest group to the highest. The height follows the same formula as groupBottom,
    // which lets rowTop place the rows.
    auto groupUp = [&](CButton& group, int rows) {
        const int height = C + S + rows * R + (rows - 1) * S + M;
        const int top = bottom - height;
        group.MoveWindow(x0, top, W, height, 1);
        groups.push_back(&group);
        bottom = top - S;
        return top;
    };
    if (!compact) {
        const int top = groupUp(m_optionsGroup, 2);
        m_showFolder.MoveWindow(x0 + M, rowTop(top, 0), inner, R, 1);
        m_removeProcessed.MoveWindow(x0 + M, rowTop(top, 1), inner, R, 1);
    }
    {
        const int top = groupUp(m_overwriteGroup, 1);
        m_overwrite.MoveWindow(x0 + M, rowTop(top, 0), inner, drop, 1);
    }
    {
        const int top = groupUp(m_folderGroup, 3);
        const int bw = std::max(B, textWidth(m_browse)), ry = rowTop(top, 0);
        m_browse.MoveWindow(x0 + W - M - bw, ry, bw, R, 1);
        m_folder.MoveWindow(x0 + M, ry, inner - bw - S, R, 1);
        m_toSource.MoveWindow(x0 + M, rowTop(top, 1), inner, R, 1);
        // The check box gets at most half of the row, so a long translation cannot squeeze out the
        // list of date formats.
        const int dw = std::min(checkWidth(m_dateSubfolder), inner / 2), dy = rowTop(top, 2);
        m_dateSubfolder.MoveWindow(x0 + M, dy, dw, R, 1);
        m_dateFormat.MoveWindow(x0 + M + dw + S, dy, inner - dw - S, drop, 1);
    }

    // The column's scroll bar in the gap before the right area, made wider by the bar.
    const int barWidth = scrolling ? m->Size(DPI_SIZE_MARGIN) : 0;
    // The bar spans the client height and ignores the offset, so it stays in place while the
    // column moves beside it.
    if (scrolling && m_columnBar.m_hWnd)
        m_columnBar.MoveWindow(x0 + W + M, 0, barWidth, cy, 1);
    // The right area.
    const int rx = x0 + W + M + barWidth + M, right = cx - M;
    {
        int x = rx;
        const int ry = M;
        auto place = [&](CWnd& w, int width, int height) {
            w.MoveWindow(x, ry, width, height, 1);
            x += width + S;
        };
        const int typeLabelWidth = textWidth(m_inputTypeLabel), sortLabelWidth = textWidth(m_sortLabel);
        const int sortWidth = ScaleByDpi(110, m->xDpi);
        const int thumbWidth = ScaleByDpi(90, m->xDpi), labelWidth = textWidth(m_thumbLabel);
        // The file-type list gives up width where the row would not fit (a narrow window).
        const int others =
            typeLabelWidth + sortLabelWidth + sortWidth + 2 * R + labelWidth + thumbWidth + 9 * S;
        // The width is whatever the other controls leave, held between 60 and 170 before scaling:
        // with 120 left it is 120, with 300 left it is 170, and with 30 left it is 60.
        const int typeWidth =
            std::max(ScaleByDpi(60, m->xDpi), std::min(ScaleByDpi(170, m->xDpi), right - rx - others));
        place(m_inputTypeLabel, typeLabelWidth, R);
        place(m_inputType, typeWidth, drop);
        x += S;
        place(m_sortLabel, sortLabelWidth, R);
        place(m_sort, sortWidth, drop);
        place(m_ascending, R, R);
        place(m_descending, R, R);
        // Aligned to the right edge, but in a narrow window it does not move left over the
        // controls before it.
        m_thumbSize.MoveWindow(std::max(x, right - thumbWidth), ry, thumbWidth, drop, 1);
        m_thumbLabel.MoveWindow(std::max(x, right - thumbWidth) - S - labelWidth, ry, labelWidth, R, 1);
    }
    int buttonsRight = rx;
    {
        // The four buttons share the width of the longest label. Their right end goes into
        // m_minTrack, so the least window width still shows all of them.
        int widest = ScaleByDpi(100, m->xDpi);
        for (CButton* b : {&m_addFolder, &m_addFiles, &m_remove, &m_removeAll})
            widest = std::max(widest, textWidth(*b));
        int x = rx;
        const int by = M + R + S;
        for (CButton* b : {&m_addFolder, &m_addFiles, &m_remove, &m_removeAll}) {
            b->MoveWindow(x, by, widest, R, 1);
            x += widest + S;
        }
        buttonsRight = x - S;
    }
    {
        // The foot, bottom up: in a compact layout the Start row, and above it the options group (both
        // boxes in one row where they fit beside each other); the status row; the file list.
        int sy = cy - M - R;
        // The Start row keeps the width of the left column and is aligned to the right edge. The
        // options group goes above it, and sy then moves up, so that the status row and the file
        // list end above the group.
        if (compact) {
            placeStartRow(right - W, sy);
            const int width = std::max(1, right - rx), boxesInner = width - 2 * M;
            const int showWidth = checkWidth(m_showFolder), removeWidth = checkWidth(m_removeProcessed);
            const bool oneRow = showWidth + S + removeWidth <= boxesInner;
            const int rows = oneRow ? 1 : 2;
            const int height = C + S + rows * R + (rows - 1) * S + M, top = sy - S - height;
            m_optionsGroup.MoveWindow(rx, top, width, height, 1);
            m_showFolder.MoveWindow(rx + M, rowTop(top, 0), oneRow ? showWidth : boxesInner, R, 1);
            if (oneRow)
                m_removeProcessed.MoveWindow(rx + M + showWidth + S, rowTop(top, 0), removeWidth, R, 1);
            else
                m_removeProcessed.MoveWindow(rx + M, rowTop(top, 1), boxesInner, R, 1);
            sy = top - S - R;
        }
        const int hw = checkWidth(m_highQuality);
        m_highQuality.MoveWindow(right - hw, sy, hw, R, 1);
        m_status.MoveWindow(rx, sy, std::max(0, right - hw - S - rx), R, 1);
        const int top = M + 2 * (R + S);
        // Starts below the two toolbar rows and ends above the status row. The sizes are kept at 1
        // or more, because a very small window would make the differences negative.
        m_fileList.MoveWindow(rx, top, std::max(1, right - rx), std::max(1, sy - S - top), 1);
    }

    // The smallest size that shows everything.
    RECT frame{0, 0, 0, 0};
    ::AdjustWindowRectEx(&frame, GetStyle(), 0, GetExStyle());
    // The layout counts in client pixels, but the track size is that of the whole window. An empty
    // rectangle grows by just the frame: -8, -31, 8, 8 gives 16 wide and 39 high.
    const int frameW = frame.right - frame.left, frameH = frame.bottom - frame.top;
    int groupHeights = 0, shown = 0;
    // The heights are read from the windows just placed, so groups added through GetLayoutGroups
    // count too. Their position does not matter, which makes the result the same at any scroll
    // offset.
    for (CWnd* g : groups) {
        // The group's own state: the dialog lays itself out before it is first shown.
        if (!(g->GetStyle() & WS_VISIBLE))
            continue;
        CRect r;
        g->GetWindowRect(&r);
        groupHeights += r.Height();
        ++shown;
    }
    m_minTrack.cx = frameW + M + buttonsRight;
    // The margins, the groups with a gap between each two, and the Start row below them unless the layout
    // is compact.
    const int columnNeeds = 2 * M + groupHeights + std::max(0, shown - 1) * S + (compact ? 0 : R + S);
    // Example: seven groups with a total height of 500, M 8, S 4 and R 24 need 16 + 500 + 6 * 4 +
    // 28 = 568. The frame is added only to the track size; the returned value is compared with the
    // client height.
    m_minTrack.cy = frameH + columnNeeds;
    return columnNeeds;
}

LRESULT CBatchProcessDlg::OnMsgColumnScroll(WPARAM, LPARAM) {
    // The position is read from the bar, not from the message. Reports sent while LayoutControls
    // sets the range are ignored, since they would start another layout inside the running one; an
    // unchanged position needs no layout.
    if (!m_bColumnLayout && m_columnBar.m_hWnd && m_columnBar.GetPos() != m_nColumnScroll) {
        m_nColumnScroll = m_columnBar.GetPos();
        UpdateLayout();
        // Every control of the column moved without changing size: each paints again at its
        // new place.
        for (HWND h = ::GetWindow(m_hWnd, GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT))
            ::InvalidateRect(h, nullptr, 1);
        UpdateWindow();
    }
    return 0;
}

LRESULT CBatchProcessDlg::OnMsgColumnWheel(WPARAM wParam, LPARAM lParam) {
    // Wheel messages carry screen coordinates, so the point is converted before it is compared
    // with the column. Over the right area, or while the bar is hidden, the message goes on to the
    // default handling.
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(&p);
    if (!m_columnBar.m_hWnd || !m_columnBar.IsWindowVisible() ||
        p.x >= m_nLeftWidth + 2 * m_dpiContext.metrics->Size(DPI_SIZE_MARGIN))
        return Default();
    const int step = 3 * m_dpiContext.metrics->Size(DPI_SIZE_COMBO_HEIGHT);
    // The high word is a signed distance and needs the cast: one notch towards the user is -120,
    // which gives -1 here and moves the column down by three rows.
    const int notches = static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA;
    // m_nColumnScroll is left alone here. The bar reports its new position to OnMsgColumnScroll,
    // which stores it and lays the column out.
    m_columnBar.SetPos(m_nColumnScroll - notches * step);
    return 0;
}

} // namespace PECTRL
