/*
 * Turns L*, c, d colours into pixels and implements two selectors whose framed ranges are dragged
 * with the mouse. Setters limit and store their values, rebuild the small source image when its
 * colours depend on them, and, once there is a window, redraw, remapping first where positions
 * change. UpdateMapping links values to pixels: drawing, cursor choice and hit tests read the
 * edges it leaves, and the mouse code divides by its scale, where zero means there is no mapping.
 * OnPress picks the drag mode and saves the starting selection, from which OnDrag works out each
 * new one.
 */
#include "editor/panels/SkinColorCtrl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/window/ConnectedCtrl.h"
#include "foundation/data/IPDataTable.h"
#include "image/colour/RGBLabConverter.h"
#include "image/model/XImage.h"

using namespace PECTRL;

// c and d are the Lab a and b axes turned by 45 degrees: c = 0, d = 10 gives a = b = 7.07, while c
// = 10, d = 0 gives a = 7.07, b = -7.07. The colour goes through XYZ and linear RGB to the encoded
// bytes. Components are clipped to 0..1 one by one, so a colour outside the working space still
// gives a valid pixel.
void SkinColorPixel(double L, double c, double d, uint8_t out[4]) {
    const float a = 0.70710677f * static_cast<float>(c + d);
    const float b = 0.70710677f * static_cast<float>(d - c);
    const float l = static_cast<float>(L);
    const float fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    // Inverse of the Lab curve: a cube, replaced near black by a straight line once the cube is
    // 0.008856 or less. The line reaches zero at f = 16/116, which is the value L = 0 gives.
    auto cube = [](float f) {
        const float f3 = f * f * f;
        return f3 > 0.008856452f ? f3 : f * 0.12841855f - 0.017712904f;
    };
    // L = 8 is the same joint between cube and line, seen from the lightness side. L = 50 gives fy
    // = 0.569 and Y = 0.184 of white.
    const float Y = l > 8 ? fy * fy * fy : l * 0.0011070565f;
    const RGBLabConverter& conv = RGBLabConverter::shared();
    const float xyz[3] = {std::clamp(cube(fx) * conv->white[0], 0.0f, 1.0f),
                          std::clamp(Y * conv->white[1], 0.0f, 1.0f),
                          std::clamp(cube(fz) * conv->white[2], 0.0f, 1.0f)};
    const uint16_t* encode = dataPackCurve16(IPDataSlot::linearToWorking);
    // The matrix is indexed [XYZ component][channel], so each sum runs over the first index.
    for (int ch = 0; ch < 3; ++ch) {
        const float v = std::clamp(conv->xyzToRgb[0][ch] * xyz[0] + conv->xyzToRgb[1][ch] * xyz[1] +
                                       conv->xyzToRgb[2][ch] * xyz[2],
                                   0.0f, 1.0f);
        // v lies in 0..1, so the index runs from 0 to 65535 and the curve table must have 65536
        // entries. The high byte of the 16-bit result is kept; with no table the linear value is
        // stored as it is.
        const auto index = static_cast<size_t>(std::nearbyint(v * 65535.0f));
        // B, G, R order: channel 0 (red) goes to byte 2.
        out[2 - ch] = encode ? static_cast<uint8_t>(encode[index] >> 8) : static_cast<uint8_t>(index >> 8);
    }
    out[3] = 255;
}

