#include "app/product/LumidermaApp.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <tinyxml.h>

#include "app/product/LumidermaPhotoFrame.h"
#include "controls/text/UiText.h"
#include "display/tools/BrushTool.h"
#include "display/tools/ColorPickerTool.h"
#include "display/tools/NavigatorTools.h"
#include "foundation/data/XXml.h"
#include "foundation/log/XLog.h"
#include "foundation/text/XStringConversion.h"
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
    return e && e->GetText() ? utf8ToUTF16(e->GetText()) : std::u16string();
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

BEGIN_MESSAGE_MAP(CLumidermaApp, CZazirEditorApp)
afx::onThreadMessage(CLumidermaApp::WMT_OPEN_HANDED_OVER, &CLumidermaApp::OnOpenHandedOver),
    END_MESSAGE_MAP()

        CLumidermaApp::CLumidermaApp()
    : CZazirEditorApp(u"BRIGHTQUILL", u"Lumiderma", u"", u"5.8", 0x5080000, u"lumiderma", 2015),
      CAdjustmentPresetsManager(std::make_unique<CPresets>()) {
    m_nAppExitCode = -128;
    defaultPresetId.setFromString(kInitialDefaultPreset);
    m_ui.subPanelExpanded.fill(true);
    RegisterCommands();
}

CLumidermaApp::~CLumidermaApp() {
    DeleteImageTools();
}

CLumidermaApp* CLumidermaApp::Get() {
    return dynamic_cast<CLumidermaApp*>(GetZazirApp());
}

AppConfigs* CLumidermaApp::CreateAppConfigs() {
    return new AppConfigs();
}

bool CLumidermaApp::IsStandalone() const {
    return true;
}

bool CLumidermaApp::IsHelperPluginAvailable() const {
    return false;
}

bool CLumidermaApp::IsOutputMaskSupported() const {
    return true;
}

void CLumidermaApp::InitFolders() {
    CZazirEditorApp::InitFolders();
    const APP_FOLDERS& f = Folders();
    extension = kPresetExtension;
    folder = utf8ToUTF16(f.userDataFolder + "/presets");
    m_refineCacheFolder = utf8ToUTF16(f.dataFolder + "/frdpool");
    m_batchSettingsPath = utf8ToUTF16(f.dataFolder + "/batch.xml");
    std::error_code ec;
    for (const std::string& path :
         {utf16ToUTF8(folder), f.batchPresetFolder, utf16ToUTF8(m_refineCacheFolder)}) {
        std::filesystem::create_directories(path, ec);
        ::chmod(path.c_str(), 0700);
    }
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
    m_brush = std::make_unique<IMGWND_TOOL::CPairBrushTool>(2);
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
    LoadPresets();
    LoadSettings();
    WriteAppInfo();
    if (!CreateMainWindow())
        return false;
    UpdateTitle(std::u16string(), false);
    ShowMainWindow();
    // The first photo of the command line opens once the message loop runs.
    if (!CommandPaths().empty()) {
        m_handedOverPath = CommandPaths().front();
        PostThreadMessage(WMT_OPEN_HANDED_OVER, 0, 0);
    }
    return true;
}

bool CLumidermaApp::CreateMainWindow() {
    auto window = std::make_unique<CLumidermaPhotoFrame>();
    const SETTINGS_RECT& saved = SettingsState().savedRect;
    const RECT rect{int32_t(saved.left), int32_t(saved.top), int32_t(saved.right), int32_t(saved.bottom)};
    if (!window->CreateFrame(kMainWindowClass, ProductName().c_str(), rect))
        return false;
    m_pPhotoFrame = std::move(window);
    m_pMainWnd = m_pPhotoFrame.get();
    return true;
}

int CLumidermaApp::ShutDown() {
    if (m_pPhotoFrame) {
        m_pMainWnd = nullptr;
        if (m_pPhotoFrame->GetSafeHwnd())
            m_pPhotoFrame->DestroyWindow();
        m_pPhotoFrame.reset();
    }
    if (m_serviceStarted) {
        // The connection thread is detached: it must be done before the libraries go down.
        AppService::Client& client = AppService::Client::shared();
        client.connection();
        client.close();
    }
    DeleteImageTools();
    // Outside a session the editor has nothing to hand back: a normal end.
    if (IsStandalone())
        m_nAppExitCode = 0;
    return m_nAppExitCode;
}

bool CLumidermaApp::OnCommandLine(const std::u16string& text) {
    if (!m_pMainWnd || !m_pMainWnd->GetSafeHwnd() || !IsStandalone() ||
        text.find(u'|') != std::u16string::npos)
        return false;
    if (!m_pMainWnd->IsIconic())
        m_pMainWnd->ShowWindow(SW_MINIMIZE);
    m_pMainWnd->ShowWindow(SW_RESTORE);
    if (m_pMainWnd->IsWindowEnabled()) {
        std::vector<std::u16string> tokens, paths;
        splitCommandLine(tokens, paths, text);
        // The later start waits for this answer: the photo is opened once it has it.
        if (!paths.empty()) {
            m_handedOverPath = paths.front();
            PostThreadMessage(WMT_OPEN_HANDED_OVER, 0, 0);
        }
    }
    return true;
}

void CLumidermaApp::OnOpenHandedOver(WPARAM, LPARAM) {
    const std::u16string path = std::move(m_handedOverPath);
    m_handedOverPath.clear();
    if (!path.empty() && m_pMainWnd && m_pMainWnd->IsWindowEnabled())
        Open(&path, false);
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

bool CLumidermaApp::WriteSettings(TiXmlElement* root) {
    if (!root)
        return false;
    root->LinkEndChild(newXmlTextElementFromStdString(utf16ToUTF8(m_ui.lastOpenPath), "last_open_path"));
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
            folders->LinkEndChild(newXmlTextElementFromStdString(utf16ToUTF8(f), "folder"));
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
