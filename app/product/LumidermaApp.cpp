#include "app/product/LumidermaApp.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <tinyxml.h>

#include "app/product/LumidermaAppHost.h"
#include "app/psinstall/PluginInstallDlg.h"
#include "batch/product/BatchDlg.h"
#include "batch/records/BatchRecords.h"
#include "controls/text/UiText.h"
#include "controls/window/MessageBox.h"
#include "display/tools/BrushTool.h"
#include "display/tools/ColorPickerTool.h"
#include "display/tools/NavigatorTools.h"
#include "editor/frame/MainWnd.h"
#include "editor/history/History.h"
#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"
#include "foundation/text/XFormat.h"
#include "foundation/text/XStringConversion.h"
#include "inference/model/Sibyl.h"
#include "inference/service/AppServiceClient.h"
#include "retouch/preset/Preset.h"

using namespace PECTRL;

namespace {

TiXmlElement* boolElement(bool value, const char* name) {
    return newXmlTextElementFromChars(value ? "1" : "0", name);
}

TiXmlElement* intElement(int64_t value, const char* name) {
    return newXmlTextElementFromStdString(std::to_string(value), name);
}

bool isFolder(const std::u16string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(utf16ToUTF8(path), ec);
}

std::u16string elementText(const TiXmlElement* e) {
    return utf8ToUTF16(getXmlElementPath(e));
}

bool equalsNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

const char* const kSubPanelKeys[] = {"navigator", "skin_mask", "skin_details", "skin_imperfect", "skin_tone"};
const char* const kDockKeys[] = {"top_panel_dock", "bottom_panel_dock", "left_panel_dock",
                                 "right_panel_dock"};

void readBrushGroup(const TiXmlElement* group, BRUSH_SETTINGS& s) {
    if (!group)
        return;
    s.size = int32_t(getXmlElementInteger(group->FirstChildElement("size"), s.size, 1, 100));
    s.feather = int32_t(getXmlElementInteger(group->FirstChildElement("feather"), s.feather, 0, 100));
    s.flow = int32_t(getXmlElementInteger(group->FirstChildElement("flow"), s.flow, 1, 100));
    s.opacity = int32_t(getXmlElementInteger(group->FirstChildElement("opacity"), s.opacity, 0, 100));
    s.autoMask = getXmlElementBool(group->FirstChildElement("auto_mask"), s.autoMask != 0) ? 1 : 0;
}

TiXmlElement* brushGroup(const BRUSH_SETTINGS& s, const char* name) {
    auto* group = new TiXmlElement(name);
    group->LinkEndChild(intElement(s.size, "size"));
    group->LinkEndChild(intElement(s.feather, "feather"));
    group->LinkEndChild(intElement(s.flow, "flow"));
    group->LinkEndChild(intElement(s.opacity, "opacity"));
    group->LinkEndChild(boolElement(s.autoMask != 0, "auto_mask"));
    return group;
}

} // namespace

CLumidermaApp::CLumidermaApp()
    : CZazirEditorApp(u"BRIGHTQUILL", u"Lumiderma", u"", u"5.8", 0x5080000, u"lumiderma", 2015),
      CAdjustmentPresetsManager(std::make_unique<CPresets>()),
      m_host(std::make_unique<CLumidermaAppHost>(*this)), m_document(m_host.get(), &m_workThread) {
    m_nAppExitCode = -128;
    defaultPresetId.setFromString(kInitialDefaultPreset);
    m_ui.subPanelExpanded.fill(true);
    // The product's batch dialog offers only the edit mode, without the basic-edit and metadata
    // sections.
    setBatchFeatureMask(BATCH_NO_MODE_CHOICE | BATCH_NO_BASIC_EDIT | BATCH_NO_METADATA);
    // The plug-in install dialog lives as long as the application: its folder and shortcut choice
    // come back at every opening.
    std::error_code ec;
    const std::string program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    m_pluginInstallDialog = std::make_unique<CPluginInstallDlg>(utf16ToUTF8(ProductWord()), program);
    RegisterCommands();
}