namespace {

// Two pixels at 96 dpi, scaled and rounded: 3 at 144 dpi, 4 at 192. Cursor choice and press both
// use it, so they test the same band around an edge.
int hitTolerance(CBaseWnd* w) {
    return static_cast<int>(std::lround(2.0 * w->GetDpiContext()->metrics->xDpi / 96.0));
}

/// The sample marker's colour: theme colour 6 at half intensity, taken once per process.
draw::ColorF sampleColour(const THEME_COLORS* theme) {
    // Later calls ignore their theme argument. Only red, green and blue are halved; alpha stays as
    // the theme has it.
    static const draw::ColorF colour = [theme] {
        draw::ColorF c = (*theme)[6];
        c.r /= 2, c.g /= 2, c.b /= 2;
        return c;
    }();
    return colour;
}

// The source image holds just a few samples (17 x 1 or 16 x 16) and the renderer stretches it to
// the image area, so the size is set before the output is fetched. Without an output nothing is
// drawn.
void drawImageInArea(CColorSelCtrl* ctrl, draw::DeviceContext* dc) {
    const RECT area = ctrl->GetImageArea();
    ctrl->StripRenderer().ScaleToSize(static_cast<float>(area.right - area.left),
                                      static_cast<float>(area.bottom - area.top));
    if (draw::Ref<draw::Image> out = ctrl->StripRenderer().GetOutput()) {
        const draw::PointF at{static_cast<float>(area.left), static_cast<float>(area.top)};
        dc->drawImage(*out, &at);
    }
}

// SkinColorPixel writes bytes in the working space's encoding, so the context names that space;
// sRGB is used when no context can be created for it.
draw::Ref<draw::ColorContext> workingContext() {
    draw::Ref<draw::ColorContext> context;
    if (draw::failed(draw::ColorContext::fromColorSpace(XColorSpace::workingSpace(), context)))
        return draw::ColorContext::srgb();
    return context;
}

HCURSOR systemCursor(LPCWSTR id) {
    return ::LoadCursor(nullptr, id);
}

} // namespace

// ---- the lightness strip ----

CSkinColorCtrlL::CSkinColorCtrlL() {
    m_colorContext = workingContext();
}

// The window is destroyed here, while the object is still a CSkinColorCtrlL, because virtual calls
// made from the base destructor would no longer reach this class's overrides.
CSkinColorCtrlL::~CSkinColorCtrlL() {
    if (m_hWnd)
        DestroyWindow();
}

// Puts range, selection, sample and chroma back to their defaults, so values set before this runs
// are lost and callers must configure the control afterwards. The contrast of 50 is the middle of
// the 25..75 selection.
BOOL CSkinColorCtrlL::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CColorSelCtrl::OnInitWindow(m, theme))
        return 0;
    m_range[0] = 0, m_range[1] = 100;
    m_sel[0] = 25, m_sel[1] = 75;
    m_sample[0] = 25, m_sample[1] = 75;
    m_sampleShown = 0;
    m_chroma[0] = m_chroma[1] = 0;
    SetMarkerContrast(50);
    BuildStrip();
    return 1;
}

int CSkinColorCtrlL::Tolerance() {
    return hitTolerance(this);
}

// Without a window the new values are just stored. With one, the edges must be recomputed before
// the redraw, because DrawOverlay reads them and not the selection.
void CSkinColorCtrlL::Changed() {
    if (!m_hWnd)
        return;
    SetMarkerContrast((m_sel[0] + m_sel[1]) / 2);
    UpdateMapping();
    Redraw(1);
}

// Expects a range at least 8 wide. For 5..98 the selection becomes 47.5..55.5. The strip is
// rebuilt because its samples are spread over the range.
void CSkinColorCtrlL::SetRange(double minimum, double maximum) {
    m_range[0] = minimum, m_range[1] = maximum;
    m_sel[0] = (minimum + maximum - 8) / 2;
    m_sel[1] = m_sel[0] + 8;
    BuildStrip();
    Changed();
}

// The low end is settled first, leaving room for 8 above it, and the high end is then fitted to
// it. In the range 5..98, 96..97 becomes 90..98, and the reversed pair 60, 40 becomes 60..68.
void CSkinColorCtrlL::SetSelection(double low, double high) {
    m_sel[0] = std::max(std::min(low, m_range[1] - 8), m_range[0]);
    m_sel[1] = std::max(std::min(high, m_range[1]), m_sel[0] + 8);
    Changed();
}

// Chroma changes the strip's colours but no positions, so it takes a new image and a redraw
// without a new mapping.
void CSkinColorCtrlL::SetChroma(double c, double d) {
    m_chroma[0] = std::clamp(c, -200.0, 200.0);
    m_chroma[1] = std::clamp(d, -200.0, 200.0);
    BuildStrip();
    if (m_hWnd)
        Redraw(1);
}

