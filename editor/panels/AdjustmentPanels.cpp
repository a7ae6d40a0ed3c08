/*
 * Creates, places and refreshes the controls of three slider panels that follow one pattern.
 * OnInitWindow creates the controls at a provisional rectangle, LayoutChildren then places them
 * from top to bottom, and UpdateControls sets buttons, gauge and enabled rows from the record the
 * road shows. CalcHeight adds up the rows, gaps, margins and lines that LayoutChildren steps
 * through, so a change to one needs the matching change in the other. The button handlers write
 * their fields into the record directly.
 */
#include "editor/panels/AdjustmentPanels.h"

#include "controls/text/UiText.h"
#include "controls/window/WindowFitting.h"
#include "editor/history/History.h"

using namespace PECTRL;

namespace {

/// The sizes the panels lay out with, in device pixels of the panel's metrics.
struct PanelSizes {
    explicit PanelSizes(const DPI_METRICS* m)
        : row(m->Size(DPI_SIZE_ROW_HEIGHT)), gap(m->Size(DPI_SIZE_GAP)), margin(m->Size(DPI_SIZE_MARGIN)),
          label(m->Size(DPI_SIZE_LABEL_WIDTH)), line(m->Size(DPI_SIZE_LINE)) {}
    /// Where the slider column starts.
    int sliderX() const { return margin + label + 2 * gap; }
    int row, gap, margin, label, line;
};

// The rectangle spans x from -100 to 0, just left of the panel's client area, so a new control
// stays out of view until LayoutChildren moves it. Its height is already that of a row.
const CRect kProvisional(int rowHeight) {
    return CRect(-100, 0, 0, rowHeight);
}

/// A heading label (vertically centred, cut with an ellipsis).
BOOL CreateHeading(CLabel& label, const char16_t* key, CWnd* panel, int rowHeight) {
    return label.Create(GetLangString(key), SS_CENTERIMAGE | SS_ENDELLIPSIS, kProvisional(rowHeight), panel,
                        0xFFFF);
}

/// Places the rows from y; the y one gap below the last row's bottom edge.
int LayoutRows(std::vector<SLIDER_ROW>& rows, size_t first, size_t count, int y, int width) {
    // The second bound keeps a range that reaches past the last row from reading outside the
    // vector; y is then returned as it stood after the last row placed.
    for (size_t i = first; i < first + count && i < rows.size(); ++i)
        y = SliderRow_Layout(&rows[i], y, width);
    return y;
}

} // namespace

// ---- skin details ----

BEGIN_MESSAGE_MAP(CSkinDetailsPanel, CSliderSubPanel)
afx::onCommandRange(1000, 1001, &CSkinDetailsPanel::OnPortraitSizeMode),
    END_MESSAGE_MAP()

        CSkinDetailsPanel::CSkinDetailsPanel(LumidermaParam* record, IAdjustmentHost* app)
    : CSliderSubPanel(LumidermaParam::kSkinDetails, record, app) {}

CSkinDetailsPanel::~CSkinDetailsPanel() {
    // The window goes while the child controls, which are members of this class, still exist; by
    // the time the base destructor runs they have already been destroyed.
    if (m_hWnd)
        DestroyWindow();
}

int CSkinDetailsPanel::CalcHeight(DPI_METRICS* m) {
    const PanelSizes s(m);
    // Seven rows are the heading, five smoothing sliders and the reset button; the portrait block
    // takes the gauge's height, s.label, instead of rows. The five gaps are one under the heading
    // and four between the sliders, and the six margins lie around the two lines, the gauge and
    // the panel's top and bottom.
    return 7 * s.row + 6 * s.margin + 5 * s.gap + s.label + 2 * s.line;
}

