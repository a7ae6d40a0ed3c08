#pragma once
// The two range selectors of the skin-colour box: a lightness strip painted in the colours of the
// current chroma, and a chroma plane (c across, d upwards) painted at the current lightness. Each shows
// the selected range as a frame that is dragged by its edges or moved as a whole, and can show the range
// of the colours under the colour picker (the sample marker). They know nothing of the adjustment
// record: the skin-mask panel copies values in and reads the selections when they report a drag.
//
// UI thread only.

#include <cstdint>

#include "controls/selectors/ColorSelCtrl.h"

/// The pixel (B, G, R, A) of a colour given as L*, c, d, in the working space's encoding.
void SkinColorPixel(double L, double c, double d, uint8_t out[4]);

/// The lightness strip.
class CSkinColorCtrlL : public PECTRL::CColorSelCtrl {
public:
    CSkinColorCtrlL();
    ~CSkinColorCtrlL() override;

    /// The range; the selection becomes the 8-wide range centred in it.
    void SetRange(double minimum, double maximum);
    /// The selection, at least 8 wide and inside the range.
    void SetSelection(double low, double high);
    /// The chroma the strip is painted at (each clamped to -200..200).
    void SetChroma(double c, double d);
    void SetSampleRange(double low, double high);
    void ShowSample(bool show);

    double Low() const { return m_sel[0]; }
    double High() const { return m_sel[1]; }
    double Minimum() const { return m_range[0]; }
    double Maximum() const { return m_range[1]; }
    bool SampleShown() const { return m_sampleShown != 0; }
    /// Pixel x of the low and high selection edges.
    int LowEdge() const { return m_edges[0]; }
    int HighEdge() const { return m_edges[1]; }

    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;
    void DrawStrip(draw::DeviceContext* dc) override;
    void DrawOverlay(draw::DeviceContext* dc, draw::SolidColorBrush* brush, float scale,
                     const PECTRL::THEME_COLORS* colours) override;
    void UpdateMapping() override;
    HCURSOR GetCursorForPoint() override;
    void OnPress() override;
    BOOL OnDrag(int dx, int dy) override;

private:
    void BuildStrip();
    /// Marker contrast from the selection's middle, positions, redraw.
    void Changed();
    int Tolerance();

    double m_range[2] = {0, 100};
    double m_sel[2] = {25, 75};
    double m_sample[2] = {25, 75};
    int32_t m_sampleShown = 0;
    double m_scale = 0;
    int32_t m_edges[2] = {0, 0};
    int32_t m_sampleEdges[2] = {0, 0};
    double m_chroma[2] = {0, 0};
    double m_dragStart[2] = {0, 0};
};

/// The chroma plane.
class CSkinColorCtrlCD : public PECTRL::CColorSelCtrl {
public:
    CSkinColorCtrlCD();
    ~CSkinColorCtrlCD() override;

    /// The ranges; the selection becomes the 2 x 2 square centred in them.
    void SetRanges(double cMin, double cMax, double dMin, double dMax);
    /// The selection, at least 2 wide on each axis and inside the ranges.
    void SetSelection(double cLow, double cHigh, double dLow, double dHigh);
    /// The lightness the plane is painted at (clamped to 0..100).
    void SetLightness(double L);
    void SetSampleRange(double cLow, double cHigh, double dLow, double dHigh);
    void ShowSample(bool show);

    /// The selection: c low, c high, d low, d high.
    const double* Selection() const { return m_sel; }
    double Lightness() const { return m_lightness; }
    bool SampleShown() const { return m_sampleShown != 0; }
    /// x of c low and c high, y of d low (bottom) and d high (top).
    const int32_t* Edges() const { return m_edges; }

    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;
    void DrawStrip(draw::DeviceContext* dc) override;
    void DrawOverlay(draw::DeviceContext* dc, draw::SolidColorBrush* brush, float scale,
                     const PECTRL::THEME_COLORS* colours) override;
    void UpdateMapping() override;
    HCURSOR GetCursorForPoint() override;
    void OnPress() override;
    BOOL OnDrag(int dx, int dy) override;

private:
    void BuildPlane();
    void Changed();
    int Tolerance();

    double m_range[4] = {-50, 50, -50, 50};
    double m_sel[4] = {-5, 5, -5, 5};
    double m_sample[4] = {-5, 5, -5, 5};
    int32_t m_sampleShown = 0;
    double m_scale[2] = {0, 0};
    int32_t m_edges[4] = {0, 0, 0, 0};
    int32_t m_sampleEdges[4] = {0, 0, 0, 0};
    double m_lightness = 50;
    double m_dragStart[4] = {0, 0, 0, 0};
};