// Unlike the selection, the sample has no least width: a single colour gives low equal to high.
// The marker contrast follows the selection alone, so Changed is not needed here.
void CSkinColorCtrlL::SetSampleRange(double low, double high) {
    m_sample[0] = std::max(std::min(low, m_range[1]), m_range[0]);
    m_sample[1] = std::max(std::min(high, m_range[1]), m_sample[0]);
    if (m_hWnd) {
        UpdateMapping();
        Redraw(1);
    }
}

// UpdateMapping computes the sample's edges only while it is shown, so they have to be brought up
// to date when it appears. A call that changes nothing returns early and saves a redraw.
void CSkinColorCtrlL::ShowSample(bool show) {
    if ((m_sampleShown != 0) == show)
        return;
    m_sampleShown = show;
    if (m_hWnd) {
        UpdateMapping();
        Redraw(1);
    }
}

// Seventeen samples make sixteen steps, so the first and last pixels fall exactly on the ends of
// the range; for 5..98 the step is 5.8125. No window is needed.
void CSkinColorCtrlL::BuildStrip() {
    XImage strip(__XSizeI{17, 1}, XPixelFormats::BGRA8);
    for (int i = 0; i <= 16; ++i)
        SkinColorPixel(m_range[0] + (m_range[1] - m_range[0]) * i / 16, m_chroma[0], m_chroma[1],
                       strip.pixelAddress(i, 0));
    StripRenderer().SetSource(strip);
}

void CSkinColorCtrlL::DrawStrip(draw::DeviceContext* dc) {
    drawImageInArea(this, dc);
}

void CSkinColorCtrlL::DrawOverlay(draw::DeviceContext* dc, draw::SolidColorBrush* brush, float s,
                                  const THEME_COLORS* colours) {
    if (m_scale <= 0)
        return;
    // Moving the outline by half the stroke width makes a centred stroke start on the edge pixel
    // instead of straddling it. The sample frame is one more stroke in from top and bottom, so its
    // horizontal lines stay clear of the selection's, and it is drawn first so that the selection
    // lies on top.
    const float h = s / 2;
    const RECT area = GetImageArea();
    const auto top = static_cast<float>(area.top), bottom = static_cast<float>(area.bottom);
    if (m_sampleShown) {
        draw::Ref<draw::SolidColorBrush> sample;
        if (!draw::failed(dc->createSolidColorBrush(sampleColour(colours), sample)))
            dc->drawRectangle({m_sampleEdges[0] + h, top + h + s, m_sampleEdges[1] + h, bottom - h - s},
                              *sample, s);
    }
    dc->drawRectangle({m_edges[0] + h, top + h, m_edges[1] + h, bottom - h}, *brush, s);
}

// The low edge is measured from the left end and the high edge back from the last pixel, so a
// selection of the full range touches both ends. With x = 0, w = 186 and the range 5..98 the scale
// is 2, and the selection 47.5..55.5 gives edges 85 and 100. An empty area or range sets the scale
// to 0 and leaves the edges as they were.
void CSkinColorCtrlL::UpdateMapping() {
    const RECT area = GetImageArea();
    const int x = area.left, w = area.right - area.left;
    if (w <= 0 || area.bottom <= area.top || m_range[1] <= m_range[0]) {
        m_scale = 0;
        return;
    }
    const int right = x + w - 1;
    m_scale = w / (m_range[1] - m_range[0]);
    m_edges[0] = x + static_cast<int>(std::floor(m_scale * (m_sel[0] - m_range[0])));
    m_edges[1] = right - static_cast<int>(std::floor(m_scale * (m_range[1] - m_sel[1])));
    if (m_sampleShown) {
        // A sample starting at the range's maximum would land at x + w, one pixel past the area,
        // hence the limits to the first and last pixel.
        m_sampleEdges[0] =
            std::min(x + static_cast<int>(std::floor(m_scale * (m_sample[0] - m_range[0]))), right);
        m_sampleEdges[1] =
            std::max(right - static_cast<int>(std::floor(m_scale * (m_range[1] - m_sample[1]))), x);
    }
}

