#pragma once
// The text input dialog: asks for one line of text (a name for a preset or a snapshot, a new file
// name) in an edit field, or in a drop-down combo box when the caller gives choices, with OK and
// Cancel. OK is enabled only while the text is not empty, and a text holding a forbidden character
// is refused with a message. The caller fills the public settings, runs DoModal and on IDOK reads
// the result text.

#include <vector>

#include "controls/edit/ValueEdit.h"
#include "controls/window/BaseDialog.h"
#include "controls/window/StandardControlDefs.h"

namespace PECTRL {

/// The characters a file name must not hold, in the order the refusal lists them.
inline constexpr const char16_t* kFileNameForbiddenChars = u"\\/:*?\"<>|";
/// The control id of the input control.
constexpr UINT IDC_TEXT_INPUT = 1000;

/// The text input dialog.
class CTextInputDlg : public CBaseDialog {
public:
    explicit CTextInputDlg(CWnd* parent);

    BOOL OnInitDialog() override;
    void LayoutControls(int cx, int cy, DPI_METRICS* m) override;
    /// The client width that shows the title whole in a window manager's title bar (0 without one).
    int CaptionRoom(DPI_METRICS* m) const;
    void OnOK() override;
    void OnCancel() override;

    /// The text in the input control as the dialog takes it (white space only is empty unless kept).
    CString ReadText();

    // The controls (for tests).
    CEditEx& Edit() { return m_edit; }
    CComboBoxDef& Combo() { return m_combo; }
    CButtonDef& OkButton() { return m_okButton; }
    CButtonDef& CancelButton() { return m_cancelButton; }
    /// The input control in use.
    CWnd& Input();

    // ---- the caller's settings ----
    /// 1: the text is taken as typed; 0: a text of white space only counts as empty.
    int m_bKeepWhitespace = 0;
    /// 1: OK with the initial text unchanged ends the dialog as Cancel.
    int m_bUnchangedCancels = 1;
    /// The least input width in pixels at 96 DPI (scaled to the dialog's DPI with its sign).
    int m_nMinInputWidth = 0;
    /// The most characters (0: no limit).
    int m_nTextLimit = 0;
    CString m_strTitle;
    CString m_strInitialText;
    CString m_strResultText;
    /// Any of these in the text refuses OK; empty: no check.
    CString m_strForbiddenChars;
    /// The combo box's entries (not owned); null or empty: an edit field.
    const std::vector<CString>* m_pChoices = nullptr;

protected:
    void OnTextChanged();
    DECLARE_MESSAGE_MAP()

private:
    bool HasChoices() const { return m_pChoices && !m_pChoices->empty(); }

    CEditEx m_edit;
    CComboBoxDef m_combo;
    CButtonDef m_okButton;
    CButtonDef m_cancelButton;
};

/// The refusal's list of forbidden characters: each followed by a space but the last.
CString FormatForbiddenChars(const CString& characters);

} // namespace PECTRL