CLumidermaApp::~CLumidermaApp() {
    m_batchDialog.reset();
    m_pluginInstallDialog.reset();
    m_pMainFrame.reset();
    if (CLumidermaDocument::Current() == &m_document)
        CLumidermaDocument::SetCurrent(nullptr);
    DeleteImageTools();
}

CLumidermaApp* CLumidermaApp::Get() {
    return dynamic_cast<CLumidermaApp*>(GetZazirApp());
}

AppConfigs* CLumidermaApp::CreateAppConfigs() {
    return new AppConfigs();
}

bool CLumidermaApp::IsStandalone() const {
    return !isSession();
}

bool CLumidermaApp::IsHelperPluginAvailable() const {
    return isHelperPresent();
}

bool CLumidermaApp::IsOutputMaskSupported() const {
    return true;
}

void CLumidermaApp::InitFolders() {
    CZazirEditorApp::InitFolders();
    const APP_FOLDERS& f = Folders();
    extension = kPresetExtension;
    folder = utf8ToUTF16(f.userDataFolder + "/presets");
    std::error_code missing;
    m_freshPresetsFolder = !std::filesystem::exists(utf16ToUTF8(folder), missing);
    m_refineCacheFolder = utf8ToUTF16(f.dataFolder + "/frdpool");
    m_batchSettingsPath = utf8ToUTF16(f.dataFolder + "/batch.xml");
    std::error_code ec;
    for (const std::string& path :
         {utf16ToUTF8(folder), f.batchPresetFolder, utf16ToUTF8(m_refineCacheFolder)}) {
        std::filesystem::create_directories(path, ec);
        ::chmod(path.c_str(), 0700);
    }
}

CImageProcessThread* CLumidermaApp::GetWorkThread() {
    return &m_workThread;
}

bool CLumidermaApp::InitSystem() {
    return CZazirEditorApp::InitSystem();
}

void CLumidermaApp::CreateImageTools() {
    for (auto& navigator : m_navigators)
        navigator = std::make_unique<IMGWND_TOOL::CNavigator>();
    for (int i = 0; i < 2; ++i) {
        m_pickers[i] = std::make_unique<IMGWND_TOOL::CColorPicker>(1);
        m_pickers[i]->m_nSampleRadius = 2;
    }
    // The after window's picker samples the unretouched source, not what the window shows.
    m_pickers[1]->m_nSampleSource = 1;
    m_brush = std::make_unique<CRefineBrushTool>(2);
}

void CLumidermaApp::DeleteImageTools() {
    for (auto& navigator : m_navigators)
        navigator.reset();
    for (auto& picker : m_pickers)
        picker.reset();
    m_brush.reset();
}

bool CLumidermaApp::StartUp() {
    // The inference service starts while the program initialises.
    AppService::Client::shared().connect();
    m_serviceStarted = true;
    CreateImageTools();
    // The history's operation names in the user's language (the dictionary is loaded by now).
    TranslateOperationNames();
    // A fresh install offers the presets shipped beside the program.
    if (m_freshPresetsFolder)
        copyBundledPresets(utf8ToUTF16(Folders().programFolder + "/presets"), folder, extension);
    LoadPresets();
    LoadSettings();
    WriteAppInfo();
    // The document's road: the one document, its refine-mask cache, the presets a new photo takes, the
    // refine brush, and the busy wait of the framework for the work thread's jobs (the framework started
    // the thread).
    CLumidermaDocument::SetCurrent(&m_document);
    m_document.SetRefinePoolFolder(utf16ToUTF8(m_refineCacheFolder));
    m_document.SetPresets(this);
    m_document.Refining().SetBrushTool(m_brush.get());
    ToDocumentSettings();
    m_workThread.SetJobWaiter([this](const std::shared_ptr<__XProgressObj>& progress, int graceMs) {
        WaitForJob(progress, static_cast<uint32_t>(graceMs));
    });
    m_workThread.SetProgressWaiter(
        [this](const std::shared_ptr<__XProgressObj>& progress) { WaitForJob(progress, kOpenGraceMs); });
    if (!StartSession())
        return false;
    // The photo of the command line is read and analysed while the window is made; the window opens it
    // once it exists, as ever, and finds the work done or under way.
    if (!isSession() && !CommandPaths().empty())
        m_document.OpenAhead(CommandPaths().front());
    ReportDamagedModels();
    ToWindowSettings();
    if (!CreateMainWindow())
        return false;
    UpdateTitle(std::u16string(), false);
    ShowMainWindow();
    if (isSession())
        return TakeSessionDocument();
    // The main window opens the first photo of the command line once the message loop runs.
    return true;
}