BOOL CSkinDetailsPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CSliderSubPanel::OnInitWindow(m, theme))
        return 0;
    const int row = m->Size(DPI_SIZE_ROW_HEIGHT);
    CreateHeading(m_heading, u"IDS_SKINDETAILSPANEL_SMOOTHING", this, row);
    // The keys and the tracks below run in parallel, in the order of the road's skin detail
    // sliders. LayoutChildren relies on the portrait size being the sixth row.
    static const char16_t* const keys[] = {u"IDS_AMOUNT",
                                           u"IDS_SKINDETAILSPANEL_FINE",
                                           u"IDS_SKINDETAILSPANEL_MEDIUM",
                                           u"IDS_SKINDETAILSPANEL_COARSE",
                                           u"IDS_BALANCE",
                                           u"IDS_SKINDETAILSPANEL_PORTRAIT_SIZE"};
    static const int tracks[] = {0, 0, 0, 0, 1, 0};
    if (!CreateSliderRows(m_sliders, keys, tracks))
        return 0;
    // The portrait-size label sits above its slider: left-aligned, and it starts a tab group.
    SLIDER_ROW& portrait = m_sliders.back();
    // CreateSliderRows has already made this label, so its window must be destroyed before the
    // same object can create another with different styles.
    portrait.label.DestroyWindow();
    portrait.label.Create(GetLangString(keys[5]), WS_GROUP | SS_LEFT | SS_CENTERIMAGE | SS_ENDELLIPSIS,
                          kProvisional(row), this, 0xFFFF);
    m_gauge.Create(kProvisional(row), this);
    m_auto.Create(GetLangString(u"IDS_AUTO"), kProvisional(row), this, 1000);
    m_auto.ModifyStyle(0, WS_GROUP);
    m_custom.Create(GetLangString(u"IDS_CUSTOM"), kProvisional(row), this, 1001);
    m_lines[0].Create(0, this);
    m_lines[1].Create(0, this);
    return 1;
}

void CSkinDetailsPanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    CSliderSubPanel::LayoutChildren(cx, cy, m);
    // The code below indexes m_sliders[5], so nothing is placed until all six rows exist.
    if (m_sliders.size() < 6)
        return;
    const PanelSizes s(m);
    m_heading.MoveWindow(s.sliderX(), s.margin, cx - s.margin - s.sliderX(), s.row, 1);
    m_heading.FitOwnerToText(m, 1, 0, cx - s.margin - s.sliderX());
    // LayoutRows returns a y one gap below the last slider; that gap is taken back and a margin
    // used instead. Only the first five rows are laid out this way, as the portrait row is placed
    // by hand beside the gauge.
    int y = LayoutRows(m_sliders, 0, 5, s.margin + s.row + s.gap, cx) - s.gap + s.margin;
    y = m_lines[0].Place(&y) + s.margin;
    m_gauge.MoveWindow(s.margin, y, s.label, s.label, 1);
    // Three lines (label, the auto/custom pair, slider and value box) centred on the gauge.
    const int block = 3 * s.row + 2 * s.gap;
    // With a gauge of 100, rows of 20 and gaps of 5 the block is 70 high, so its first line starts
    // 15 below the gauge's top. A block taller than the gauge would start above it.
    int line = y + (s.label - block) / 2;
    SLIDER_ROW& portrait = m_sliders[5];
    portrait.label.MoveWindow(s.sliderX(), line, cx - s.margin - s.sliderX(), s.row, 1);
    portrait.label.FitOwnerToText(m, 1, 0, cx - s.margin - s.sliderX());
    line += s.row + s.gap;
    LayoutTextPair(&m_auto, &m_custom, line, s.sliderX());
    line += s.row + s.gap;
    const int valueWidth = m->Size(DPI_SIZE_VALUE_WIDTH);
    portrait.slider.MoveWindow(s.sliderX(), line, cx - s.margin - valueWidth - s.gap - s.sliderX(), s.row, 1);
    portrait.value.MoveWindow(cx - s.margin - valueWidth, line, valueWidth, s.row, 1);
    // Continues from the gauge's bottom edge, not from the three lines beside it, because y still
    // holds the gauge's top.
    y += s.label + s.margin;
    y = m_lines[1].Place(&y) + s.margin;
    PlaceResetButton(cx - s.margin, y, m);
}

