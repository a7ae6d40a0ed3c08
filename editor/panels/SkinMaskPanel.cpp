/*
 * Builds the skin-mask controls, lays them out, and passes values between them and the object
 * behind MaskRoad(). UpdateControls and SyncSelectors copy the shown record, the colour box and
 * the mask display into the controls; the command and message handlers carry the user's changes
 * the other way, to the road or to the application host. The two range selectors also depend on
 * each other, as each is painted at the middle of the other's selection, so a change in one has to
 * be followed by repainting the other.
 */
#include "editor/panels/SkinMaskPanel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>

#include "controls/DpiScale.h"
#include "controls/text/UiText.h"
#include "controls/window/ConnectedCtrl.h"
#include "controls/window/WindowFitting.h"

using namespace PECTRL;

namespace {

constexpr UINT kRefineCommand = 210;

/// A theme colour as 8-bit RGB (each component x 255, rounded).
COLORREF themeRgb(const THEME_COLORS* theme, int slot) {
    const draw::ColorF c = (*theme)[slot];
    auto byte = [](float v) { return static_cast<BYTE>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return RGB(byte(c.r), byte(c.g), byte(c.b));
}

// The suffix is added in code, so the mnemonic or unit it carries does not depend on the looked-up
// text.
CString withSuffix(const char16_t* key, const char16_t* suffix) {
    CString text = GetLangString(key);
    text += suffix;
    return text;
}

} // namespace

// These ids must match the ones OnInitWindow gives the controls. 1007 and 1008, the two range
// selectors, have no command entry because they report through the colour drag messages.
BEGIN_MESSAGE_MAP(CSkinMaskPanel, CSliderSubPanel)
afx::onCommandRange(1000, 1004, &CSkinMaskPanel::OnMaskColor),
    afx::onCommandRange(1005, 1006, &CSkinMaskPanel::OnSkinColorMode),
    afx::onMessage(WMP_COLOR_DRAG_BEGIN, &CSkinMaskPanel::OnColorDragBegin),
    afx::onMessage(WMP_COLOR_DRAG_CHANGE, &CSkinMaskPanel::OnColorDrag),
    afx::onMessage(WMP_COLOR_DRAG_END, &CSkinMaskPanel::OnColorDragEnd),
    afx::onCommandRange(1009, 1011, &CSkinMaskPanel::OnColorPickerCommand),
    afx::onMessage(CSkinMaskPanel::kToolNotify, &CSkinMaskPanel::OnToolNotify),
    afx::onCommand(1012, &CSkinMaskPanel::OnLimitToBody),
    afx::onCommand(1013, &CSkinMaskPanel::OnExcludeFeatures),
    afx::onCommand(1014, &CSkinMaskPanel::OnRefineSkinMask),
    END_MESSAGE_MAP()

