// The control library's sample windows and their gallery pages.
#include "controls/gallery/WindowPages.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "controls/dpi/DpiMetrics.h"
#include "controls/gallery/ControlGallery.h"
#include "controls/paint/DrawHelpers.h"
#include "controls/text/TextLayoutCache.h"
#include "controls/text/UiText.h"
#include "controls/window/WindowFitting.h"
#include "windowsystem/draw/DrawTextFlags.h"

using namespace PECTRL;

namespace ctrlgallery {

// The base class paints first, so the text lands on top of what it drew. With the transparent
// background mode, the text leaves the pixels between its strokes as they are.
void SampleLabel::OnGdiPaint(draw::GdiDc* dc, int cx, int cy, DPI_METRICS* m, const THEME_COLORS* theme) {
    CBaseWnd::OnGdiPaint(dc, cx, cy, m, theme);
    dc->setTextColor(theme->ColorRef(15));
    dc->setBkMode(draw::bkTransparent);
    draw::RectI r{0, 0, cx, cy};
    dc->drawText(GetWindowText().view(), r, GetDrawTextFlags());
}

BOOL SampleDialog::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    SetWindowText(u"Sample");
    // The 1 × 1 rectangles here are placeholders; LayoutControls gives the controls their real
    // places. The face is created first because the two labels below take it as their parent.
    face.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 1, 1), u"", this, 100);
    face.SetBkColorIndex(22);
    title.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 1, 1), u"Skin smoothing", &face, 101);
    value.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 1, 1), u"35 %", &face, 102);
    // The size is in 96-DPI units and scaled first: at 144 DPI, 240 × 60 becomes 360 × 90. It is
    // set once all three controls exist, so the layout that follows can place them.
    SetDialogClientSizeOnMonitor(m_hWnd, ScaleByDpiX(240), ScaleByDpiX(60));
    UpdateLayout();
    return 1;
}

void SampleDialog::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    // Each call counts, even one that returns early below, so the counter shows how often a layout
    // was asked for and not how often the controls moved.
    ++layouts;
    lastDpi = m->xDpi;
    // A layout can arrive before OnInitDialog has created the face; there is nothing to place
    // then.
    if (!face.m_hWnd)
        return;
    // The face covers the whole client area. Title and value are its children, so their positions
    // are relative to the face.
    face.MoveWindow(0, 0, cx, cy, 1);
    const int g = m->Size(DPI_SIZE_TEXT_PADDING);
    LayoutTextPair(&title, &value, g, g);
}

BOOL WindowBasePanel::CreatePanel() {
    const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info;
    UINT dpi = 96, dpiY = 96;
    if (!GetMonitorInfo(primary, &info) || GetDpiForMonitor(primary, MDT_EFFECTIVE_DPI, &dpi, &dpiY) != S_OK)
        return 0;
    // Multiplying before dividing keeps the fraction of the scale: at 144 DPI the panel is 450 ×
    // 375, whereas 144 / 96 on its own would cut down to 1.
    const int w = static_cast<int>(300 * dpi / 96), h = static_cast<int>(250 * dpi / 96);
    SetBkColorIndex(12); // the message box's face: the text colour reads on it
    // The panel is created without WS_VISIBLE, so it stays hidden until its children exist and are
    // set up.
    if (!CreateEx(WS_POPUP | WS_CLIPCHILDREN, 0,
                  CRect(info.rcWork.left, info.rcWork.top, info.rcWork.left + w, info.rcWork.top + h),
                  u"Window base", nullptr, 0))
        return 0;
    // The caption takes its digit by adding the index to '0', which gives a digit for indices 0 to
    // 9 only. The ids run from 100 and must stay below 120, the id of the wrapped label.
    for (int i = 0; i < kDpiFontCount; ++i) {
        fonts[i].Create(
            WS_CHILD | WS_VISIBLE, CRect(0, 0, 1, 1),
            (u"Font " + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u": Skin 35 %").c_str(), this,
            static_cast<UINT>(100 + i));
        fonts[i].SetFontIndex(i);
    }
    wrapped.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 1, 1),
                   u"A long text of a window base wraps at word ends inside its width.", this, 120);
    disabled.Create(WS_CHILD | WS_VISIBLE | WS_DISABLED, CRect(0, 0, 1, 1), u"Disabled under the veil", this,
                    121);
    disabled.SetBkColorIndex(22);
    disabled.m_bDisabledVeil = 1;
    ShowWindow(SW_SHOWNOACTIVATE);
    // The children still have their placeholder rectangles, and LayoutChildren does nothing until
    // the last of them exists, so the layout is asked for here, at the end.
    RelayoutStoredSize(1);
    return 1;
}