// During a drag the mode decides (6 low edge, 7 high edge, 1 whole frame), so the cursor stays the
// same when the pointer runs ahead of a limited edge. Otherwise the position decides, and outside
// the frame the result is null.
HCURSOR CSkinColorCtrlL::GetCursorForPoint() {
    switch (m_nDragMode) {
    case 6:
    case 7:
        return systemCursor(IDC_SIZEWE);
    case 1:
        return m_hClosedHand;
    default:
        break;
    }
    const int g = Tolerance(), x = GetLastMousePoint().x;
    if (std::abs(x - m_edges[0]) <= g || std::abs(x - m_edges[1]) <= g)
        return systemCursor(IDC_SIZEWE);
    if (x > m_edges[0] + g && x < m_edges[1] - g)
        return m_hOpenHand;
    return nullptr;
}

// The low edge is tested first and wins where the two bands overlap. Whatever is not an edge
// starts a move of the whole frame.
void CSkinColorCtrlL::OnPress() {
    const int g = Tolerance(), x = GetPressPoint().x;
    if (std::abs(x - m_edges[0]) <= g) {
        m_nDragMode = 6;
    } else if (std::abs(x - m_edges[1]) <= g) {
        m_nDragMode = 7;
    } else {
        m_nDragMode = 1;
        if ((x < m_edges[0] - g || x > m_edges[1] + g) && m_scale > 0) {
            // A press outside the selection centres it on the pressed lightness.
            const double half = (m_sel[1] - m_sel[0]) / 2;
            // The half pixel aims at the pixel's centre. With scale 2, the range 5..98 and an
            // 8-wide selection, a press 10 pixels in gives 10.25 and so 6.25..14.25; a press 2
            // pixels in gives 6.25, which is raised to 9 to keep the frame inside, and so 5..13.
            const double v = (x - GetImageArea().left + 0.5) / m_scale + m_range[0];
            const double mid = std::min(std::max(v, m_range[0] + half), m_range[1] - half);
            m_sel[0] = mid - half, m_sel[1] = mid + half;
            Changed();
            if (CWnd* parent = GetParent())
                parent->SendMessage(WMP_COLOR_DRAG_CHANGE, 0, reinterpret_cast<LPARAM>(this));
        }
    }
    // Saved after any recentring, so that the drag continues from the new position.
    m_dragStart[0] = m_sel[0], m_dragStart[1] = m_sel[1];
}

// dx counts from the press, not from the previous call, since it is added to the saved start. An
// edge drag moves that edge alone and holds the width between 8 and 75, with the range limit
// applied last. The result tells the caller whether the selection changed; remapping and redrawing
// are not done here.
BOOL CSkinColorCtrlL::OnDrag(int dx, int) {
    if (m_scale <= 0)
        return 0;
    const double delta = dx / m_scale;
    const double low = m_sel[0], high = m_sel[1];
    if (m_nDragMode == 7) {
        m_sel[1] =
            std::min(std::max(std::min(m_dragStart[1] + delta, m_sel[0] + 75), m_sel[0] + 8), m_range[1]);
    } else if (m_nDragMode == 6) {
        m_sel[0] =
            std::max(std::max(std::min(m_dragStart[0] + delta, m_sel[1] - 8), m_sel[1] - 75), m_range[0]);
    } else if (m_nDragMode == 1) {
        // Limiting the offset instead of the two ends keeps the width unchanged. The saved start
        // lies inside the range, so the lower limit is at most 0 and the upper at least 0, as
        // std::clamp requires.
        const double d = std::clamp(delta, m_range[0] - m_dragStart[0], m_range[1] - m_dragStart[1]);
        m_sel[0] = m_dragStart[0] + d, m_sel[1] = m_dragStart[1] + d;
    }
    if (low == m_sel[0] && high == m_sel[1])
        return 0;
    SetMarkerContrast((m_sel[0] + m_sel[1]) / 2);
    return 1;
}

// ---- the chroma plane ----

CSkinColorCtrlCD::CSkinColorCtrlCD() {
    m_colorContext = workingContext();
}

