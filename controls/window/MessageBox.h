#pragma once
// The system's message box: the MB_ type word's icon, sound and button row, the text laid out at
// the current DPI, button texts from the language dictionary and an optional don't-ask-again box
// whose state is written back on every way the box closes. Tests answer it automatically through
// the dialog layer's automatic answers (AfxSetDialogAutoAnswer).

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "controls/window/BaseDialog.h"
#include "windowsystem/shell/SystemState.h"

namespace PECTRL {

/// The control id of the don't-ask-again box.
constexpr UINT IDC_MSG_DONT_ASK_AGAIN = 1000;

/// The message box.
class CMessageBox : public CBaseDialog {
public:
    explicit CMessageBox(CWnd* parent = nullptr);
    ~CMessageBox() override;

    /// The text (null: empty), split into lines at each line feed, and the caption (null: the
    /// application's name).
    void SetText(LPCWSTR text, LPCWSTR caption);
    /// Where the don't-ask-again state is read from and written to (null: no box).
    void SetDontAskAgain(int* dontAskAgain) { m_pDontAskAgain = dontAskAgain; }
    /// Centres the box over a rectangle of the screen (another program's window) instead of its owner.
    void SetPlaceOver(const RECT& over) { m_placeOver = over; }
    /// Shows the box for a type word (icon bits 0xF0, buttons 0x0F); the id of the answer.
    virtual INT_PTR DoModal(UINT type);
    using CBaseDialog::DoModal;

    BOOL OnInitDialog() override;
    void LayoutControls(int cx, int cy, DPI_METRICS* m) override;
    /// Esc answers as the title bar's close does, also in a box without Cancel (Yes/No: No).
    BOOL PreTranslateMessage(MSG* msg) override;

    // What the box shows (for callers and tests).
    const std::vector<int>& Buttons() const { return m_buttonList; }
    const std::vector<CString>& Lines() const { return m_lines; }
    /// The icon's resource name ("icon_msg_info"...) and the sound of the last DoModal.
    const char16_t* IconName() const { return m_iconName; }
    shell::SystemSound Sound() const { return m_sound; }
    RECT IconRect() const { return {m_iconX, m_iconY, m_iconX + m_iconSize, m_iconY + m_iconSize}; }
    RECT TextRect() const { return m_textRect; }
    CButton& Button(int id) { return m_buttons[static_cast<size_t>(id - 1)]; }
    CButton& CheckBox() { return m_checkBox; }

protected:
    void OnButton(UINT id);
    LRESULT OnMsgClose(WPARAM, LPARAM);
    LRESULT OnMsgPaint(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void WriteBack();
    void EndWith(int id);

    std::array<CButton, 11> m_buttons;
    CButton m_checkBox;
    std::array<CString, 11> m_buttonTexts;
    CString m_caption;
    CString m_text;
    std::vector<CString> m_lines;
    const char16_t* m_iconName = u"icon_msg_info";
    shell::SystemSound m_sound = shell::SystemSound::defaultBeep;
    std::vector<int> m_buttonList;
    int m_iconX = 0, m_iconY = 0, m_iconSize = 32;
    RECT m_textRect{0, 0, 0, 0};
    int* m_pDontAskAgain = nullptr;
    std::optional<RECT> m_placeOver;
};

/// Shows a message box owned by the main window and returns the id of the button pressed (IDOK,
/// IDCANCEL, IDYES, IDNO...). With `dontAskAgain` the box carries the don't-ask-again box.
INT_PTR ShowMessageBox(LPCWSTR text, UINT type, int* dontAskAgain);

} // namespace PECTRL