void CLumidermaApp::ReportDamagedModels() {
    // Without its models the analysis finds nobody in any photo; that is said once, at the start.
    const std::string problem = Sibyls::checkModelFiles(Sibyls::ModelCache::shared().folder());
    if (problem.empty())
        return;
    logMessage(XLogLevel::error, "", "%s", problem.c_str());
    const std::u16string text = formatWString(XLocale::currentLocale(),
                                              GetLangString(u"IDS_MSG_MODELS_DAMAGED"), utf8ToUTF16(problem));
    ShowMessageBox(text.c_str(), MB_OK | MB_ICONWARNING, nullptr);
}

bool CLumidermaApp::StartSession() {
    const uint16_t code = init(NS_PSFILTER::kVersionToken, Folders().dataFolder, &m_document.Params());
    m_document.sessionMode = mode();
    if (code != 0) {
        m_nAppExitCode = code;
        return false;
    }
    switch (mode()) {
    case NS_PSFILTER::kModeSilent:
        // A silent render needs no window: the stop renders the host's layer and hands it back.
        m_nAppExitCode = 0;
        if (taskType() != 1)
            LoadCachedRefineMasks(utf16ToUTF8(m_refineCacheFolder));
        return false;
    case NS_PSFILTER::kModeAbout:
        // The About box of the host's menu: nothing is handed back.
        m_nAppExitCode = 0;
        ShowAboutDialog(nullptr);
        return false;
    default:
        return true;
    }
}

bool CLumidermaApp::TakeSessionDocument() {
    CImageDataInfo& input = inputImage();
    if (!input.isUsable()) {
        m_nAppExitCode = 106;
        return false;
    }
    m_document.WorkingImage().copyFrom(input);
    if (!m_document.TakeWorkingImage()) {
        m_nAppExitCode = 106;
        return false;
    }
    // The session's render and output mask use the analysis the road made of the layer.
    SESSION_DOCUMENT_ANALYSIS& analysis = Analysis();
    const PHOTO_ANALYSIS& made = m_document.Analysis();
    analysis.persons = made.prediction;
    analysis.bodyMask = made.bodyMask;
    analysis.featureMasks = made.featureMasks;
    analysis.darkCircles = made.darkCircles;
    analysis.refineMasks = m_document.Refine();
    analysis.analysed = true;
    ApplyAutoValues();
    UpdateTitle(SessionDocumentName(), false);
    return true;
}

bool CLumidermaApp::CreateMainWindow() {
    auto window = std::make_unique<CMainWnd>(m_host.get());
    const SETTINGS_RECT& saved = SettingsState().savedRect;
    const RECT rect{int32_t(saved.left), int32_t(saved.top), int32_t(saved.right), int32_t(saved.bottom)};
    // A top-level window of its own also in a session: the window layer keeps no owner in another
    // process (the session disables and raises the host's window itself).
    if (!window->CreateFrame(rect, kMainWindowClass, nullptr))
        return false;
    m_pMainFrame = std::move(window);
    m_pMainWnd = m_pMainFrame.get();
    // The presets flows (create, rename, import, export) ask through the library's dialogs.
    m_presetsUI.m_pParent = m_pMainFrame.get();
    SetUI(&m_presetsUI);
    return true;
}

