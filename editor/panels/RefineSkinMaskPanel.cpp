/*
 * Connects the refine controls to a shared brush tool and to the host that owns the masks. Control
 * edits go into the brush as a whole settings record, and the brush's notifications bring its
 * settings back into the controls through UpdateControls. While that copy runs, m_updating is
 * above zero and scroll messages are ignored, which keeps the two directions from feeding each
 * other. Mask operations and the end of the mode go straight to the host. The brush may be null,
 * in which case the brush controls have no effect.
 */
#include "editor/panels/RefineSkinMaskPanel.h"

#include "controls/DpiScale.h"
#include "controls/text/UiText.h"
#include "controls/window/ConnectedCtrl.h"
#include "controls/window/WindowFitting.h"
#include "foundation/text/XFormat.h"

using namespace PECTRL;

namespace {

/// The slider rows: label key, range, and the default the brush starts with.
struct RefineRow {
    const char16_t* key;
    int minimum;
    int maximum;
};
// The order is a contract: the start values, UpdateControls and OnMsgHScroll all address the rows
// by index, and row 3 is the one disabled for the eraser.
constexpr RefineRow kRows[4] = {
    {u"IDS_SIZE", 1, 100}, {u"IDS_FEATHER", 0, 100}, {u"IDS_FLOW", 1, 100}, {u"IDS_OPACITY", 1, 100}};
constexpr int kFirstSlider = 1009;

} // namespace

BEGIN_MESSAGE_MAP(CRefineSkinMaskPanel, CSubPanel)
afx::onMessage(CRefineSkinMaskPanel::kToolNotify, &CRefineSkinMaskPanel::OnToolNotify),
    afx::onCommandRange(1000, 1001, &CRefineSkinMaskPanel::OnTarget),
    afx::onCommand(1002, &CRefineSkinMaskPanel::OnBrush),
    afx::onCommand(1003, &CRefineSkinMaskPanel::OnEraser),
    afx::onCommand(1004, &CRefineSkinMaskPanel::OnAutoMask),
    afx::onMessage(WM_HSCROLL, &CRefineSkinMaskPanel::OnMsgHScroll),
    afx::onCommand(1005, &CRefineSkinMaskPanel::OnResetMask),
    afx::onCommand(1006, &CRefineSkinMaskPanel::OnClearMask),
    afx::onCommand(1007, &CRefineSkinMaskPanel::OnSoftenEdge),
    afx::onCommand(1008, &CRefineSkinMaskPanel::OnShowPainted),
    afx::onCommand(SUBPANEL_CANCEL, &CRefineSkinMaskPanel::OnCancelMode),
    afx::onCommand(SUBPANEL_APPLY, &CRefineSkinMaskPanel::OnApply),
    END_MESSAGE_MAP()

        CRefineSkinMaskPanel::CRefineSkinMaskPanel(IRefineHost* app, IMGWND_TOOL::CPairBrushTool* brush)
    : m_app(app), m_brush(brush) {
    m_buttonKinds = {SUBPANEL_APPLY, SUBPANEL_CANCEL};
}

CRefineSkinMaskPanel::~CRefineSkinMaskPanel() {
    // The brush outlives the panel: it must not send to a panel that is gone.
    if (m_brush && m_brush->GetNotifyWnd() == this)
        m_brush->SetNotifyWnd(nullptr);
    // The window is destroyed here, while the child control members still exist.
    if (m_hWnd)
        DestroyWindow();
}

// Must match LayoutChildren. The nine rows are targets, brush or eraser, four sliders, auto mask,
// push buttons and the bottom row; each slider row is counted as a row height plus a gap. Changing
// a row or margin there means changing this sum.
int CRefineSkinMaskPanel::CalcHeight(DPI_METRICS* m) {
    return 9 * m->Size(DPI_SIZE_ROW_HEIGHT) + 6 * m->Size(DPI_SIZE_MARGIN) + 7 * m->Size(DPI_SIZE_GAP) +
           2 * m->Size(DPI_SIZE_LINE);
}

