#pragma once
// Rows of controls: a right-to-left text row with a vertical split line between
// its two texts, and the slider row of the product's slider panels, a label, a
// slider and a value box that show one value (linked, so that each follows the
// others and hovering one lights the row). Sizes are device pixels from the DPI
// metrics of the row's window: row height (size 4), gap (5), margin (6), label
// width (9), value-box width (10) and line thickness (15).
//
// UI thread only.

#include "controls/edit/ValueEdit.h"
#include "controls/labels/Label.h"
#include "controls/slider/Slider.h"

namespace PECTRL {

/// The three controls of a slider row, in this order.
struct SLIDER_ROW {
    CLabel label{0};
    CSlider slider;
    CValueEdit value;
};

/// Places `right` fitted to its text ending at x, the split line left of it
/// after a margin, and `left` fitted ending a margin before the line; all one
/// row high at y. Returns the left edge of `left`.
int LayoutTextRowRightToLeft(CWnd* left, CWnd* right, CSplitVLine* line, int y, int x);

/// CLabel::CreateSliderRow on the row's controls.
BOOL SliderRow_Create(SLIDER_ROW* row, LPCWSTR text, CWnd* panel, int* nextId);
/// The same range on the slider and the value box (the step is the wheel step,
/// the precision the decimals shown; the slider's default follows from the
/// range).
void SetSliderRange(CSlider* slider, CValueEdit* value, int min, int max, unsigned step, unsigned precision);
void SliderRow_SetRange(SLIDER_ROW* row, int min, int max, unsigned step, unsigned precision);
/// Enables or disables the three; FALSE when the label is in that state
/// already.
BOOL SliderRow_Enable(SLIDER_ROW* row, BOOL enable);
/// Places a row at y across a panel `width` wide: the label at the margin, the
/// value box at the right margin, the slider between them. Returns the y of the
/// next row (y itself until the three exist).
int LayoutSliderRow(CLabel* label, CSlider* slider, CValueEdit* value, int y, int width);
int SliderRow_Layout(SLIDER_ROW* row, int y, int width);

} // namespace PECTRL
