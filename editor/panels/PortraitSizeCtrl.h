#pragma once
// The portrait-size gauge beside the portrait-size slider of the skin-details panel: a pictogram of a
// standing person whose head diameter is the portrait size times the gauge's smaller side. It only
// draws. UI thread only.

#include "controls/window/D2DBaseWnd.h"
#include "editor/panels/PortraitFigure.h"
#include "windowsystem/draw/Geometry.h"

class CPortraitSizeCtrl : public PECTRL::CD2DBaseWnd {
public:
    CPortraitSizeCtrl();
    ~CPortraitSizeCtrl() override;

    /// A child window "PortraitSizeCtrl" (id 0xFFFF) at the rectangle.
    virtual BOOL Create(const RECT& rect, CWnd* parent);
    using CBaseWnd::Create;
    /// Clamps the value to 0.05..1; a new value is drawn at once.
    void SetPortraitSize(double value);
    double GetPortraitSize() const { return m_value.PortraitSize(); }
    /// The content rectangle (client area less the frame) in client pixels.
    RECT GetContentRect() const { return m_content; }
    /// How often the figure was drawn (a repeated value draws nothing).
    int DrawCount() const { return m_draws; }

    void LayoutChildren(int cx, int cy, PECTRL::DPI_METRICS* m) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, PECTRL::DPI_METRICS* m,
                const PECTRL::THEME_COLORS* theme) override;

private:
    CPortraitSizeValue m_value;
    RECT m_content{0, 0, 0, 0};
    draw::Ref<draw::StrokeStyle> m_stroke;
    int m_draws = 0;
};