        CSkinMaskPanel::CSkinMaskPanel(LumidermaParam* record, ISkinMaskHost* app)
    : CSliderSubPanel(LumidermaParam::kSkinMask, record, app, app), m_skinApp(app) {
    SetRoad(std::make_unique<CWindowRoad<CSkinMaskRoad>>(this, record, &m_host));
}

// Destroying the window before the members go means that messages sent on the way out still find
// the child controls and the road in place.
CSkinMaskPanel::~CSkinMaskPanel() {
    if (m_hWnd)
        DestroyWindow();
}

// Has to agree with the steps in LayoutChildren, so a row added there must be added here. The
// eight rows are the mask display, the skin-colour line, three sliders, two check boxes and the
// bottom buttons; the plane and the strip account for the 120 and the 20.
int CSkinMaskPanel::CalcHeight(DPI_METRICS* m) {
    const int row = m->Size(DPI_SIZE_ROW_HEIGHT), gap = m->Size(DPI_SIZE_GAP),
              margin = m->Size(DPI_SIZE_MARGIN);
    return ScaleByDpi(120, m->yDpi) + ScaleByDpi(20, m->yDpi) + 8 * row + 7 * gap + 6 * margin +
           2 * m->Size(DPI_SIZE_LINE);
}

// Children are created at a provisional place left of the visible area and get their real
// positions from LayoutChildren.
BOOL CSkinMaskPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CSliderSubPanel::OnInitWindow(m, theme))
        return 0;
    const int row = m->Size(DPI_SIZE_ROW_HEIGHT);
    const CRect provisional(-100, 0, 0, row);
    m_showMaskLabel.Create(withSuffix(u"IDS_SKINMASKPANEL_SHOW_MASK", u"(&X):"),
                           WS_GROUP | SS_LEFT | SS_CENTERIMAGE, provisional, this, 0xFFFF);
    m_showMaskLabel.SetTextFlag(1);
    // The order is part of the logic: button i gets id 1000 + i, and OnMaskColor turns ids 1001 to
    // 1004 into colours 0 to 3. A slot of -1 marks the button that hides the mask and has no theme
    // colour.
    static const struct {
        int slot;
        const char16_t* tip;
    } colours[5] = {{-1, u"IDS_HIDE"},
                    {0, u"IDS_COLOR_BLACK"},
                    {1, u"IDS_COLOR_WHITE"},
                    {6, u"IDS_COLOR_GREEN"},
                    {9, u"IDS_COLOR_BLUE"}};
    for (int i = 0; i < 5; ++i) {
        const bool none = colours[i].slot < 0;
        m_maskColors[i].Create(none ? RGB(255, 255, 255) : themeRgb(theme, colours[i].slot), provisional,
                               this, static_cast<UINT>(1000 + i), none);
        m_maskColors[i].SetToolTipText(GetLangString(colours[i].tip));
    }
    m_maskColors[0].SetCheck(1);
    m_skinColorLabel.Create(withSuffix(u"IDS_SKINMASKPANEL_SKIN_COLOR", u"(Lab):"),
                            WS_GROUP | SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX, provisional, this, 0xFFFF);
    m_auto.Create(GetLangString(u"IDS_AUTO"), provisional, this, 1005);
    m_custom.Create(GetLangString(u"IDS_CUSTOM"), provisional, this, 1006);
    m_plane.Create(provisional, this, 1007);
    // The ranges are set after Create because the control's own OnInitWindow puts defaults in
    // their place. The selection this leaves is temporary; SyncSelectors supplies the real one.
    m_plane.SetRanges(-50, 50, -10, 80);
    m_strip.Create(provisional, this, 1008);
    m_strip.SetRange(5, 98);
    static const struct {
        const char16_t* image;
        const char16_t* keys;
        const char16_t* tip;
    } pickers[3] = {{u"colorpicker_22", u"[S] ", u"IDS_TOOLTIP_COLORPICKER"},
                    {u"colorpicker_plus_22", u"[Shift+S] ", u"IDS_TOOLTIP_COLORPICKER_EXPAND"},
                    {u"colorpicker_minus_22", u"[Alt+S] ", u"IDS_TOOLTIP_COLORPICKER_EXCLUDE"}};
    for (int i = 0; i < 3; ++i) {
        m_pickers[i].Create(pickers[i].image, provisional, this, static_cast<UINT>(1009 + i));
        CString tip = pickers[i].keys;
        tip += GetLangString(pickers[i].tip);
        m_pickers[i].SetToolTipText(tip);
    }
    // Starts a new keyboard group at the first picker, so the group begun by the skin-colour label
    // ends before it.
    m_pickers[0].ModifyStyle(0, WS_GROUP);
    static const char16_t* const keys[] = {u"IDS_SKINMASKPANEL_TOLERANCE", u"IDS_FEATHER", u"IDS_OPACITY"};
    if (!CreateSliderRows(m_sliders, keys))
        return 0;
    m_limitToBody.Create(GetLangString(u"IDS_SKINMASKPANEL_LIMIT_TO_BODY"), provisional, this, 1012);
    m_excludeFeatures.Create(GetLangString(u"IDS_SKINMASKPANEL_EXCLUDE_FEATURES"), provisional, this, 1013);
    m_refine.Create(GetLangString(u"IDS_SKINMASKPANEL_REFINE_SKINMASK"), provisional, this, 1014);
    m_lines[0].Create(0, this);
    m_lines[1].Create(0, this);
    return 1;
}

void CSkinMaskPanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    CSliderSubPanel::LayoutChildren(cx, cy, m);
    // Below three rows the slider creation in OnInitWindow has not completed, and the controls
    // created after it do not exist yet.
    if (m_sliders.size() < 3)
        return;
    const int row = m->Size(DPI_SIZE_ROW_HEIGHT), gap = m->Size(DPI_SIZE_GAP),
              margin = m->Size(DPI_SIZE_MARGIN);
    // The mask display: the label, then the five colour buttons, two rows wide each where that fits
    // the panel (the right column at its least width leaves less) and narrower where it does not.
    int y = margin;
    m_showMaskLabel.MoveWindow(margin, y, cx / 2, row, 1);
    // The label is first given a rough width and then fitted to its text; the fitted width decides
    // where the buttons start.
    const int labelWidth = m_showMaskLabel.FitOwnerToText(m, 1, 0, cx - 2 * margin);
    int x = margin + labelWidth + gap;
    const int count = static_cast<int>(std::size(m_maskColors));
    // Five buttons share what is left after four gaps. With cx = 300, x = 100, margin 8, gap 4 and
    // row 20 the room is 176 / 5 = 35, so the buttons are 35 wide instead of 40. They never get
    // narrower than one row height.
    const int room = (cx - margin - x - (count - 1) * gap) / count;
    const int colourWidth = std::max(row, std::min(2 * row, room));
    for (CColorRadioButton& b : m_maskColors) {
        b.MoveWindow(x, y - ScaleByDpi(2, m->yDpi), colourWidth, row + ScaleByDpi(4, m->yDpi), 1);
        x += colourWidth + gap;
    }
    y += row + margin;
    y = m_lines[0].Place(&y) + margin;
    // The skin colour: label and the automatic/custom pair, the pickers left of the two selectors.
    m_skinColorLabel.MoveWindow(margin, y, cx / 2, row, 1);
    const int skinWidth = m_skinColorLabel.FitOwnerToText(m, 1, 0, cx - 2 * margin);
    LayoutTextPair(&m_auto, &m_custom, y, margin + skinWidth + gap);
    y += row + gap;
    // The horizontal dpi is used for both sides to keep the pickers square. The column of three
    // starts level with the top of the plane.
    const int picker = ScaleByDpi(23, m->xDpi);
    for (int i = 0; i < 3; ++i)
        m_pickers[i].MoveWindow(margin, y + i * (picker + gap), picker, picker, 1);
    const int selectorX = margin + picker + gap;
    const int planeHeight = ScaleByDpi(120, m->yDpi), stripHeight = ScaleByDpi(20, m->yDpi);
    m_plane.MoveWindow(selectorX, y, cx - margin - selectorX, planeHeight, 1);
    y += planeHeight + gap;
    m_strip.MoveWindow(selectorX, y, cx - margin - selectorX, stripHeight, 1);
    y += stripHeight + gap;
    for (SLIDER_ROW& r : m_sliders)
        y = SliderRow_Layout(&r, y, cx);
    const int checkMax = cx - 3 * margin;
    m_limitToBody.MoveWindow(margin, y, checkMax, row, 1);
    m_limitToBody.FitOwnerToText(m, 1, 0, checkMax);
    y += row + gap;
    m_excludeFeatures.MoveWindow(margin, y, checkMax, row, 1);
    m_excludeFeatures.FitOwnerToText(m, 1, 0, checkMax);
    y += row + margin;
    y = m_lines[1].Place(&y) + margin;
    PlaceResetButton(cx - margin, y, m);
    // Half a gap higher and one gap taller than a row, which keeps the button centred on the row
    // it shares with the reset button.
    m_refine.MoveWindow(margin, y - gap / 2, cx / 2, row + gap, 1);
    m_refine.FitOwnerToText(m, 1, 0, 0xFFFF);
}

