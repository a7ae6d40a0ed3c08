#pragma once
// The standard controls' shared machinery: one body object per control window holding its state,
// the window procedure that finds it, notifications to the parent and text measures.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "windowsystem/draw/Gdi.h"
#include "windowsystem/mfc/AfxControls.h"
#include "windowsystem/mfc/AfxDialog.h"
#include "windowsystem/mfc/afx_pvt.h"

namespace afx_detail {

/// Registers the dialog and control classes once.
void registerClasses();

/// The drawing layer's font behind an HFONT (a draw::GdiFont the caller keeps); null: the UI font at
/// 96 DPI.
draw::Ref<draw::GdiFont> fontOf(HFONT font);
/// The UI font (9 points) at a DPI, kept for the process's life.
HFONT uiFontForDpi(UINT dpi);
/// A length of 96-DPI pixels at a DPI.
int scaleForDpi(int value, UINT dpi);

/// Text measures of the controls in a font (null: the default UI font).
int textWidth(std::u16string_view text, HFONT font = nullptr);
/// The width of a single-line label as a control draws it: "&&" shows one "&", a lone "&" only
/// underlines the letter after it.
int labelWidth(std::u16string_view text, HFONT font = nullptr);
int lineHeight(HFONT font = nullptr);
/// Width of the widest line and height of all lines ('\n' separates lines).
SIZE measureText(std::u16string_view text, HFONT font = nullptr);
/// The character index whose left half lies before x (0..length) in a single line of text.
int charIndexAt(std::u16string_view text, int x, HFONT font = nullptr);

/// The state of one control window and its message handling. A body lives from WM_NCCREATE to
/// WM_NCDESTROY of its window and is used only on the window's thread.
class ControlBody {
public:
    explicit ControlBody(HWND h) : hwnd(h) {}
    virtual ~ControlBody() = default;
    ControlBody(const ControlBody&) = delete;
    ControlBody& operator=(const ControlBody&) = delete;

