/*
 * Answers the main window's questions from plain public fields and writes down what the window
 * asks for, so a caller steers it by setting a field and checks it by reading a vector or counter.
 * Undo state and history position come from the embedded session, so they follow real edits, while
 * flags such as image and refine change when the caller assigns them. Assigning a field does not
 * notify the window, so the caller has to refresh or switch the window itself afterwards.
 */
#pragma once
// An application side for the main window without the application: a real editor session, sample
// presets, the window settings, and a record of the commands, opens and closes the window asks for. The
// gallery's main-window page and the main window's tests use it.

#include <string>
#include <vector>

#include "controls/gallery/PresetDialogPages.h"
#include "display/tools/ColorPickerTool.h"
#include "editor/frame/MainWndHost.h"
#include "editor/history/EditorSession.h"
#include "editor/panels/RefineSkinMaskPanel.h"
#include "editor/panels/SkinMaskPicking.h"
#include "editor/windows/NaviPanel.h"

namespace editorgallery {

class SampleMainWndHost : public IMainWndHost {
public:
    SampleMainWndHost() { ctrlgallery::ensureIconCache(); }

    // ---- IAppCommandHost ----
    void OnAppCommand(UINT command) override { commands.push_back(command); }
    bool GetFilterOption(int option) const override { return option == FILTER_OPTION_SMART_FILTER; }
    bool HasImage() const override { return image; }
    bool IsModified() const override { return session.IsModified(); }
    bool IsRefineMode() const override { return refine; }
    bool IsBrushHistoryAvailable() const override { return brushHistory; }
    int64_t HistoryIndex() const override { return session.History().GetSelection(); }
    uint64_t HistoryCount() const override { return session.History().GetCount(); }
    bool IsStandalone() const override { return standalone; }
    bool IsHelperPluginAvailable() const override { return helperPlugin; }

    // ---- IMainWndHost ----
    CEditorSession& Session() override { return session; }
    ISkinMaskHost* AdjustmentHost() override { return &adjustments; }
    IRefineHost* RefineHost() override { return &refineSide; }
    INaviPanelHost* NaviHost() override { return &navigator; }
    // The lowest bit of the window number picks the picker, which keeps the index inside the array
    // of two: 0 and 2 give the first, 1 and 3 the second.
    PECTRL::IMGWND_TOOL::CColorPicker* ColorPicker(int window) override { return &pickers[window & 1]; }
    CAdjustmentPresetsManager* PresetsManager() override { return &presets; }
    MAIN_WND_SETTINGS& WindowSettings() override { return settings; }
    std::vector<std::u16string>* RecentFiles() override { return &recent; }
    std::u16string FirstCommandLineFile() const override { return commandLineFile; }
    bool IsMaskShown() const override { return maskShown; }
    // A null path is recorded as "<dialog>". Both vectors grow by one entry on each call, so entry
    // i of one belongs to entry i of the other.
    void OpenImage(const char16_t* path, int fromBrowser) override {
        opened.push_back(path ? std::u16string(path) : std::u16string(u"<dialog>"));
        openedFromBrowser.push_back(fromBrowser);
    }
    void CloseImage() override { ++closes; }
    void ReleaseHostWindow(CWnd*) override { ++releases; }
    PECTRL::ImageWndRenderCallback ResultRenderCallback() override { return render; }

    // Built without a session host, so its refresh and render requests end in the do-nothing
    // defaults, and a caller that changes the session must update the window's panels itself.
    mutable CEditorSession session;
    ISkinMaskHost adjustments;
    IRefineHost refineSide;
    INaviPanelHost navigator;
    PECTRL::IMGWND_TOOL::CColorPicker pickers[2] = {PECTRL::IMGWND_TOOL::CColorPicker(1),
                                                    PECTRL::IMGWND_TOOL::CColorPicker(1)};
    ctrlgallery::SamplePresetsManager presets{{u"Natural", u"Warm glow", u"Portrait soft"}, true};
    MAIN_WND_SETTINGS settings;
    bool standalone = true, helperPlugin = false, image = false, refine = false, brushHistory = false;
    bool maskShown = false;
    // Null until the caller sets it; ResultRenderCallback hands out the value held at the time of
    // the call, so set it before the window asks.
    PECTRL::ImageWndRenderCallback render = nullptr;
    std::vector<std::u16string> recent;
    std::u16string commandLineFile;
    std::vector<UINT> commands;
    std::vector<std::u16string> opened;
    std::vector<int> openedFromBrowser;
    int closes = 0, releases = 0;
};

} // namespace editorgallery