void CSkinMaskPanel::UpdateControls() {
    CSliderSubPanel::UpdateControls();
    int32_t show = 0, colour = 0;
    m_skinApp->GetMaskDisplay(show, colour);
    // The button index is the colour plus one; a value outside 1..3 falls back to button 1.
    const int colourButton = colour == 3 ? 4 : colour == 2 ? 3 : colour == 1 ? 2 : 1;
    for (int i = 1; i < 5; ++i)
        m_maskColors[i].SetMarked(0);
    // While the mask is hidden, the hide button is checked and the remembered colour is only
    // marked, so the user still sees which colour is set. The marks are cleared beforehand so that
    // a former colour does not keep one.
    if (show == 0) {
        m_maskColors[0].SetCheck(1);
        m_maskColors[colourButton].SetMarked(1);
    } else {
        m_maskColors[colourButton].SetCheck(1);
    }
    const SkinMaskParams& mask = MaskRoad().ShownRecord().skinMask;
    (mask.auto_ ? m_auto : m_custom).SetCheck(1);
    SyncSelectors();
    m_limitToBody.SetCheck(mask.restrict_to_body ? 1 : 0);
    m_excludeFeatures.SetCheck(mask.exclude_features ? 1 : 0);
}

// The box holds L low and high, then c low and high, then d low and high. The selections go in
// first, because the paint colours are taken from what the controls hold after limiting them. L
// 30..70 paints the plane at 50; c 0..20 with d 10..30 paints the strip at c = 10, d = 20. These
// setters send no drag message, so copying values in does not come back as a user change.
void CSkinMaskPanel::SyncSelectors() {
    const SkinColorBox& box = MaskRoad().ShownBox();
    m_plane.SetSelection(box[2], box[3], box[4], box[5]);
    m_strip.SetSelection(box[0], box[1]);
    m_plane.SetLightness((m_strip.Low() + m_strip.High()) / 2);
    const double* cd = m_plane.Selection();
    m_strip.SetChroma((cd[0] + cd[1]) / 2, (cd[2] + cd[3]) / 2);
    const bool sample = MaskRoad().SampleShown();
    // The sample's ranges are set before it is shown, so it appears at its new place at once.
    if (sample) {
        const SkinColorBox& s = MaskRoad().SampleBox();
        m_strip.SetSampleRange(s[0], s[1]);
        m_plane.SetSampleRange(s[2], s[3], s[4], s[5]);
    }
    m_strip.ShowSample(sample);
    m_plane.ShowSample(sample);
}

// The road decides which picker is active and the buttons just follow. One that is already right
// is left untouched, and an id matching none of the three deselects them all.
void CSkinMaskPanel::SyncPickers() {
    const int selected = MaskRoad().SelectedPickerButton();
    for (int i = 0; i < 3; ++i) {
        const bool on = selected == 1009 + i;
        if (on != (m_pickers[i].IsSelected() != 0))
            on ? m_pickers[i].Select() : m_pickers[i].Deselect();
    }
}

void CSkinMaskPanel::ToggleColorPicker() {
    MaskRoad().ToggleColorPicker();
    SyncPickers();
}

void CSkinMaskPanel::OnColorPickerCommand(UINT id) {
    MaskRoad().OnColorPickerCommand(static_cast<int>(id));
    SyncPickers();
}