CSkinColorCtrlCD::~CSkinColorCtrlCD() {
    if (m_hWnd)
        DestroyWindow();
}

BOOL CSkinColorCtrlCD::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CColorSelCtrl::OnInitWindow(m, theme))
        return 0;
    std::fill(m_range, m_range + 4, 0.0);
    m_range[0] = m_range[2] = -50, m_range[1] = m_range[3] = 50;
    m_sel[0] = m_sel[2] = -5, m_sel[1] = m_sel[3] = 5;
    std::copy(m_sel, m_sel + 4, m_sample);
    m_sampleShown = 0;
    m_lightness = 50;
    SetMarkerContrast(m_lightness);
    BuildPlane();
    return 1;
}

int CSkinColorCtrlCD::Tolerance() {
    return hitTolerance(this);
}

// The contrast is left alone here: on the plane it follows the lightness, which SetLightness
// handles.
void CSkinColorCtrlCD::Changed() {
    if (!m_hWnd)
        return;
    UpdateMapping();
    Redraw(1);
}

// Pairs are stored as c low, c high, d low, d high, so axis 0 uses elements 0 and 1 and axis 1
// uses 2 and 3. For c -50..50 and d -10..80 the selection becomes -1..1 by 34..36.
void CSkinColorCtrlCD::SetRanges(double cMin, double cMax, double dMin, double dMax) {
    m_range[0] = cMin, m_range[1] = cMax, m_range[2] = dMin, m_range[3] = dMax;
    for (int axis = 0; axis < 2; ++axis) {
        m_sel[2 * axis] = (m_range[2 * axis] + m_range[2 * axis + 1] - 2) / 2;
        m_sel[2 * axis + 1] = m_sel[2 * axis] + 2;
    }
    BuildPlane();
    Changed();
}

// Each axis is limited on its own, low end first: with c up to 50, the pair 49, 49.5 becomes
// 48..50.
void CSkinColorCtrlCD::SetSelection(double cLow, double cHigh, double dLow, double dHigh) {
    const double v[4] = {cLow, cHigh, dLow, dHigh};
    for (int axis = 0; axis < 2; ++axis) {
        const double lo = m_range[2 * axis], hi = m_range[2 * axis + 1];
        m_sel[2 * axis] = std::max(std::min(v[2 * axis], hi - 2), lo);
        m_sel[2 * axis + 1] = std::max(std::min(v[2 * axis + 1], hi), m_sel[2 * axis] + 2);
    }
    Changed();
}

void CSkinColorCtrlCD::SetLightness(double L) {
    m_lightness = std::clamp(L, 0.0, 100.0);
    SetMarkerContrast(m_lightness);
    BuildPlane();
    if (m_hWnd)
        Redraw(1);
}

void CSkinColorCtrlCD::SetSampleRange(double cLow, double cHigh, double dLow, double dHigh) {
    const double v[4] = {cLow, cHigh, dLow, dHigh};
    for (int axis = 0; axis < 2; ++axis) {
        const double lo = m_range[2 * axis], hi = m_range[2 * axis + 1];
        m_sample[2 * axis] = std::max(std::min(v[2 * axis], hi), lo);
        m_sample[2 * axis + 1] = std::max(std::min(v[2 * axis + 1], hi), m_sample[2 * axis]);
    }
    Changed();
}

void CSkinColorCtrlCD::ShowSample(bool show) {
    if ((m_sampleShown != 0) == show)
        return;
    m_sampleShown = show;
    Changed();
}

// Dividing by 15 puts the outer samples exactly on the ends of the ranges. Rows run from the
// highest d down, because d grows upwards while image rows grow downwards: for -10..80, row 0 is
// 80, row 1 is 74 and row 15 is -10.
void CSkinColorCtrlCD::BuildPlane() {
    XImage plane(__XSizeI{16, 16}, XPixelFormats::BGRA8);
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            SkinColorPixel(m_lightness, m_range[0] + (m_range[1] - m_range[0]) * i / 15,
                           m_range[3] - (m_range[3] - m_range[2]) * j / 15, plane.pixelAddress(i, j));
    StripRenderer().SetSource(plane);
}