    /// Handles a message; what it leaves goes to handleDefault.
    virtual LRESULT proc(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    /// Paints the client area; the DC has the control's font and its text colour selected and
    /// draws text transparently.
    virtual void paint(draw::GdiDc& dc, const RECT& client);

    /// The common part: fonts, painting, the default window procedure.
    LRESULT handleDefault(UINT message, WPARAM wParam, LPARAM lParam);
    /// The DPI the control draws at: its window's.
    virtual UINT dpi() const;
    /// The font the control draws and measures with: the one set by WM_SETFONT, else the UI font at
    /// the control's DPI.
    HFONT uiFont() const;

    DWORD style() const;
    DWORD exStyle() const;
    int id() const;
    HWND parent() const;
    RECT clientRect() const;
    bool enabled() const;
    bool focused() const;
    void invalidate();
    /// WM_COMMAND (MAKEWPARAM(id, code), hwnd) to the parent.
    void notifyCommand(WORD code);
    /// WM_NOTIFY to the parent; the header's fields are filled in. Returns the parent's answer.
    LRESULT notify(NMHDR& header, UINT code);

    const HWND hwnd;
    HFONT font = nullptr;
};

/// Answers WM_PAINT of a window: `draw` gets a DC with the font selected, transparent text and the
/// client rectangle.
void paintWindow(HWND window, HFONT font, const std::function<void(draw::GdiDc&, const RECT&)>& draw);

/// Drawing helpers of the controls' pictures (colours are COLOR_ indexes of GetSysColor).
namespace paint {
draw::RectI rectI(const RECT& r);
void fill(draw::GdiDc& dc, const RECT& r, int sysColor);
void fillRgb(draw::GdiDc& dc, const RECT& r, uint32_t colorRef);
/// A one-pixel frame inside the rectangle.
void frame(draw::GdiDc& dc, const RECT& r, int sysColor);
/// A sunken field: the window colour inside a shadow frame.
void field(draw::GdiDc& dc, const RECT& r, bool enabled);
/// A raised face (buttons, thumbs): the face colour inside a light and dark edge; pushed: the edges swap.
void raised(draw::GdiDc& dc, const RECT& r, bool pushed);
/// Text in a colour by DT_ flags.
void text(draw::GdiDc& dc, std::u16string_view s, const RECT& r, UINT format, int sysColor);
/// The same in a COLORREF.
void textRgb(draw::GdiDc& dc, std::u16string_view s, const RECT& r, UINT format, uint32_t colorRef);
/// A dotted focus rectangle.
void focusRect(draw::GdiDc& dc, const RECT& r);
/// A small arrow pointing down (a drop button's mark) centred in the rectangle.
void downArrow(draw::GdiDc& dc, const RECT& r, int sysColor);
/// A round field (a radio button's mark) inscribed in the rectangle.
void radioField(draw::GdiDc& dc, const RECT& r, bool enabled);
/// The round dot of a chosen radio button, centred in the rectangle.
void radioDot(draw::GdiDc& dc, const RECT& r, int sysColor);
/// A check mark inside the rectangle.
void checkMark(draw::GdiDc& dc, const RECT& r, int sysColor);
/// The picture of a message box's icon bits (MB_ICONERROR, MB_ICONQUESTION, MB_ICONWARNING; any other:
/// information) filling a square rectangle.
void messageIcon(draw::GdiDc& dc, const RECT& r, UINT iconType);
} // namespace paint

/// The body of a window of class `Body` (null when it has none).
ControlBody* bodyOf(HWND hwnd);
void setBody(HWND hwnd, std::unique_ptr<ControlBody> body);
void dropBody(HWND hwnd);

/// The window procedure of a control class: makes the body on WM_NCCREATE, hands it every
/// message, drops it after WM_NCDESTROY.
template <typename Body> LRESULT controlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE && !bodyOf(hwnd))
        setBody(hwnd, std::make_unique<Body>(hwnd));
    ControlBody* body = bodyOf(hwnd);
    if (!body)
        return DefWindowProc(hwnd, message, wParam, lParam);
    const LRESULT r = body->proc(message, wParam, lParam);
    if (message == WM_NCDESTROY)
        dropBody(hwnd);
    return r;
}

/// Window procedures of the control classes (one per file).
LRESULT staticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT buttonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT editProc(HWND, UINT, WPARAM, LPARAM);
LRESULT comboProc(HWND, UINT, WPARAM, LPARAM);
LRESULT comboListProc(HWND, UINT, WPARAM, LPARAM);
LRESULT listViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT headerProc(HWND, UINT, WPARAM, LPARAM);
LRESULT progressProc(HWND, UINT, WPARAM, LPARAM);
LRESULT trackbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT tooltipProc(HWND, UINT, WPARAM, LPARAM);
LRESULT dateTimeProc(HWND, UINT, WPARAM, LPARAM);
LRESULT monthCalendarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT menuPopupProc(HWND, UINT, WPARAM, LPARAM);
LRESULT menuBarProc(HWND, UINT, WPARAM, LPARAM);

/// Mouse messages seen by the class layer's pre-translation go to tooltips whose tools asked for
/// it (TTF_SUBCLASS).
void relayToSubclassingTooltips(const MSG& msg);
/// A mouse press ends the tip of the tool it is on, shown or waiting to show, in every tooltip of the
/// thread (the class layer's pre-translation sees each press).
void endTooltipsOnPress(const MSG& msg);

/// The window class of the month calendar a date picker drops down.
inline constexpr const char16_t* kMonthCalendarClass = u"LmMonthCalendar";
/// Parts of a dropped month calendar besides its 42 day cells (0..41: six weeks from the Sunday on
/// or before the first of the shown month).
constexpr int kCalendarPrevMonth = -1;
constexpr int kCalendarNextMonth = -2;
constexpr int kCalendarToday = -3;
/// A part's rectangle in the client area of a dropped calendar; empty for any other window.
RECT calendarPartRect(HWND calendar, int part);

/// The control id of the combo box's edit field.
constexpr int kComboEditId = 1001;

} // namespace afx_detail
