#pragma once
// Dialogs: dialog templates (empty: the dialogs create their controls in code), the dialog
// manager (Tab and Shift+Tab over WS_TABSTOP controls, also inside WS_EX_CONTROLPARENT children;
// arrow keys inside WS_GROUP groups; Enter for the default button, Esc for IDCANCEL;
// DM_SETDEFID, WM_GETDLGCODE, WM_NEXTDLGCTL, the default push button following the focus),
// CDialog with its modal run, and a message box made of the standard controls.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "windowsystem/mfc/AfxControls.h"

/// An empty dialog template: the dialog window's styles, size and title.
struct DialogTemplate {
    DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    DWORD exStyle = 0;
    int cx = 0; ///< dialog units (a quarter of the dialog font's average character width)
    int cy = 0; ///< dialog units (an eighth of its height)
    std::u16string title;
};
/// Registers a template under an id (replacing one of the same id).
void AfxRegisterDialogTemplate(UINT id, const DialogTemplate& tmpl);
/// Registers a modal-frame template of `cx` x `cy` dialog units under an id unless one is there.
void AfxEnsureDialogTemplate(UINT id, int cx, int cy);
/// The template of an id; false when none is registered.
bool AfxGetDialogTemplate(UINT id, DialogTemplate* tmpl);
/// Dialog units in pixels: 7 × 15 pixels per 4 × 8 units at 96 DPI (the dialog font's average
/// character width and height), scaled to `dpi`.
SIZE AfxDialogUnitsToPixels(int cx, int cy, UINT dpi = USER_DEFAULT_SCREEN_DPI);
/// The monitor a dialog owned by `owner` opens on: the owner's (its root window's), else the
/// primary monitor.
HMONITOR AfxDialogMonitor(HWND owner);

/// The window class of dialogs; its procedure is the dialog manager's default handling.
extern const char16_t* const kDialogClassName;
/// The default handling of dialog windows: DM_GETDEFID/DM_SETDEFID, WM_NEXTDLGCTL, WM_CLOSE
/// (IDCANCEL), the focus kept when the dialog loses and regains it.
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
/// Handles the keyboard of a dialog for a message of the dialog or one of its controls (Tab,
/// arrows, Enter, Esc); every other message of theirs is translated and dispatched. TRUE when the
/// message belonged to the dialog.
BOOL IsDialogMessage(HWND dialog, MSG* msg);
/// The next (or previous) visible, enabled WS_TABSTOP control after `control`, walking the
/// dialog's controls in tab order and descending into WS_EX_CONTROLPARENT children; wraps
/// around. Null when there is none.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
/// The next (or previous) visible, enabled control of `control`'s group (from a WS_GROUP control
/// up to the next one), wrapping inside the group.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
/// Moves the focus as the dialog manager does: selects all of an edit control, and lets the
/// default push button follow the focus.
void AfxDialogSetFocus(HWND dialog, HWND control);
/// Called when a control of a dialog got the focus however it got it (the standard controls call
/// it): the default push button follows.
void AfxDialogFocusChanged(HWND control, HWND previous);
/// Beeps (nothing is played here).
BOOL MessageBeep(UINT type);

/// A dialog.
class CDialog : public CWnd {
public:
    CDialog();
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    /// Creates the dialog from its template on its owner's monitor, sized at that monitor's DPI
    /// (the standard controls made in code draw in the UI font of that DPI), sends WM_INITDIALOG
    /// (TRUE from OnInitDialog gives the focus to the first tab stop), runs the modal loop with the
    /// owner disabled and destroys the window: the result of EndDialog, or -1 when the dialog could
    /// not be made.
    virtual INT_PTR DoModal();
    /// Creates a modeless dialog.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    /// Creates controls and sets values; TRUE lets the dialog manager set the focus.
    virtual BOOL OnInitDialog();
    /// IDOK: UpdateData(TRUE), then EndDialog(IDOK).
    virtual void OnOK();
    /// IDCANCEL: EndDialog(IDCANCEL).
    virtual void OnCancel();
    /// Ends the modal loop with a result (a modeless dialog is destroyed).
    void EndDialog(int result);
    /// Keys and mouse messages of the dialog go through the dialog manager.
    BOOL PreTranslateMessage(MSG* msg) override;
    void SetDefID(UINT id);
    DWORD GetDefID() const;
    void GotoDlgCtrl(CWnd* control);
    void NextDlgCtrl() const;
    void PrevDlgCtrl() const;

    UINT m_nIDHelp = 0;
    UINT m_nIDTemplate = 0;
    CWnd* m_pParentWnd = nullptr;

protected:
    LRESULT OnInitDialogMessage(WPARAM wParam, LPARAM lParam);
    BOOL createFromTemplate(bool modal, HWND* owner);
    /// Sends WM_INITDIALOG and centres a dialog that did not place itself; the message's result.
    LRESULT initDialog();
    DECLARE_MESSAGE_MAP()

private:
    bool _modal = false;
};

/// Test hook: called when a modal dialog (CDialog::DoModal, message boxes, the own file dialog)
/// is up, before its loop runs; an id answers the dialog as a click on the button of that id
/// (IDOK, IDYES...; the dialog ends through its own handling), nothing lets it run. Empty: none.
void AfxSetDialogAutoAnswer(std::function<std::optional<int>(CDialog& dialog)> answer);

/// Shows a message box of the class layer: the text, the MB_ buttons (MB_OK ... MB_CANCELTRYCONTINUE)
/// and the owner (null: the main window); returns the id of the button pressed. Title: the
/// application's name. The box is laid out at the DPI of the monitor it opens on.
int AfxMessageBox(LPCWSTR text, UINT type = MB_OK, CWnd* owner = nullptr);
/// The buttons of an MB_ type word (MB_OK ... MB_CANCELTRYCONTINUE) in their row order; empty for
/// another button word.
std::vector<int> AfxMessageBoxButtons(UINT type);
/// The message box dialog itself (its static text has id 0xFFFF, its buttons the button ids).
class CAfxMessageBox : public CDialog {
public:
    CAfxMessageBox(LPCWSTR text, LPCWSTR title, UINT type, CWnd* owner);
    BOOL OnInitDialog() override;
    const CString& text() const { return _text; }
    UINT type() const { return _type; }

protected:
    void OnButton(UINT id);
    void OnClose();
    LRESULT OnPaintMessage(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    CString _text, _title;
    UINT _type;
    CRect _icon; ///< where the icon of the type's icon bits is drawn (empty: none)
    CStatic _label;
    std::vector<std::unique_ptr<CButton>> _buttons;
};
