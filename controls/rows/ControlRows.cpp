// The text row and the slider rows.
#include "controls/rows/ControlRows.h"

#include "controls/window/WindowFitting.h"

namespace PECTRL {

namespace {

DPI_METRICS* metricsOf(CWnd* window) {
    return GetWndDpiContext(window)->metrics;
}

} // namespace

int LayoutTextRowRightToLeft(CWnd* left, CWnd* right, CSplitVLine* line, int y, int x) {
    DPI_METRICS* m = metricsOf(right);
    const int rowHeight = m->Size(DPI_SIZE_ROW_HEIGHT), margin = m->Size(DPI_SIZE_MARGIN);
    right->MoveWindow(x, y, 0, rowHeight, 1);
    const int w = FitWindowToText(right, 0, 0, 0);
    x = x - w - margin - m->Size(DPI_SIZE_LINE);
    line->Place(x, y);
    x -= margin;
    left->MoveWindow(x, y, 0, rowHeight, 1);
    const int w2 = FitWindowToText(left, 0, 0, 0);
    return x - w2;
}

// The controls are made at x -100, out of view until LayoutSliderRow places them. Slider and value
// box take consecutive ids: with *nextId 200 they get 200 and 201, and 202 is left for the next
// row. The label uses a fixed id and takes none from the counter.
BOOL CLabel::CreateSliderRow(CLabel* label, CSlider* slider, CValueEdit* value, LPCWSTR text, CWnd* panel,
                             int* nextId) {
    const int rowHeight = metricsOf(panel)->Size(DPI_SIZE_ROW_HEIGHT);
    if (!label->Create(text, SS_RIGHT | SS_CENTERIMAGE | SS_ENDELLIPSIS, CRect(-100, 0, 0, rowHeight), panel,
                       0xFFFF))
        return 0;
    if (!slider->Create(-100, 0, 100, panel, static_cast<UINT>((*nextId)++)))
        return 0;
    if (!value->Create(-100, 0, 100, panel, static_cast<UINT>((*nextId)++)))
        return 0;
    // Linking comes last, when all three windows exist.
    slider->ConnectRow(label, value);
    return 1;
}

BOOL SliderRow_Create(SLIDER_ROW* row, LPCWSTR text, CWnd* panel, int* nextId) {
    return CLabel::CreateSliderRow(&row->label, &row->slider, &row->value, text, panel, nextId);
}

// Slider and value box show one value, so both must have the same limits, step and precision.
void SetSliderRange(CSlider* slider, CValueEdit* value, int min, int max, unsigned step, unsigned precision) {
    slider->SetRange(min, max, step, precision);
    value->SetRange(min, max, step, precision);
}

void SliderRow_SetRange(SLIDER_ROW* row, int min, int max, unsigned step, unsigned precision) {
    SetSliderRange(&row->slider, &row->value, min, max, step, precision);
}

BOOL SliderRow_Enable(SLIDER_ROW* row, BOOL enable) {
    // The label's state stands for the whole row, so the three should be switched only together.
    // Comparing with 0 on both sides lets any non-zero BOOL count as enabled.
    if ((row->label.IsWindowEnabled() != 0) == (enable != 0))
        return 0;
    row->label.EnableWindow(enable);
    row->slider.EnableWindow(enable);
    row->value.EnableWindow(enable);
    return 1;
}

int LayoutSliderRow(CLabel* label, CSlider* slider, CValueEdit* value, int y, int width) {
    if (!label->m_hWnd || !slider->m_hWnd || !value->m_hWnd)
        return y;
    DPI_METRICS* m = metricsOf(label);
    const int rowHeight = m->Size(DPI_SIZE_ROW_HEIGHT), gap = m->Size(DPI_SIZE_GAP);
    const int margin = m->Size(DPI_SIZE_MARGIN), labelWidth = m->Size(DPI_SIZE_LABEL_WIDTH);
    const int valueWidth = m->Size(DPI_SIZE_VALUE_WIDTH);
    label->MoveWindow(margin, y, labelWidth, rowHeight, 1);
    const int sliderX = margin + labelWidth + 2 * gap;
    // The slider takes the width left over. With width 400, margin 8, label 100, gap 4 and value
    // box 50 it starts at 116 and is 222 wide, ending at 338, one gap before the value box at 342.
    slider->MoveWindow(sliderX, y, width - margin - valueWidth - gap - sliderX, rowHeight, 1);
    value->MoveWindow(width - margin - valueWidth, y, valueWidth, rowHeight, 1);
    return y + rowHeight + gap;
}

int SliderRow_Layout(SLIDER_ROW* row, int y, int width) {
    return LayoutSliderRow(&row->label, &row->slider, &row->value, y, width);
}

} // namespace PECTRL