void CSkinDetailsPanel::UpdateControls() {
    CSliderSubPanel::UpdateControls();
    const SkinDetailsParams& d = Road().ShownRecord().skinDetails;
    (d.auto_portrait_size ? m_auto : m_custom).SetCheck(1);
    // The record holds a percentage and the gauge takes a fraction: 50 becomes 0.5.
    m_gauge.SetPortraitSize(d.portrait_size * 0.01);
}

void CSkinDetailsPanel::OnPortraitSizeMode(UINT id) {
    SkinDetailsParams& d = m_record->skinDetails;
    // Switching to custom keeps the current size, so the picture does not change and neither a
    // render nor a history step is asked for.
    if (id == 1001) {
        d.auto_portrait_size = false;
        return;
    }
    // Choosing automatic while it is already on must not add a history step.
    if (d.auto_portrait_size)
        return;
    d.auto_portrait_size = true;
    const int automatic = m_app->AutoPortraitSize();
    // The mode is stored by now; when the custom size happens to equal the automatic one, there is
    // nothing to redraw or record.
    if (d.portrait_size == automatic)
        return;
    d.portrait_size = automatic;
    // The road holds its own slider positions, so it has to read the new size back before the host
    // renders and records the step.
    m_road->UpdateControls();
    m_app->Rerender();
    m_app->OnParamChanged(17, GetLangString(u"IDS_AUTO"));
}

// ---- skin imperfections ----

CSkinImperfectPanel::CSkinImperfectPanel(LumidermaParam* record, IAdjustmentHost* app)
    : CSliderSubPanel(LumidermaParam::kSkinImperfect, record, app) {}

CSkinImperfectPanel::~CSkinImperfectPanel() {
    if (m_hWnd)
        DestroyWindow();
}

int CSkinImperfectPanel::CalcHeight(DPI_METRICS* m) {
    const PanelSizes s(m);
    // Ten rows are two headings, one plus six sliders and the reset button. The seven gaps are one
    // under each heading and five between the six lower sliders.
    return 10 * s.row + 7 * s.gap + 6 * s.margin + 2 * s.line;
}

BOOL CSkinImperfectPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CSliderSubPanel::OnInitWindow(m, theme))
        return 0;
    const int row = m->Size(DPI_SIZE_ROW_HEIGHT);
    CreateHeading(m_headings[0], u"IDS_REDUCE_EYE_BAGS", this, row);
    // The first key belongs to the eye bags slider and the second to the amount of the even skin
    // tone group. LayoutChildren and UpdateControls depend on this order.
    static const char16_t* const keys[] = {u"IDS_AMOUNT",     u"IDS_AMOUNT",       u"IDS_REDNESS",
                                           u"IDS_BRIGHTNESS", u"IDS_COLOR_YELLOW", u"IDS_BRIGHTNESS",
                                           u"IDS_BALANCE"};
    static const int tracks[] = {1, 0, 0, 1, 0, 1, 8};
    if (!CreateSliderRows(m_sliders, keys, tracks))
        return 0;
    CreateHeading(m_headings[1], u"IDS_SKINIMPERFECTPANEL_EVEN_SKIN_TONE", this, row);
    m_lines[0].Create(0, this);
    m_lines[1].Create(0, this);
    return 1;
}

void CSkinImperfectPanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    CSliderSubPanel::LayoutChildren(cx, cy, m);
    if (m_sliders.size() < 7)
        return;
    const PanelSizes s(m);
    m_headings[0].MoveWindow(s.sliderX(), s.margin, cx - s.margin - s.sliderX(), s.row, 1);
    // The eye bags group is a single row, closed by a line; the other six rows follow under the
    // second heading.
    int y = LayoutRows(m_sliders, 0, 1, s.margin + s.row + s.gap, cx) - s.gap + s.margin;
    y = m_lines[0].Place(&y) + s.margin;
    m_headings[1].MoveWindow(s.sliderX(), y, cx - s.margin - s.sliderX(), s.row, 1);
    y = LayoutRows(m_sliders, 1, 6, y + s.row + s.gap, cx) - s.gap + s.margin;
    y = m_lines[1].Place(&y) + s.margin;
    PlaceResetButton(cx - s.margin, y, m);
}

void CSkinImperfectPanel::UpdateControls() {
    CSliderSubPanel::UpdateControls();
    // The rows from index 2 on refine the even skin tone, so they are disabled while its amount is
    // 0. Rows 0 and 1 are left alone: the amount slider must stay usable to turn the others on.
    const BOOL detail = Road().ShownRecord().skinImperfect.amountRY > 0;
    for (size_t i = 2; i < m_sliders.size(); ++i)
        SliderRow_Enable(&m_sliders[i], detail);
}

// ---- skin tone ----

BEGIN_MESSAGE_MAP(CSkinTonePanel, CSliderSubPanel)
afx::onCommand(1000, &CSkinTonePanel::OnUseSkinMask),
    END_MESSAGE_MAP()

        CSkinTonePanel::CSkinTonePanel(LumidermaParam* record, IAdjustmentHost* app)
    : CSliderSubPanel(LumidermaParam::kSkinTone, record, app) {}

CSkinTonePanel::~CSkinTonePanel() {
    if (m_hWnd)
        DestroyWindow();
}

int CSkinTonePanel::CalcHeight(DPI_METRICS* m) {
    const PanelSizes s(m);
    // Seven rows are the six sliders and the bottom row, which the check box and the reset button
    // share.
    return 7 * s.row + 5 * s.gap + 4 * s.margin + s.line;
}

BOOL CSkinTonePanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CSliderSubPanel::OnInitWindow(m, theme))
        return 0;
    // The rows take the history's operation names, which the application has translated.
    const char16_t* names[6];
    // Ids 28 to 33 are also the operations of the road's skin tone sliders, in the same order, so
    // a row and its history step carry the same name. The pointers refer to the strings in the
    // global name table.
    for (int i = 0; i < 6; ++i)
        names[i] = OperationName(28 + i).c_str();
    static const int tracks[] = {8, 3, 1, 0, 1, 1};
    if (!CreateSliderRows(m_sliders, names, tracks))
        return 0;
    m_useMask.Create(GetLangString(u"IDS_SKINTONEPANEL_USE_SKINMASK"),
                     kProvisional(m->Size(DPI_SIZE_ROW_HEIGHT)), this, 1000);
    m_line.Create(0, this);
    return 1;
}

void CSkinTonePanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    CSliderSubPanel::LayoutChildren(cx, cy, m);
    if (m_sliders.size() < 6)
        return;
    const PanelSizes s(m);
    int y = LayoutRows(m_sliders, 0, 6, s.margin, cx) - s.gap + s.margin;
    y = m_line.Place(&y) + s.margin;
    m_useMask.MoveWindow(s.margin, y, cx / 2, s.row, 1);
    m_useMask.FitOwnerToText(m, 1, 0, 0xFFFF);
    PlaceResetButton(cx - s.margin, y, m);
}

void CSkinTonePanel::UpdateControls() {
    CSliderSubPanel::UpdateControls();
    m_useMask.SetCheck(Road().ShownRecord().skinTone.use_mask ? 1 : 0);
}

// Stores the state of the check box and reports it as operation 27, with yes or no as the step's
// text.
void CSkinTonePanel::OnUseSkinMask() {
    const bool on = m_useMask.GetCheck() != 0;
    m_record->skinTone.use_mask = on;
    m_app->OnParamChanged(27, GetLangString(on ? u"IDS_YES" : u"IDS_NO"));
}