void CSkinMaskPanel::OnMaskColor(UINT id) {
    // The current colour is read first so that hiding the mask writes it back unchanged;
    // UpdateControls can then still mark it. Id 1003, for example, shows the mask in colour 2.
    int32_t show = 0, colour = 0;
    m_skinApp->GetMaskDisplay(show, colour);
    if (id == 1000)
        show = 0;
    else
        show = 1, colour = static_cast<int32_t>(id) - 1001;
    m_skinApp->SetMaskDisplay(show, colour);
    UpdateControls();
    m_app->Rerender();
    m_app->RefreshNavigator(nullptr);
}

void CSkinMaskPanel::OnSkinColorMode(UINT id) {
    MaskRoad().OnSkinColorMode(static_cast<int>(id));
}

// Both check boxes go through the same OnCheckBox call, so the id tells the road which setting the
// state belongs to.
void CSkinMaskPanel::OnLimitToBody() {
    MaskRoad().OnCheckBox(1012, m_limitToBody.GetCheck() != 0);
}

void CSkinMaskPanel::OnExcludeFeatures() {
    MaskRoad().OnCheckBox(1013, m_excludeFeatures.GetCheck() != 0);
}

// This command goes to the application host, not to the road.
void CSkinMaskPanel::OnRefineSkinMask() {
    m_skinApp->OnAppCommand(kRefineCommand);
}

namespace {

/// A range control of the skin-mask panel is being dragged (there is one panel per process).
std::atomic<bool> g_rangeDragged{false};

} // namespace

// The flag is atomic, so other threads can ask without a data race.
bool CSkinMaskPanel::IsRangeDragged() {
    return g_rangeDragged.load();
}

// The flag is raised before the road is told, so that whatever the road does in response already
// sees a drag in progress.
LRESULT CSkinMaskPanel::OnColorDragBegin(WPARAM, LPARAM) {
    g_rangeDragged = true;
    MaskRoad().OnColorDragBegin();
    return 0;
}

// lParam is only compared with the addresses of the two selectors, never dereferenced, and another
// sender is ignored. The dragged control already holds its new selection, so just the other one is
// repainted, at the new middle.
LRESULT CSkinMaskPanel::OnColorDrag(WPARAM, LPARAM lParam) {
    const auto* sender = reinterpret_cast<const CColorSelCtrl*>(lParam);
    if (sender == static_cast<const CColorSelCtrl*>(&m_plane)) {
        const double* s = m_plane.Selection();
        MaskRoad().OnColorDrag(SELECTOR_CHROMA_PLANE, s[0], s[1], s[2], s[3]);
        m_strip.SetChroma((s[0] + s[1]) / 2, (s[2] + s[3]) / 2);
    } else if (sender == static_cast<const CColorSelCtrl*>(&m_strip)) {
        MaskRoad().OnColorDrag(SELECTOR_LIGHTNESS_STRIP, m_strip.Low(), m_strip.High());
        m_plane.SetLightness((m_strip.Low() + m_strip.High()) / 2);
    }
    return 0;
}

// The flag is lowered first, so work the road does at the end of the drag no longer counts as part
// of it.
LRESULT CSkinMaskPanel::OnColorDragEnd(WPARAM, LPARAM) {
    g_rangeDragged = false;
    MaskRoad().OnColorDragEnd();
    return 0;
}

LRESULT CSkinMaskPanel::OnToolNotify(WPARAM wParam, LPARAM lParam) {
    const int code = static_cast<int>(wParam);
    if (code < 100 || code > 105)
        return 0;
    // Only codes 102 to 104 carry a data pointer in lParam; for 100, 101 and 105 it is not
    // interpreted and the road gets null.
    const bool withData = code >= 102 && code <= 104;
    MaskRoad().OnToolNotify(code, withData ? reinterpret_cast<const COLORPICK_DATA*>(lParam) : nullptr);
    // The road has handled the notification by now, so the selectors, the sample marker and the
    // picker buttons are read back from its new state.
    SyncSelectors();
    SyncPickers();
    return 0;
}