void WindowBasePanel::LayoutChildren(int cx, int, DPI_METRICS* m) {
    // CreatePanel creates this label last, so its handle shows that all the others exist too.
    if (!disabled.m_hWnd)
        return;
    const int g = m->Size(DPI_SIZE_TEXT_PADDING);
    int y = g / 2;
    for (SampleLabel& label : fonts) {
        // The height is measured for the same width the label then gets. Adding it to y stacks the
        // labels without gaps, whatever the height of each font.
        const int h = label.CalcHeight(m, static_cast<float>(cx - 2 * g), nullptr);
        label.MoveWindow(g, y, cx - 2 * g, h, 1);
        y += h;
    }
    // The last row holds the wrapped text on the left and the disabled label on the right, with a
    // margin g on both sides and between them. With cx = 300 and g = 8, the text spans 8 to 158
    // and the label 166 to 292, which leaves 8 at the right edge.
    const int wrapWidth = cx / 2;
    const int wh = wrapped.CalcHeight(m, static_cast<float>(wrapWidth), nullptr);
    wrapped.MoveWindow(g, y + g / 2, wrapWidth, wh, 1);
    disabled.MoveWindow(g + wrapWidth + g, y + g / 2, cx - wrapWidth - 3 * g, m->Size(DPI_SIZE_COMBO_HEIGHT),
                        1);
}

SIZE DrawHelperSheetSize(UINT dpi) {
    // At 144 DPI the sheet is 300 × 180 pixels. DrawHelperSheet lays out its contents in the same
    // 200 × 120 units, so the two must change together.
    return SIZE{static_cast<LONG>(200 * dpi / 96), static_cast<LONG>(120 * dpi / 96)};
}

bool DrawHelperSheet(draw::DeviceContext* dc, UINT dpi) {
    // All positions below are 96-DPI units times this factor, so the sheet keeps its proportions
    // at every DPI.
    const float k = static_cast<float>(dpi) / 96.0f;
    const DRAW_HELPER_CONTEXT at{dpi, dpi, &GetDefaultThemeColors()};
    const THEME_COLORS& theme = GetDefaultThemeColors();
    dc->beginDraw();
    dc->clear(theme[20]);
    DrawPanelFrameLines(at, dc, static_cast<int>(200 * k), static_cast<int>(120 * k), 19, 25);
    draw::RectF inner;
    DrawFrameLines(&inner, at, dc, {10 * k, 14 * k, 90 * k, 44 * k}, 0);
    DrawFrameLines(&inner, at, dc, {100 * k, 14 * k, 190 * k, 44 * k}, 1);
    // One arrow for each direction value 0 to 3, each 12 units wide and 22 apart: they start at
    // 14, 36, 58 and 80.
    for (int d = 0; d < 4; ++d)
        DrawArrow(dc, theme[41], {(14 + 22 * d) * k, 54 * k, (26 + 22 * d) * k, 66 * k}, d);
    TextLayoutCache cache;
    cache.Init(1);
    const draw::RectF textRect{100 * k, 50 * k, 190 * k, 70 * k};
    DrawTextScaledColored(&cache, dc, u"&Shadow", 3, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS, &textRect,
                          &theme[42], GetDpiMetrics(dpi, dpi), &theme, 0);
    draw::Ref<draw::GdiDc> gdi;
    // A failure to get the GDI context is only noted here, because the drawing begun above must
    // still be ended.
    bool ok = dc->getGdiDc(gdi) == draw::hr::ok;
    if (ok) {
        gdi->selectFont(GetDpiMetrics(dpi, dpi)->fonts[5]);
        const RECT r{static_cast<LONG>(12 * k), static_cast<LONG>(80 * k), static_cast<LONG>(190 * k),
                     static_cast<LONG>(110 * k)};
        DrawShadowTextGdi(gdi.get(), u"GDI text with a shadow", r, DT_SINGLELINE | DT_VCENTER,
                          theme.ColorRef(41), &theme, dpi);
        // The GDI context is given back before endDraw, and only when it was obtained.
        dc->releaseGdiDc();
    }
    // endDraw stands first in the condition so that it runs even when ok is false; the other order
    // would skip it and leave the drawing open.
    return dc->endDraw() == draw::hr::ok && ok;
}