void CSkinColorCtrlCD::DrawStrip(draw::DeviceContext* dc) {
    drawImageInArea(this, dc);
}

void CSkinColorCtrlCD::DrawOverlay(draw::DeviceContext* dc, draw::SolidColorBrush* brush, float s,
                                   const THEME_COLORS* colours) {
    if (m_scale[0] <= 0 || m_scale[1] <= 0)
        return;
    const float h = s / 2;
    if (m_sampleShown) {
        draw::Ref<draw::SolidColorBrush> sample;
        if (!draw::failed(dc->createSolidColorBrush(sampleColour(colours), sample)))
            dc->drawRectangle(
                {m_sampleEdges[0] + h, m_sampleEdges[3] + h, m_sampleEdges[1] + h, m_sampleEdges[2] + h},
                *sample, s);
    }
    // Index 3 comes before index 2 because the edges hold the bottom (d low) first, and the
    // rectangle wants left, top, right, bottom.
    dc->drawRectangle({m_edges[0] + h, m_edges[3] + h, m_edges[1] + h, m_edges[2] + h}, *brush, s);
}

void CSkinColorCtrlCD::UpdateMapping() {
    const RECT area = GetImageArea();
    const int x = area.left, w = area.right - area.left, top = area.top, hgt = area.bottom - area.top;
    if (w <= 0 || hgt <= 0 || m_range[1] <= m_range[0] || m_range[3] <= m_range[2]) {
        m_scale[0] = m_scale[1] = 0;
        return;
    }
    const int right = x + w - 1, bottom = top + hgt - 1;
    m_scale[0] = w / (m_range[1] - m_range[0]);
    m_scale[1] = hgt / (m_range[3] - m_range[2]);
    // The low end of d is measured up from the bottom pixel and the high end down from the top.
    // With top = 0, a height of 180 and d -10..80 the scale is 2, and 34..36 gives bottom 91 and
    // top 88. The sample alone is clamped, as it may sit on a range limit with no width, which
    // would put an edge one pixel outside.
    auto place = [&](const double* v, int32_t* out, bool clampInside) {
        int e[4] = {x + static_cast<int>(std::floor(m_scale[0] * (v[0] - m_range[0]))),
                    right - static_cast<int>(std::floor(m_scale[0] * (m_range[1] - v[1]))),
                    bottom - static_cast<int>(std::floor(m_scale[1] * (v[2] - m_range[2]))),
                    top + static_cast<int>(std::floor(m_scale[1] * (m_range[3] - v[3])))};
        if (clampInside) {
            e[0] = std::min(e[0], right), e[1] = std::max(e[1], x);
            e[2] = std::max(e[2], top), e[3] = std::min(e[3], bottom);
        }
        std::copy(e, e + 4, out);
    };
    place(m_sel, m_edges, false);
    if (m_sampleShown)
        place(m_sample, m_sampleEdges, true);
}

HCURSOR CSkinColorCtrlCD::GetCursorForPoint() {
    switch (m_nDragMode) {
    case 8:
    case 9:
        return systemCursor(IDC_SIZEWE);
    case 10:
    case 11:
        return systemCursor(IDC_SIZENS);
    case 1:
        return m_hClosedHand;
    default:
        break;
    }
    const int g = Tolerance();
    const POINT p = GetLastMousePoint();
    const int left = m_edges[0], right = m_edges[1], bottom = m_edges[2], top = m_edges[3];
    // A side counts only between the bands of the two sides next to it, so the corners give no
    // resize cursor.
    const bool inY = p.y > top + g && p.y<bottom - g, inX = p.x> left + g && p.x < right - g;
    if (inY && (std::abs(p.x - left) <= g || std::abs(p.x - right) <= g))
        return systemCursor(IDC_SIZEWE);
    if (inX && (std::abs(p.y - top) <= g || std::abs(p.y - bottom) <= g))
        return systemCursor(IDC_SIZENS);
    if (inX && inY)
        return m_hOpenHand;
    return nullptr;
}

