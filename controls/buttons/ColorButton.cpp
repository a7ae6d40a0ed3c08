// The colour button.
#include "controls/buttons/ColorButton.h"

#include <algorithm>

#include "controls/DpiScale.h"
#include "controls/colour/ColorDlg.h"
#include "controls/paint/DrawHelpers.h"
#include "image/colour/XColorSpaceConverter.h"
#include "image/model/XPixelFormat.h"

namespace PECTRL {

namespace {

// Paints one or two colours on a button and lets a click open a colour dialog for the first. The
// reflected BN_CLICKED passes the current colour to ShowColorDialogFor; the dialog messages then
// bring colours back in wParam, and their handlers store them through SetColor before notifying
// the parent. Colours are kept as 0xAARRGGBB in the button's own colour space and converted for
// the monitor only while drawing. The dialog opener is one setting shared by all the buttons,
// created on first use.
ColorDialogOpener& opener() {
    static ColorDialogOpener installed;
    return installed;
}

uint32_t alphaOf(int colour) {
    // Shifting as unsigned avoids sign extension: 0xFF000000 gives 255, not -1.
    return static_cast<uint32_t>(colour) >> 24;
}

/// 0xAARRGGBB converted from `from` to `to` (empty spaces: unchanged) as a drawing colour.
draw::ColorF toColorF(int colour, const XColorSpace& from, const XColorSpace& to) {
    const auto v = static_cast<uint32_t>(colour);
    // Laid out blue, green, red to match the BGR8 format given to the converter.
    uint8_t bgr[3] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF),
                      static_cast<uint8_t>((v >> 16) & 0xFF)};
    if (!from.isEmpty() && !to.isEmpty())
        XColorSpaceConverter::convertColor(bgr, XPixelFormats::BGR8, from, to);
    auto channel = [](uint32_t c) { return std::clamp(static_cast<float>(c) / 255.0f, 0.0f, 1.0f); };
    // Alpha bypasses the conversion. Unconverted, 0x80FF0000 becomes red 1, green 0, blue 0 and
    // alpha 128/255.
    return {channel(bgr[2]), channel(bgr[1]), channel(bgr[0]), channel(alphaOf(colour))};
}

} // namespace

BEGIN_MESSAGE_MAP(CColorButton, CBaseButton)
afx::onControlReflectEx(BN_CLICKED, &CColorButton::OnReflectClicked),
    afx::onMessage(WMP_COLOR_CURRENT, &CColorButton::OnMsgDialogColor),
    afx::onMessage(WMP_COLOR_CONFIRMED, &CColorButton::OnMsgDialogConfirmed),
    afx::onMessage(WMP_COLOR_CANCELLED, &CColorButton::OnMsgDialogCancelled),
    END_MESSAGE_MAP()

        CColorButton::CColorButton(int alphaAllowed, int opensDialog)
    : CBaseButton(0, 0), m_bAlphaAllowed(alphaAllowed), m_bOpensDialog(opensDialog) {
    m_bHandCursor = 0;
    m_bDisabledVeil = 1;
}

CColorButton::~CColorButton() = default;

BOOL CColorButton::Create(const RECT& rect, CWnd* parent, UINT id, const XColorSpace& colorSpace) {
    // Cleared first, so an empty argument leaves no earlier colour space behind and the colours
    // are then drawn unconverted.
    m_colorSpace = XColorSpace();
    if (!colorSpace.isEmpty())
        m_colorSpace = colorSpace;
    return CreateControlWindow(*this, u"ColorButton", rect, parent, id);
}

void CColorButton::SetColor(const int* colour) {
    if (!colour)
        return;
    // Without alpha support the colour is forced opaque: 0x00336699 is stored as 0xFF336699.
    m_nColor = m_bAlphaAllowed ? *colour : static_cast<int>(static_cast<uint32_t>(*colour) | 0xFF000000u);
    // Without a split both fills cover the whole swatch and the second is painted last, so it has
    // to follow the main colour or the old one would stay in view.
    if (m_nSplitMode == COLOR_SPLIT_NONE)
        m_nSecondColor = m_nColor;
    // UpdateWindow paints before the call returns, so a run of colour changes shows step by step
    // instead of waiting for the queue to empty.
    if (m_hWnd) {
        InvalidateRect(nullptr, 0);
        UpdateWindow();
    }
}

void CColorButton::SetSplitMode(int mode) {
    if (mode == m_nSplitMode)
        return;
    m_nSplitMode = mode;
    if (m_hWnd)
        InvalidateRect(nullptr, 0);
}

// The second colour lasts only while a split mode is set; under COLOR_SPLIT_NONE the next SetColor
// overwrites it.
void CColorButton::SetSecondColor(const int* colour) {
    if (!colour)
        return;
    m_nSecondColor = *colour;
    if (m_hWnd) {
        InvalidateRect(nullptr, 0);
        UpdateWindow();
    }
}

void CColorButton::DiscardDeviceResources() {
    // The brush was made from the device context, so it must go together with the base's device
    // resources; OnDraw makes a new one when it needs it.
    m_checkerBrush.reset();
    CBaseButton::DiscardDeviceResources();
}