namespace window_pages {

/// The message box with an icon, with or without the don't-ask-again box, shot while it is up.
gallery::Snapshot shootMessageBox(UINT type, bool withCheck, double scale) {
    ctrlgallery::loadProgramTexts();
    const gallery::SimulatedMonitors monitors{gallery::dpiOfScale(scale)};
    // The box gets the address of this local flag, which therefore has to outlive the modal run
    // below. A null pointer asks for a box without the check.
    int flag = 0;
    CMessageBox box;
    box.SetText(kMessageBoxText, kMessageBoxCaption);
    box.SetDontAskAgain(withCheck ? &flag : nullptr);
    return gallery::shootModal([&box, type] { box.DoModal(type); });
}

/// The snapshot of a memory target's pixels.
gallery::Snapshot shootSheet(UINT dpi) {
    // Each failure below returns this snapshot still empty.
    gallery::Snapshot shot;
    draw::Ref<draw::Factory> factory = draw::Factory::create();
    draw::Ref<draw::Device> device;
    draw::Ref<draw::DeviceContext> dc;
    if (factory->createDevice(draw::Adapter::processor(false), device) != draw::hr::ok ||
        device->createDeviceContext(dc) != draw::hr::ok)
        return shot;
    const SIZE size = DrawHelperSheetSize(dpi);
    draw::BitmapProperties props;
    props.options = draw::bitmapOptions::target;
    draw::Ref<draw::Bitmap> target;
    // The target starts without pixel data; DrawHelperSheet clears it before drawing.
    if (draw::Bitmap::create({static_cast<uint32_t>(size.cx), static_cast<uint32_t>(size.cy)}, nullptr, 0,
                             props, target) != draw::hr::ok)
        return shot;
    dc->setTarget(target);
    if (!DrawHelperSheet(dc.get(), dpi))
        return shot;
    shot.width = static_cast<int>(target->pixelSize().width);
    shot.height = static_cast<int>(target->pixelSize().height);
    shot.stride = static_cast<int>(target->stride());
    // The pixels are copied because the target is released on return. The copy takes whole rows of
    // stride bytes, so a reader must step by stride and not by width.
    shot.pixels.assign(target->pixels(), target->pixels() + static_cast<size_t>(shot.stride) * shot.height);
    return shot;
}

} // namespace window_pages

std::vector<gallery::PageKind> WindowPages() {
    std::vector<gallery::PageKind> pages;
    struct Icon {
        UINT type;
        const char* name;
    };
    // Four icons, each without and with the check, make eight pages, such as
    // "ctrl_message_box_error" and "ctrl_message_box_error_check". With the three pages added
    // after the loop, the list has eleven.
    for (const Icon icon :
         {Icon{MB_ICONERROR | MB_OK, "error"}, Icon{MB_ICONQUESTION | MB_YESNO, "question"},
          Icon{MB_ICONWARNING | MB_OKCANCEL, "warning"}, Icon{MB_ICONINFORMATION | MB_OK, "info"}})
        for (const bool withCheck : {false, true})
            pages.push_back({std::string("ctrl_message_box_") + icon.name + (withCheck ? "_check" : ""), true,
                             [icon, withCheck](double scale) {
                                 // The icon and the flag are captured by copy, since the page runs
                                 // after the loop variables are gone.
                                 return window_pages::shootMessageBox(icon.type, withCheck, scale);
                             }});
    pages.push_back({"ctrl_base_dialog", true, [](double scale) {
                         // Declared before the dialog, the simulated monitors are in place when
                         // the window is created and are destroyed after the dialog object.
                         const gallery::SimulatedMonitors monitors{gallery::dpiOfScale(scale)};
                         SampleDialog dialog;
                         if (!dialog.Create(IDD_BASE_DIALOG, nullptr))
                             return gallery::Snapshot{};
                         dialog.ShowWindow(SW_SHOWNOACTIVATE);
                         gallery::Snapshot shot = gallery::snapshot(dialog.m_hWnd);
                         // The window is destroyed while the dialog object and its label members
                         // still exist.
                         dialog.DestroyWindow();
                         return shot;
                     }});
    pages.push_back({"ctrl_window_base", true, [](double scale) {
                         const gallery::SimulatedMonitors monitors{gallery::dpiOfScale(scale)};
                         WindowBasePanel panel;
                         if (!panel.CreatePanel())
                             return gallery::Snapshot{};
                         // CreatePanel has already shown and laid out the panel, so it can be shot
                         // at once.
                         gallery::Snapshot shot = gallery::snapshot(panel.m_hWnd);
                         panel.DestroyWindow();
                         return shot;
                     }});
    pages.push_back({"ctrl_draw_helpers", true,
                     [](double scale) { return window_pages::shootSheet(gallery::dpiOfScale(scale)); }});
    return pages;
}

namespace window_pages {
// This object is built during static initialisation, so the pages are registered without an
// explicit call, and registering must not depend on anything set up in main.
const gallery::PageListRegistration registration(WindowPages);
} // namespace window_pages

} // namespace ctrlgallery