int CLumidermaApp::ShutDown() {
    // The photo under way (of the command line, or an open whose window went) is cancelled and waited
    // for before anything it uses goes: the document, the inference service's client, the libraries.
    m_workThread.EndJobs();
    // The batch dialog belongs to the main window: it goes before it.
    m_batchDialog.reset();
    if (m_pMainFrame) {
        m_pMainWnd = nullptr;
        if (m_pMainFrame->GetSafeHwnd())
            m_pMainFrame->DestroyWindow();
        m_pMainFrame.reset();
        m_presetsUI.m_pParent = nullptr;
    }
    m_document.Close();
    if (isSession()) {
        // A session hands its result back: the render of an applied session, or why it ended.
        const uint16_t result = finish(m_nAppExitCode == 0);
        if (m_nAppExitCode == 0)
            m_nAppExitCode = result;
        writeResult(static_cast<uint16_t>(m_nAppExitCode));
    } else if (m_nAppExitCode == -128) {
        // Outside a session the editor has nothing to hand back: a normal end; a plug-in's start that
        // ended before its session began ends cancelled (-128).
        if (endBeforeSession() == 0)
            m_nAppExitCode = 0;
    }
    if (m_serviceStarted) {
        // The connection thread is detached: it must be done before the libraries go down.
        AppService::Client& client = AppService::Client::shared();
        client.connection();
        client.close();
    }
    DeleteImageTools();
    return m_nAppExitCode;
}

bool CLumidermaApp::IsSessionCommandLine(const std::u16string& line) const {
    return NS_PSFILTER::isSessionCommandLine(utf16ToUTF8(line));
}

bool CLumidermaApp::OnCommandLine(const std::u16string& text) {
    if (!m_pMainWnd || !m_pMainWnd->GetSafeHwnd() || !IsStandalone() || IsSessionCommandLine(text))
        return false;
    if (!m_pMainWnd->IsIconic())
        m_pMainWnd->ShowWindow(SW_MINIMIZE);
    m_pMainWnd->ShowWindow(SW_RESTORE);
    std::vector<std::u16string> tokens, paths;
    splitCommandLine(tokens, paths, text);
    // The later start waits for this answer: the photo is opened once the editor is free (OnIdle), after
    // the job under way and after the photos handed over before it.
    if (!paths.empty()) {
        m_handedOverPaths.push_back(paths.front());
        PostThreadMessage(WMT_OPEN_HANDED_OVER, 0, 0);
    }
    return true;
}

BOOL CLumidermaApp::OnIdle(LONG count) {
    // The message loop idles only when no command, load or modal dialog runs (each runs a loop of its own).
    // A close that waited for a save comes before a handed-over photo.
    if (!m_handedOverPaths.empty() && !IsCloseHeld() && m_pMainWnd && m_pMainWnd->IsWindowEnabled()) {
        const std::u16string path = std::move(m_handedOverPaths.front());
        m_handedOverPaths.pop_front();
        Open(&path, false);
        // The next one once the loop idles again: what the open left to do comes first.
        if (!m_handedOverPaths.empty())
            PostThreadMessage(WMT_OPEN_HANDED_OVER, 0, 0);
    }
    return CZazirEditorApp::OnIdle(count);
}