BOOL CRefineSkinMaskPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CSubPanel::OnInitWindow(m, theme))
        return 0;
    // A placeholder left of the client area; LayoutChildren gives the controls their real places.
    const CRect provisional(-100, 0, 0, m->Size(DPI_SIZE_ROW_HEIGHT));
    m_expand.Create(GetLangString(u"IDS_SKINMASKPANEL_EXPAND"), provisional, this, 1000);
    // WS_GROUP marks where a keyboard group starts, so arrow keys stay within one radio pair. The
    // brush radio opens the second pair and the first slider label ends it.
    m_expand.ModifyStyle(0, WS_GROUP);
    m_expand.SetFontIndex(2);
    m_exclude.Create(GetLangString(u"IDS_SKINMASKPANEL_EXCLUDE"), provisional, this, 1001);
    m_exclude.SetFontIndex(2);
    m_brushRadio.Create(GetLangString(u"IDS_BRUSH"), provisional, this, 1002);
    m_brushRadio.ModifyStyle(0, WS_GROUP);
    m_eraserRadio.Create(GetLangString(u"IDS_ERASER"), provisional, this, 1003);
    BRUSH_SETTINGS defaults;
    InitBrushSettings(defaults);
    const int starts[4] = {defaults.size, defaults.feather, defaults.flow, defaults.opacity};
    m_sliders = std::vector<SLIDER_ROW>(4);
    int id = kFirstSlider;
    for (int i = 0; i < 4; ++i) {
        if (!SliderRow_Create(&m_sliders[i], GetLangString(kRows[i].key), this, &id))
            return 0;
        SliderRow_SetRange(&m_sliders[i], kRows[i].minimum, kRows[i].maximum, 5, 0);
        m_sliders[i].slider.SetDefaultPos(starts[i]);
        m_sliders[i].slider.SetPos(starts[i]);
    }
    m_sliders[0].label.ModifyStyle(0, WS_GROUP);
    m_autoMask.Create(GetLangString(u"IDS_AUTOMASK"), provisional, this, 1004);
    const std::u16string tip =
        formatWString(XLocale::currentLocale(), GetLangString(u"IDS_TOOLTIP_BRUSH_AUTOMASK"),
                      GetKeyName(VK_SHIFT).c_str(), GetLangString(u"IDS_AUTOMASK"));
    m_autoMask.SetToolTipText(tip.c_str());
    m_reset.Create(GetLangString(u"IDS_RESET"), provisional, this, 1005);
    m_clear.Create(GetLangString(u"IDS_CLEAR"), provisional, this, 1006);
    m_soften.Create(GetLangString(u"IDS_SOFTENEDGE"), provisional, this, 1007);
    m_showPainted.Create(GetLangString(u"IDS_SKINMASKPANEL_SHOW_PAINTED_AREA"), provisional, this, 1008);
    m_lines[0].Create(0, this);
    m_lines[1].Create(0, this);
    m_lines[1].ModifyStyle(0, WS_GROUP);
    // The brush's current settings replace the start values set above. Without a brush the sliders
    // stay at those defaults.
    if (m_brush) {
        UpdateControls();
        m_brush->SetNotifyWnd(this);
    }
    return 1;
}

void CRefineSkinMaskPanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    CSubPanel::LayoutChildren(cx, cy, m);
    // Layout can be asked for before the rows are created, and the code below relies on row 3.
    if (m_sliders.size() < 4 || !m_sliders[3].value.m_hWnd)
        return;
    const int H = m->Size(DPI_SIZE_ROW_HEIGHT), G = m->Size(DPI_SIZE_GAP), M = m->Size(DPI_SIZE_MARGIN);
    const int L = m->Size(DPI_SIZE_LABEL_WIDTH);
    m_expand.MoveWindow(0, 0, cx / 2, H + 2 * M, 1);
    // The second half takes the odd pixel: a width of 301 splits into 150 and 151.
    m_exclude.MoveWindow(cx / 2, 0, cx - cx / 2, H + 2 * M, 1);
    int y = H + 2 * M;
    y = m_lines[0].Place(&y) + M;
    LayoutTextPair(&m_brushRadio, &m_eraserRadio, y, L + M + 2 * G);
    y += H + G;
    for (SLIDER_ROW& row : m_sliders)
        y = SliderRow_Layout(&row, y, cx);
    // The auto-mask box in the label column, its right edge on the labels' right edge.
    CRect label;
    // Valid only after the slider rows are placed above. The rectangle comes in screen
    // coordinates, hence the conversion.
    m_sliders[3].label.GetWindowRect(&label);
    ScreenToClient(&label);
    m_autoMask.MoveWindow(label.left, y, label.Width(), label.Height(), 1);
    const int boxWidth = m_autoMask.FitOwnerToText(m, 0, 0, 0xFFFF);
    // A text wider than the label column still starts inside the panel.
    if (label.right - boxWidth < M)
        m_autoMask.MoveWindow(M, y, boxWidth, label.Height(), 1);
    y += H + G;
    // Placed from the right edge leftwards, so Reset ends up rightmost. Each button starts at a
    // scaled width of 50, is fitted to its text, and the fitted width decides where the next one
    // ends.
    int right = cx - M;
    for (CTextPushButton* b : {&m_reset, &m_clear, &m_soften}) {
        b->MoveWindow(right - ScaleByDpi(50, m->xDpi), y, ScaleByDpi(50, m->xDpi), H + G, 1);
        const int width = b->FitOwnerToText(m, 0, 0, 0xFFFF);
        right -= width + G;
    }
    y += H + G + M;
    y = m_lines[1].Place(&y) + M;
    m_showPainted.MoveWindow(M, y, cx / 2, H, 1);
    m_showPainted.FitOwnerToText(m, 1, 0, 0xFFFF);
    LayoutTextRowRightToLeft(&m_applyButton, &m_cancelButton, &m_splitLines[0], y, cx - M);
}