void CSkinColorCtrlCD::OnPress() {
    const int g = Tolerance();
    const POINT p = GetPressPoint();
    const int left = m_edges[0], right = m_edges[1], bottom = m_edges[2], top = m_edges[3];
    // Zero stands for "no side hit" until the tests below are done, so the mode has to be cleared
    // first. At most one of the two tests can set it, since a point within the band of a vertical
    // side fails the second test's x condition.
    m_nDragMode = 0;
    if (p.y > top + g && p.y < bottom - g) {
        if (std::abs(p.x - left) <= g)
            m_nDragMode = 8;
        else if (std::abs(p.x - right) <= g)
            m_nDragMode = 9;
    }
    if (p.x > left + g && p.x < right - g) {
        if (std::abs(p.y - bottom) <= g)
            m_nDragMode = 10;
        else if (std::abs(p.y - top) <= g)
            m_nDragMode = 11;
    }
    if (m_nDragMode == 0) {
        m_nDragMode = 1;
        // A press in a corner band is not outside, so it moves the frame without recentring it.
        // Being outside on one axis is enough to recentre both.
        const bool outside = p.x < left - g || p.x > right + g || p.y < top - g || p.y > bottom + g;
        if (outside && m_scale[0] > 0 && m_scale[1] > 0) {
            const RECT area = GetImageArea();
            // y is turned round: with scale 2 and d up to 80, a press 20 pixels below the top
            // gives 80 - 10.25 = 69.75.
            const double at[2] = {(p.x - area.left + 0.5) / m_scale[0] + m_range[0],
                                  m_range[3] - (p.y - area.top + 0.5) / m_scale[1]};
            for (int axis = 0; axis < 2; ++axis) {
                double& lo = m_sel[2 * axis];
                double& hi = m_sel[2 * axis + 1];
                const double half = (hi - lo) / 2;
                const double mid =
                    std::min(std::max(at[axis], m_range[2 * axis] + half), m_range[2 * axis + 1] - half);
                lo = mid - half, hi = mid + half;
            }
            Changed();
            if (CWnd* parent = GetParent())
                parent->SendMessage(WMP_COLOR_DRAG_CHANGE, 0, reinterpret_cast<LPARAM>(this));
        }
    }
    std::copy(m_sel, m_sel + 4, m_dragStart);
}

BOOL CSkinColorCtrlCD::OnDrag(int dx, int dy) {
    if (m_scale[0] <= 0 || m_scale[1] <= 0)
        return 0;
    // The sign is flipped because moving the mouse down lowers d.
    const double dc = dx / m_scale[0], dd = -dy / m_scale[1];
    double before[4];
    std::copy(m_sel, m_sel + 4, before);
    double* s = m_sel;
    const double* st = m_dragStart;
    // Modes 8 and 9 drag the low and high ends of c, 10 and 11 those of d, each keeping its side
    // between 2 and 60 long. In mode 1 the axes are limited separately, so a frame stopped at one
    // border can still slide along it.
    switch (m_nDragMode) {
    case 8:
        s[0] = std::max(std::max(std::min(st[0] + dc, s[1] - 2), s[1] - 60), m_range[0]);
        break;
    case 9:
        s[1] = std::min(std::max(std::min(st[1] + dc, s[0] + 60), s[0] + 2), m_range[1]);
        break;
    case 10:
        s[2] = std::max(std::max(std::min(st[2] + dd, s[3] - 2), s[3] - 60), m_range[2]);
        break;
    case 11:
        s[3] = std::min(std::max(std::min(st[3] + dd, s[2] + 60), s[2] + 2), m_range[3]);
        break;
    case 1: {
        const double mc = std::clamp(dc, m_range[0] - st[0], m_range[1] - st[1]);
        const double md = std::clamp(dd, m_range[2] - st[2], m_range[3] - st[3]);
        s[0] = st[0] + mc, s[1] = st[1] + mc, s[2] = st[2] + md, s[3] = st[3] + md;
        break;
    }
    default:
        break;
    }
    return !std::equal(before, before + 4, m_sel);
}