bool CLumidermaApp::ReadSettings(const TiXmlElement* root) {
    const std::string pictures = Folders().picturesFolder;
    m_ui.lastOpenPath = utf8ToUTF16(pictures.empty() ? Folders().desktopFolder : pictures);
    m_saveOptions.suffix = GetLangString(u"IDS_SAVE_DEFAULT_SUFFIX");
    m_ui.displayMode = LM_DISPLAY_SIMPLE;
    m_ui.docks.fill(true);
    m_ui.bottomPanelHeight = 120;
    m_ui.rightPanelWidth = 295;
    if (!root)
        return false;
    const auto child = [root](const char* name) { return root->FirstChildElement(name); };
    if (const std::u16string last = elementText(child("last_open_path")); isFolder(last))
        m_ui.lastOpenPath = last;
    readSaveOptionKeys(m_saveOptions, m_saveColorSpaceName, root);
    m_ui.saveDontAskOverwrite =
        getXmlElementBool(child("save_dont_ask_overwrite"), m_ui.saveDontAskOverwrite);
    if (const TiXmlElement* e = child("display_mode")) {
        const char* text = e->GetText() ? e->GetText() : "";
        m_ui.displayMode = std::string(text) == "lbra"   ? LM_DISPLAY_LBRA
                           : std::string(text) == "ubda" ? LM_DISPLAY_UBDA
                                                         : LM_DISPLAY_SIMPLE;
    }
    for (size_t i = 0; i < 4; ++i)
        m_ui.docks[i] = getXmlElementBool(child(kDockKeys[i]), m_ui.docks[i]);
    m_ui.bottomPanelHeight =
        int(getXmlElementInteger(child("bottom_panel_height"), m_ui.bottomPanelHeight, 120, 200));
    m_ui.rightPanelWidth =
        int(getXmlElementInteger(child("right_panel_width"), m_ui.rightPanelWidth, 295, 380));
    if (const TiXmlElement* panels = child("subpanel_expanded"))
        for (size_t i = 0; i < 5; ++i)
            m_ui.subPanelExpanded[i + 1] =
                getXmlElementBool(panels->FirstChildElement(kSubPanelKeys[i]), m_ui.subPanelExpanded[i + 1]);
    m_ui.browserFolders.clear();
    if (const TiXmlElement* folders = child("browser_folders"))
        for (const TiXmlElement* e = folders->FirstChildElement("folder"); e;
             e = e->NextSiblingElement("folder"))
            if (!elementText(e).empty())
                m_ui.browserFolders.push_back(elementText(e));
    if (m_ui.browserFolders.empty())
        m_ui.browserFolders.push_back(m_ui.lastOpenPath);
    m_ui.naviPreviewMask = getXmlElementBool(child("navi_preview_mask"), m_ui.naviPreviewMask);
    m_ui.showMask = getXmlElementBool(child("show_mask"), m_ui.showMask);
    if (const TiXmlElement* e = child("mask_color"); e && e->GetText()) {
        const char* names[] = {"black", "white", "green", "blue"};
        for (int i = 0; i < 4; ++i)
            if (equalsNoCase(e->GetText(), names[i]))
                m_ui.maskColor = i;
    }
    if (const TiXmlElement* brushes = child("refine_brush"); brushes && m_brush) {
        m_brush->UseBrush();
        BRUSH_SETTINGS brush = m_brush->GetSettings();
        readBrushGroup(brushes->FirstChildElement("brush"), brush);
        m_brush->SetSettings(brush);
        m_brush->UseEraser();
        BRUSH_SETTINGS eraser = m_brush->GetSettings();
        readBrushGroup(brushes->FirstChildElement("eraser"), eraser);
        m_brush->SetSettings(eraser);
        m_brush->UseBrush();
    }
    CAdjustmentPresetsManager::ReadSettings(root);
    return true;
}

void CLumidermaApp::ToWindowSettings() {
    for (size_t i = 0; i < 4; ++i)
        m_windowSettings.dockOpen[i] = m_ui.docks[i] ? 1 : 0;
    m_windowSettings.bottomPanelHeight = m_ui.bottomPanelHeight;
    m_windowSettings.rightPanelWidth = m_ui.rightPanelWidth;
    for (size_t i = 0; i < 6; ++i)
        m_windowSettings.expanded[i] = m_ui.subPanelExpanded[i] ? 1 : 0;
    m_windowSettings.browserFolders = m_ui.browserFolders;
    m_windowSettings.defaultFolder = m_ui.lastOpenPath;
}

void CLumidermaApp::FromWindowSettings() {
    for (size_t i = 0; i < 4; ++i)
        m_ui.docks[i] = m_windowSettings.dockOpen[i] != 0;
    m_ui.bottomPanelHeight = std::clamp(m_windowSettings.bottomPanelHeight, 120, 200);
    m_ui.rightPanelWidth = std::clamp(m_windowSettings.rightPanelWidth, 295, 380);
    for (size_t i = 1; i < 6; ++i)
        m_ui.subPanelExpanded[i] = m_windowSettings.expanded[i] != 0;
    if (!m_windowSettings.browserFolders.empty())
        m_ui.browserFolders = m_windowSettings.browserFolders;
}

