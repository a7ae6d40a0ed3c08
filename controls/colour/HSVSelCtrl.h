#pragma once
// The hue, saturation and value selector of the colour dialog: a colour wheel (angle = hue, hue 0
// straight up and turning clockwise; radius = saturation) drawn at the current value, and beside it
// a vertical value bar with an arrow at the current value. Dragging on the wheel sets hue and
// saturation, on the bar the value; every user change is reported with NC_HSV_PICKED. The wheel and
// bar pictures are computed on the processor (the wheel in bands on the dispatch queues) and drawn
// colour-managed from the selector's colour space to the monitor's.
//
// UI thread only.

#include <cstdint>

#include "controls/window/D2DBaseWnd.h"
#include "image/colour/XColorSpace.h"
#include "image/model/CImageDataInfo.h"
#include "render/ImageRenderer.h"

namespace PECTRL {

/// An HSV colour (hue in degrees, saturation and value 0..1) as channels 0..1: chroma C = s·v, the
/// sextant of h / 60, m = v − C, each channel c + m.
void HsvToRgbUnit(double hue, double saturation, double value, double* r, double* g, double* b);
/// The same as bytes, each channel round((c + m) × 255).
void HsvToRgbBytes(double hue, double saturation, double value, uint8_t* r, uint8_t* g, uint8_t* b);

/// The selector.
class CHSVSelCtrl : public CD2DBaseWnd {
public:
    CHSVSelCtrl();
    ~CHSVSelCtrl() override;

    /// Creates the selector at (x, y) in its own size (CalcSize of the parent's metrics), drawing in
    /// the colour space (sRGB when empty).
    virtual BOOL Create(int x, int y, CWnd* parent, UINT id, const XColorSpace& colorSpace);
    using CBaseWnd::Create;

    /// Sets the colour (hue capped at 360 and 360 taken as 0, a hue not above 0 as 0; saturation
    /// capped at 1, not above 0 as 0; value clamped to 0..1), redraws; reports nothing.
    void SetHSV(double hue, double saturation, double value);
    void GetHSV(double* hue, double* saturation, double* value) const;

    /// The selector's size for a DPI: width c + N + 4·lw + d + g + 1, height N + 2c.
    static SIZE CalcSize(DPI_METRICS* m);
    /// How far the picture sits below the selector's top: max(0, R(7) − lw).
    static int CalcCanvasOffset(DPI_METRICS* m);

    /// Brings the bar and wheel pictures up to date (each only when its inputs changed).
    void UpdateCanvas();

    // The geometry and pictures (for layouts and tests).
    RECT WheelRect() const { return toRect(m_wheel); }
    RECT BarRect() const { return toRect(m_bar); }
    RECT ArrowStrip() const { return toRect(m_arrowStrip); }
    int DragMode() const { return m_nDragMode; }
    const CImageDataInfo& WheelImage() const { return m_wheelImage; }
    const CImageDataInfo& BarImage() const { return m_barImage; }
    /// How many times each picture was computed.
    int WheelBuilds() const { return m_nWheelBuilds; }
    int BarBuilds() const { return m_nBarBuilds; }

    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    draw::HResult CreateDeviceResources() override;
    void DiscardDeviceResources() override;
    void OnColorContextChanged(draw::ColorContext* context) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    LRESULT OnMsgLButtonDown(WPARAM, LPARAM);
    LRESULT OnMsgMouseMove(WPARAM, LPARAM);
    LRESULT OnMsgLButtonUp(WPARAM, LPARAM);
    LRESULT OnMsgCaptureChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    struct Box {
        int x = 0, y = 0, cx = 0, cy = 0;
        bool contains(POINT p) const { return p.x >= x && p.x < x + cx && p.y >= y && p.y < y + cy; }
    };
    static RECT toRect(const Box& b) { return {b.x, b.y, b.x + b.cx, b.y + b.cy}; }
    /// Hue and saturation, or the value, from a client point for the drag mode; then the pictures,
    /// a redraw and the report.
    void PickAt(POINT p);
    void BuildArrow(const THEME_COLORS* theme);

    XColorSpace m_colorSpace;
    double m_dHue = 0;
    double m_dSaturation = 0;
    double m_dValue = 0;
    CImageDataInfo m_arrowImage;
    CImageDataInfo m_barImage;
    double m_dBarHue = -1;
    double m_dBarSaturation = -1;
    CImageDataInfo m_wheelImage;
    double m_dWheelValue = -1;
    Box m_wheel, m_bar, m_arrowStrip;
    int m_nArrow = 7;
    int m_nDragMode = 0;
    ImageProcess::D2D::WICBitmapRenderer m_wheelRenderer;
    ImageProcess::D2D::WICBitmapRenderer m_barRenderer;
    int m_nWheelBuilds = 0;
    int m_nBarBuilds = 0;
};

} // namespace PECTRL