void CRefineSkinMaskPanel::Refresh() {
    RelayoutStoredSize(1);
    (m_app->RefineTarget() == 1 ? m_expand : m_exclude).SetCheck(1);
    UpdateControls();
    m_showPainted.SetCheck(m_app->ShowPaintedArea() ? 1 : 0);
}

void CRefineSkinMaskPanel::UpdateControls() {
    if (!m_hWnd || !m_brush)
        return;
    // Moving a slider may send a scroll message. Without this guard OnMsgHScroll could write a
    // half-copied mix, such as the new size with the old feather, back into the brush.
    ++m_updating;
    const BRUSH_SETTINGS& s = m_brush->GetSettings();
    const bool eraser = s.mode == 1;
    (eraser ? m_eraserRadio : m_brushRadio).SetCheck(1);
    SliderRow_Enable(&m_sliders[3], !eraser);
    const int values[4] = {s.size, s.feather, s.flow, s.opacity};
    for (int i = 0; i < 4; ++i)
        m_sliders[i].slider.SetPos(values[i]);
    // Ticked for the stored setting or for the brush's Shift state, so the box can show on while
    // the setting itself is off.
    m_autoMask.SetCheck(s.autoMask || m_brush->GetShiftAutoMask() ? 1 : 0);
    --m_updating;
}

LRESULT CRefineSkinMaskPanel::OnToolNotify(WPARAM wParam, LPARAM) {
    // UpdateControls raises the counter to 2 and returns it to 1, so the guard holds until the
    // reset below.
    m_updating = 1;
    if (wParam == IMGWND_TOOL::BRUSH_NOTIFY_SETTINGS)
        UpdateControls();
    else if (wParam == IMGWND_TOOL::BRUSH_NOTIFY_STROKE_BEGIN)
        m_app->StoreRefineMask();
    m_updating = 0;
    // Handled after the guard is cleared, since cancelling calls into the host to end the mode.
    if (wParam == kNotifyEscape)
        OnCancelMode();
    return 0;
}

LRESULT CRefineSkinMaskPanel::OnMsgHScroll(WPARAM wParam, LPARAM) {
    if (LOWORD(wParam) == SB_ENDSCROLL || m_updating || !m_brush)
        return 0;
    // Starts from a copy so that the mode and auto mask survive; only the four slider fields are
    // replaced.
    BRUSH_SETTINGS s;
    CopyBrushSettings(s, m_brush->GetSettings());
    // Read from the value boxes, which lets a drag and a typed number share this path.
    s.size = m_sliders[0].value.GetValue();
    s.feather = m_sliders[1].value.GetValue();
    s.flow = m_sliders[2].value.GetValue();
    s.opacity = m_sliders[3].value.GetValue();
    m_brush->SetSettings(s);
    return 0;
}

BOOL CRefineSkinMaskPanel::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // A typed value applies at once, as a drag of its slider would.
    if (header && header->code == NC_VALUE_CHANGED && header->idFrom >= kFirstSlider + 1 &&
        header->idFrom <= kFirstSlider + 7)
        OnMsgHScroll(MAKEWPARAM(SB_THUMBTRACK, 0), 0);
    return CSubPanel::OnNotify(wParam, lParam, result);
}

// Id 1000 selects target 1, and 1001 selects target 0.
void CRefineSkinMaskPanel::OnTarget(UINT id) {
    m_app->SetRefineTarget(id == 1000 ? 1 : 0);
}

void CRefineSkinMaskPanel::OnBrush() {
    // The tool applies the record (its cursor too) and tells the panel (102).
    if (m_brush)
        m_brush->UseBrush();
}

void CRefineSkinMaskPanel::OnEraser() {
    if (m_brush)
        m_brush->UseEraser();
}

void CRefineSkinMaskPanel::OnAutoMask() {
    if (m_brush)
        m_brush->SetAutoMask(m_autoMask.GetCheck() ? 1 : 0);
}

// The host's method names do not follow the button captions: Reset calls ClearRefineMask, while
// Clear calls ApplyRefineMask.
void CRefineSkinMaskPanel::OnResetMask() {
    m_app->ClearRefineMask();
}

void CRefineSkinMaskPanel::OnClearMask() {
    m_app->ApplyRefineMask();
}

void CRefineSkinMaskPanel::OnSoftenEdge() {
    m_app->SmoothRefineMask();
}

// Despite its name, the host call carries the painted-area display switch, not the brush's auto
// mask.
void CRefineSkinMaskPanel::OnShowPainted() {
    m_app->SetRefineAutoMask(m_showPainted.GetCheck() != 0);
}

void CRefineSkinMaskPanel::OnApply() {
    m_app->RefreshResult(1);
}

// Shared by the Cancel button and the brush's Escape notification, so both discard the painted
// masks alike.
void CRefineSkinMaskPanel::OnCancelMode() {
    m_app->RefreshResult(0);
}