void CLumidermaApp::ToDocumentSettings() {
    m_document.lastOpenFolder = m_ui.lastOpenPath;
    m_document.saveOptions = m_saveOptions;
    m_document.dontAskOverwrite = m_ui.saveDontAskOverwrite;
    m_document.showMask = m_ui.showMask;
    m_document.maskColor = static_cast<SKINMASKCOLOR>(std::clamp(m_ui.maskColor, 0, 3));
}

void CLumidermaApp::FromDocumentSettings() {
    if (isFolder(m_document.lastOpenFolder))
        m_ui.lastOpenPath = m_document.lastOpenFolder;
    m_saveOptions = m_document.saveOptions;
    m_ui.saveDontAskOverwrite = m_document.dontAskOverwrite;
    m_ui.showMask = m_document.showMask;
    m_ui.maskColor = static_cast<int>(m_document.maskColor.load());
}

bool CLumidermaApp::WriteSettings(TiXmlElement* root) {
    if (!root)
        return false;
    // The windows and the document keep their own copies while the program runs.
    if (m_pMainFrame)
        FromWindowSettings();
    if (CLumidermaDocument::Current() == &m_document)
        FromDocumentSettings();
    root->LinkEndChild(newXmlPathElement(utf16ToUTF8(m_ui.lastOpenPath), "last_open_path"));
    writeSaveOptionKeys(m_saveOptions, m_saveColorSpaceName, root);
    root->LinkEndChild(boolElement(m_ui.saveDontAskOverwrite, "save_dont_ask_overwrite"));
    root->LinkEndChild(newXmlTextElementFromChars(m_ui.displayMode == LM_DISPLAY_UBDA   ? "ubda"
                                                  : m_ui.displayMode == LM_DISPLAY_LBRA ? "lbra"
                                                                                        : "simple",
                                                  "display_mode"));
    for (size_t i = 0; i < 4; ++i)
        root->LinkEndChild(boolElement(m_ui.docks[i], kDockKeys[i]));
    root->LinkEndChild(intElement(m_ui.bottomPanelHeight, "bottom_panel_height"));
    root->LinkEndChild(intElement(m_ui.rightPanelWidth, "right_panel_width"));
    auto* panels = new TiXmlElement("subpanel_expanded");
    for (size_t i = 0; i < 5; ++i)
        panels->LinkEndChild(boolElement(m_ui.subPanelExpanded[i + 1], kSubPanelKeys[i]));
    root->LinkEndChild(panels);
    if (!m_ui.browserFolders.empty()) {
        auto* folders = new TiXmlElement("browser_folders");
        for (const std::u16string& f : m_ui.browserFolders)
            folders->LinkEndChild(newXmlPathElement(utf16ToUTF8(f), "folder"));
        root->LinkEndChild(folders);
    }
    root->LinkEndChild(boolElement(m_ui.naviPreviewMask, "navi_preview_mask"));
    root->LinkEndChild(boolElement(m_ui.showMask, "show_mask"));
    const char* colors[] = {"black", "white", "green", "blue"};
    root->LinkEndChild(newXmlTextElementFromChars(colors[std::clamp(m_ui.maskColor, 0, 3)], "mask_color"));
    if (m_brush) {
        auto* brushes = new TiXmlElement("refine_brush");
        m_brush->UseBrush();
        brushes->LinkEndChild(brushGroup(m_brush->GetSettings(), "brush"));
        m_brush->UseEraser();
        brushes->LinkEndChild(brushGroup(m_brush->GetSettings(), "eraser"));
        m_brush->UseBrush();
        root->LinkEndChild(brushes);
    }
    CAdjustmentPresetsManager::WriteSettings(root);
    return true;
}
