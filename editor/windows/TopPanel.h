#pragma once
// The editor's toolbar along the top edge: the image buttons of the file, history and help commands, the
// batch button, the new-version notice, and inside a host application's session its OK and Cancel
// buttons and the helper plug-in's three output options. Every button forwards a command to the
// application; the panel keeps no document state and follows the application's on Refresh. UI thread.

#include "controls/buttons/ImageButton.h"
#include "controls/buttons/PushButton.h"
#include "controls/images/DpiImageDrawer.h"
#include "controls/labels/Label.h"
#include "controls/panels/DockablePanel.h"
#include "editor/windows/AppCommands.h"

/// The icon images of the product's icon ("icon_" + this name): the toolbar's left end and the main
/// window's icon.
inline constexpr const char16_t* kProductIconName = u"toppanel_icon";

class CTopPanel : public PECTRL::CDockablePanel {
public:
    /// Control ids of the buttons.
    enum : UINT {
        ID_OPEN = 1000,
        ID_SAVE = 1001,
        ID_SAVE_AS = 1002,
        ID_UNDO = 1003,
        ID_REDO = 1004,
        ID_HELP = 1005,
        ID_ABOUT = 1006,
        ID_PLUGIN = 1007,
        ID_NEW_VERSION = 1008,
        ID_BATCH = 1009,
        ID_DUPLICATE_LAYER = 1011,
        ID_SMART_FILTER = 1012,
        ID_OUTPUT_MASK = 1013,
    };
    /// The timer that asks for a newer version until one is known.
    static constexpr UINT_PTR kVersionTimer = 100;

    /// Commands and state come from `app` (not owned; outlives the panel).
    explicit CTopPanel(IAppCommandHost* app);
    ~CTopPanel() override;

    /// The toolbar as the main window's top dock panel.
    BOOL Create(CWnd* parent) { return CDockablePanel::Create(parent, PECTRL::DOCK_TOP, 0); }
    using CDockablePanel::Create;

    /// Enables, shows and hides the buttons from the application's state; then, with `relayout`, lays the
    /// children out again at the stored size.
    void Refresh(BOOL relayout) { RelayoutStoredSize(relayout); }
    using CDockablePanel::Refresh;
    void RelayoutStoredSize(BOOL relayout) override;
    /// 56 pixels at 96 DPI.
    int GetDefaultThickness(PECTRL::DPI_METRICS* m) override;
    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, PECTRL::DPI_METRICS* m) override;

    /// The image button of an id (ID_OPEN .. ID_PLUGIN, ID_DUPLICATE_LAYER .. ID_OUTPUT_MASK), else null.
    PECTRL::CImagePushButton* ImageButton(UINT id);
    PECTRL::CPushButton& BatchButton() { return m_batch; }
    PECTRL::CPushButton& OkButton() { return m_ok; }
    PECTRL::CPushButton& CancelButton() { return m_cancel; }
    PECTRL::CTextPushButton& NewVersionNotice() { return m_newVersion; }
    PECTRL::CLabel& OutputLabel() { return m_outputLabel; }
    /// The icon's rectangle (nothing is drawn there without the icon image).
    const RECT& IconRect() const { return m_iconRect; }
    /// The product's icon drawn in the icon rectangle (null when the program has none).
    PECTRL::CDpiAwareImage* IconImage() const { return m_pIcon; }

    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, PECTRL::DPI_METRICS* m,
                const PECTRL::THEME_COLORS* theme) override;
    draw::HResult CreateDeviceResources() override;
    void DiscardDeviceResources() override;
    void OnColorContextChanged(draw::ColorContext* context) override;

protected:
    void OnButton(UINT id);
    void OnOptionButton(UINT id);
    LRESULT OnMsgTimer(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    /// Asks the application for a newer version; shows the notice and true when one is known.
    bool ShowNewVersion();
    void UpdateOptionImages();

    IAppCommandHost* m_app;
    PECTRL::CDpiAwareImage* m_pIcon = nullptr;
    RECT m_iconRect{};
    PECTRL::CDpiImageDrawer m_iconDrawer;
    PECTRL::CImagePushButton m_image[8]{PECTRL::CImagePushButton(1), PECTRL::CImagePushButton(1),
                                        PECTRL::CImagePushButton(1), PECTRL::CImagePushButton(1),
                                        PECTRL::CImagePushButton(1), PECTRL::CImagePushButton(1),
                                        PECTRL::CImagePushButton(1), PECTRL::CImagePushButton(1)};
    PECTRL::CTextPushButton m_newVersion{1, 1};
    PECTRL::CPushButton m_batch, m_ok, m_cancel;
    PECTRL::CLabel m_outputLabel{0};
    PECTRL::CImagePushButton m_option[3]{PECTRL::CImagePushButton(1), PECTRL::CImagePushButton(1),
                                         PECTRL::CImagePushButton(1)};
    bool m_bOptions = false;
};
