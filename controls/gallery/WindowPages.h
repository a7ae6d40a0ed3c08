#pragma once
// The control library's window pages: sample windows shared by the gallery program and the tests
// that compare them with golden pictures (a base dialog holding library labels, a panel of window
// bases in each UI font with a disabled one under its veil, the drawing helpers' sheet), and the
// gallery pages of these and of the message box (each icon, with and without the don't-ask-again
// box).

#include <string>
#include <vector>

#include "controls/window/BaseDialog.h"
#include "controls/window/MessageBox.h"
#include "windowsystem/mfc/gallery/Gallery.h"

namespace ctrlgallery {

/// A label of the library: its text in its font index on its background.
class SampleLabel : public PECTRL::CBaseWnd {
public:
    explicit SampleLabel(BOOL multiLine = 0) { m_bMultiLine = multiLine; }
    void OnGdiPaint(draw::GdiDc* dc, int cx, int cy, PECTRL::DPI_METRICS* m,
                    const PECTRL::THEME_COLORS* theme) override;
};

/// A base dialog with a face and two labels laid out side by side; counts its layouts.
class SampleDialog : public PECTRL::CBaseDialog {
public:
    SampleDialog() : CBaseDialog(PECTRL::IDD_BASE_DIALOG, nullptr) {}
    BOOL OnInitDialog() override;
    void LayoutControls(int cx, int cy, PECTRL::DPI_METRICS* m) override;
    int ScaleByDpiX(int v) const { return v * static_cast<int>(m_dpiContext.xDpi) / 96; }

    SampleLabel face, title, value;
    int layouts = 0;
    UINT lastDpi = 0;
};

/// A top-level panel of window bases: one label per UI font index, a wrapped multi-line text and a
/// disabled label under the disabled veil, laid out at the panel's DPI.
class WindowBasePanel : public PECTRL::CBaseWnd {
public:
    /// Creates the panel at the top left of the primary monitor and shows it.
    BOOL CreatePanel();
    void LayoutChildren(int cx, int cy, PECTRL::DPI_METRICS* m) override;

    SampleLabel fonts[PECTRL::kDpiFontCount];
    SampleLabel wrapped{1}, disabled;
};

/// The size of the drawing helpers' sheet at a DPI.
SIZE DrawHelperSheetSize(UINT dpi);
/// Draws every drawing helper once, laid out for a DPI, into a target of DrawHelperSheetSize;
/// false when a helper's drawing failed.
bool DrawHelperSheet(draw::DeviceContext* dc, UINT dpi);

/// The message box's gallery texts.
inline constexpr const char16_t* kMessageBoxText =
    u"The picture could not be saved.\nThe folder is write-protected.";
inline constexpr const char16_t* kMessageBoxCaption = u"Lumiderma";

/// The gallery pages of the control library's windows (registered with the gallery; the language
/// files are loaded from the "dict" folder beside the running program when they are there).
std::vector<gallery::PageKind> WindowPages();

} // namespace ctrlgallery