void CColorButton::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                          const THEME_COLORS* theme) {
    CBaseButton::OnDraw(dc, cx, cy, update, m, theme);
    if (!m_brush || !m)
        return;
    // The frame: the inverse of the parent's background.
    draw::ColorF frame = (*theme)[12];
    // A parent that is no library window has no background slot to ask for, so slot 12 stays in
    // use.
    if (const auto* parent = dynamic_cast<const CBaseWnd*>(CWnd::FromHandlePermanent(::GetParent(m_hWnd))))
        frame =
            (*theme)[static_cast<int>(std::min<uint64_t>(parent->GetBkColorIndex(), kThemeSlotCount - 1))];
    // Fills the whole area; the swatch painted over it leaves one DPI unit visible as the frame. A
    // background channel of 0.2 gives 0.8, with the alpha unchanged.
    FillRect(dc, {1 - frame.r, 1 - frame.g, 1 - frame.b, frame.a}, 0, 0, static_cast<float>(cx),
             static_cast<float>(cy));

    const int s = DpiUnit(m->xDpi);
    const int w = cx - 2 * s, h = cy - 2 * s;
    const draw::RectF swatch{static_cast<float>(s), static_cast<float>(s), static_cast<float>(cx - s),
                             static_cast<float>(cy - s)};
    // Needed only when a colour lets the ground show through; the checker also keeps the inverted
    // frame fill from shining through the swatch.
    if (alphaOf(m_nColor) != 255 || alphaOf(m_nSecondColor) != 255) {
        const int d = ScaleByDpi(4, m->xDpi);
        // A tile is two squares wide, so a kept brush of another size belongs to an earlier DPI
        // and is replaced. If that fails, the colours are drawn without a checker.
        if (CheckerTileSize(m_checkerBrush) != 2 * d &&
            draw::failed(CreateCheckerBrush(dc, d, (*theme)[1], (*theme)[2], m_checkerBrush)))
            m_checkerBrush.reset();
        if (m_checkerBrush)
            dc->fillRectangle(swatch, *m_checkerBrush);
    }
    const MONITOR_CONTEXT* monitor = GetDpiContext()->monitorContext;
    // An empty space makes toColorF skip the conversion.
    const XColorSpace display = monitor ? monitor->colorSpace : XColorSpace();
    const draw::ColorF first = toColorF(m_nColor, m_colorSpace, display);
    const draw::ColorF second = toColorF(m_nSecondColor, m_colorSpace, display);

    const auto l = static_cast<float>(s), t = static_cast<float>(s), r = swatch.right, b = swatch.bottom;
    // Integer halves with a shared edge leave no gap: for cx = 21 and s = 1, w is 19, so a left
    // split gives 1 to 10 and 10 to 20.
    const auto halfW = static_cast<float>(w / 2), halfH = static_cast<float>(h / 2);
    draw::RectF one = swatch, two = swatch;
    switch (m_nSplitMode) {
    case COLOR_SPLIT_LEFT:
        one = {l, t, l + halfW, b};
        two = {l + halfW, t, r, b};
        break;
    case COLOR_SPLIT_RIGHT:
        one = {l + halfW, t, r, b};
        two = {l, t, l + halfW, b};
        break;
    case COLOR_SPLIT_TOP:
        one = {l, t, r, t + halfH};
        two = {l, t + halfH, r, b};
        break;
    case COLOR_SPLIT_BOTTOM:
        one = {l, t + halfH, r, b};
        two = {l, t, r, t + halfH};
        break;
    default:
        break;
    }
    FillRect(dc, first, one.left, one.top, one.right, one.bottom);
    FillRect(dc, second, two.left, two.top, two.right, two.bottom);
}

BOOL CColorButton::OnReflectClicked() {
    // Returning 0 passes the click on to the parent as an ordinary BN_CLICKED; returning 1 below
    // marks it as handled, so the parent does not get it.
    if (!m_bOpensDialog)
        return 0;
    ShowColorDialogFor(&m_nColor, m_bAlphaAllowed, this);
    return 1;
}

LRESULT CColorButton::OnMsgDialogColor(WPARAM wParam, LPARAM) {
    // wParam is 64 bits wide in 64-bit builds; the cast keeps the low 32 bits, which hold the
    // colour.
    const int colour = static_cast<int>(static_cast<uint32_t>(wParam));
    SetColor(&colour);
    SendNotifyToParent(this, NC_COLOR_SET, nullptr);
    return 0;
}

LRESULT CColorButton::OnMsgDialogConfirmed(WPARAM wParam, LPARAM) {
    const int colour = static_cast<int>(static_cast<uint32_t>(wParam));
    SetColor(&colour);
    // Sent after SetColor, so a parent that reads the button's colour in its handler gets the
    // confirmed one.
    SendNotifyToParent(this, NC_COLOR_CONFIRMED, nullptr);
    return 0;
}

LRESULT CColorButton::OnMsgDialogCancelled(WPARAM wParam, LPARAM) {
    const int colour = static_cast<int>(static_cast<uint32_t>(wParam));
    // Cancelling also carries a colour to store, and the parent hears of it as a plain
    // NC_COLOR_SET, never as a confirmation.
    SetColor(&colour);
    SendNotifyToParent(this, NC_COLOR_SET, nullptr);
    return 0;
}

BOOL ShowColorDialogFor(const int* colour, BOOL opacityAllowed, CColorButton* button) {
    if (!button || !button->m_hWnd || !colour)
        return 0;
    // An installed opener replaces the library's dialog entirely, and its result goes back to the
    // caller unchanged.
    if (!opener()) // the library's own colour dialog
        return ColorSelection::ShowColorDialogFor(colour, opacityAllowed, button);
    return opener()(colour, opacityAllowed, button);
}

void SetColorDialogOpener(ColorDialogOpener open) {
    // Takes effect for every button from its next dialog on; an empty opener brings back the
    // library's own dialog.
    opener() = std::move(open);
}

} // namespace PECTRL
