#pragma once
// The base of every dialog of the system: per-monitor DPI like the window base (a DPI context of its
// own that its controls find), one layout virtual run on every size or DPI change, a tooltip for its
// controls and its normal placement kept in 96-DPI units. And the file dialog with a buffer large
// enough for long multiple selections.

#include <vector>

#include "controls/dpi/MonitorContext.h"
#include "controls/window/BaseWnd.h"
#include "windowsystem/mfc/AfxDialog.h"
#include "windowsystem/mfc/AfxFileDialog.h"

namespace PECTRL {

/// The style the dialogs of the library create their child controls with.
constexpr DWORD kDialogChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
/// The same without clipping the control's own children.
constexpr DWORD kPlainChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
/// The style of a dialog's right-aligned row labels.
constexpr DWORD kDialogLabelStyle = kDialogChildStyle | SS_RIGHT | SS_CENTERIMAGE | SS_ENDELLIPSIS;

/// Dialog templates of the library: no controls, 1 x 1 dialog units, no title. 1000 is the modal
/// frame of every dialog but one; 1001 the resizable one.
constexpr UINT IDD_BASE_DIALOG = 1000;
constexpr UINT IDD_BASE_DIALOG_RESIZABLE = 1001;
/// Registers the two templates (once).
void RegisterBaseDialogTemplates();

/// The base dialog.
class CBaseDialog : public CDialog {
public:
    CBaseDialog(UINT templateId, CWnd* parent);

    /// Places the controls for a client area of cx x cy pixels; nothing here.
    virtual void LayoutControls(int cx, int cy, DPI_METRICS* m);
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* msg) override;

    /// Adds a control to the tooltip with a text.
    void AddToolTip(CWnd* control, LPCWSTR text);
    /// Lays the controls out for the client size and repaints; derived dialogs call it at the end
    /// of their OnInitDialog.
    void UpdateLayout();
    /// Restores the saved size on the monitor of the parent (cut to its work area), centred on the
    /// parent; FALSE (nothing moved) without a saved size.
    BOOL PlaceOnParentMonitor();

    DPI_CONTEXT* GetDpiContext() { return &m_dpiContext; }
    BOOL IsDpiChanging() const { return m_bDpiChanging; }
    CToolTipCtrlEx& ToolTip() { return m_toolTip; }

    /// The saved placement: maximised flag and the last normal rectangle in 96-DPI units. Derived
    /// dialogs persist it and call PlaceOnParentMonitor after reading it back.
    int m_bMaximized = 0;
    int m_nSavedX = 0, m_nSavedY = 0, m_nSavedWidth = 0, m_nSavedHeight = 0;

protected:
    LRESULT OnMsgNcCreate(WPARAM, LPARAM);
    LRESULT OnMsgGetMinMaxInfo(WPARAM, LPARAM);
    LRESULT OnMsgWindowPosChanged(WPARAM, LPARAM);
    LRESULT OnMsgSize(WPARAM, LPARAM);
    LRESULT OnMsgDpiChanged(WPARAM, LPARAM);
    LRESULT OnMsgDestroy(WPARAM, LPARAM);
    LRESULT OnMsgQueryDpiChanging(WPARAM, LPARAM);
    LRESULT OnMsgNotify(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

protected:
    void RecordPlacement();
    BOOL m_bDpiChanging = 0;
    DPI_CONTEXT m_dpiContext;
    int m_bPlacing = 0;
    CToolTipCtrlEx m_toolTip;
};

/// The file dialog; with OFN_ALLOWMULTISELECT its file buffer holds 0x100000 characters.
class CFileDialogEx : public CFileDialog {
public:
    explicit CFileDialogEx(BOOL openFileDialog, LPCWSTR defaultExtension = nullptr,
                           LPCWSTR fileName = nullptr, DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                           LPCWSTR filter = nullptr, CWnd* parent = nullptr, DWORD size = 0,
                           BOOL vistaStyle = 1);
    ~CFileDialogEx() override;

    static constexpr DWORD kMultiSelectBufferSize = 0x100000;

private:
    std::vector<char16_t> m_buffer;
    LPWSTR m_savedFile = nullptr;
    DWORD m_savedMaxFile = 0;
};

} // namespace PECTRL
