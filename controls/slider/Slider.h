#pragma once
// The horizontal slider of the adjustment panels: a thin track (plain or a colour gradient), a round
// thumb, integer positions between a minimum and a maximum, a default position a double-click
// restores, key and wheel steps. User input reports to the parent as WM_HSCROLL (SB_THUMBTRACK while
// the value moves, SB_ENDSCROLL when a gesture ends); the value is mirrored to linked controls.
//
// UI thread only.

#include <cstdint>
#include <vector>

#include "controls/window/D2DBaseWnd.h"
#include "image/model/CImageDataInfo.h"
#include "render/ImageRenderer.h"

namespace PECTRL {

/// The stops (0xAARRGGBB, left to right) of a track style; empty for kind 0 and unknown kinds.
std::vector<uint32_t> SliderTrackStops(int kind);

/// The slider.
class CSlider : public CD2DBaseWnd, public IConnectedCtrl {
public:
    CSlider();
    ~CSlider() override;

    /// Creates the window at (x, y), cx wide and 16 px (y DPI of the parent's context) high.
    virtual BOOL Create(int x, int y, int cx, CWnd* parent, UINT id);
    using CBaseWnd::Create;

    /// The range: the maximum is raised to min + 1 when smaller, the step is at most max − min, the
    /// precision at most 2; the default becomes 0 when the range touches zero, else min; the position
    /// is clamped. Sends nothing.
    void SetRange(int min, int max, unsigned step, unsigned precision);
    /// The position a double-click restores, clamped to the range.
    void SetDefaultPos(int pos);
    /// Moves the thumb (clamped) and tells the linked controls; no WM_HSCROLL.
    void SetPos(int pos);
    int GetPos() const { return m_nPos; }
    /// Rebuilds the track picture for a style kind (0: the plain track) and redraws.
    void SetTrackStyle(int kind);
    /// Links the slider with a and b and a with b, each both ways (a slider row).
    void ConnectRow(IConnectedCtrl* a, IConnectedCtrl* b);

    int GetMin() const { return m_nMin; }
    int GetMax() const { return m_nMax; }
    int GetStep() const { return m_nStep; }
    int GetPrecision() const { return m_nPrecision; }
    int GetDefaultPos() const { return m_nDefault; }
    double GetScale() const { return m_dScale; }
    BOOL IsDragging() const { return m_bDragging; }
    float GetPixelsPerPos() const { return m_fPixelsPerPos; }
    /// The thumb rectangle in client pixels.
    RECT GetThumbRect() const {
        return {m_thumb.x, m_thumb.y, m_thumb.x + m_thumb.cx, m_thumb.y + m_thumb.cy};
    }
    /// The position a client x stands for (clamped).
    int ValueFromX(int x) const;

    BOOL PreTranslateMessage(MSG* msg) override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    void OnMouseEnter(UINT flags, POINT point) override;
    draw::HResult CreateDeviceResources() override;
    void DiscardDeviceResources() override;
    void OnColorContextChanged(draw::ColorContext* context) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;
    LRESULT OnConnectedNotify(IConnectedCtrl* from, UINT code, void* data) override;
    void SetConnectedHot(BOOL hot) override;

protected:
    LRESULT OnMsgLButtonDown(WPARAM, LPARAM);
    LRESULT OnMsgMouseMove(WPARAM, LPARAM);
    LRESULT OnMsgLButtonUp(WPARAM, LPARAM);
    LRESULT OnMsgCaptureChanged(WPARAM, LPARAM);
    LRESULT OnMsgLButtonDblClk(WPARAM, LPARAM);
    LRESULT OnMsgMouseWheel(WPARAM, LPARAM);
    LRESULT OnMsgKeyDown(WPARAM, LPARAM);
    LRESULT OnMsgMouseLeave(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    struct Box {
        int x = 0, y = 0, cx = 0, cy = 0;
    };
    /// Stores a new position, moves the thumb, tells the linked controls, repaints at once.
    void ApplyPos(int pos);
    void PlaceThumb();
    /// WM_HSCROLL to the parent with the code and the position cut to 16 bits.
    void Notify(UINT code);
    void EndDrag();

    BOOL m_bDragging = 0;
    int m_nMin = -100;
    int m_nMax = 100;
    int m_nStep = 1;
    int m_nPrecision = 0;
    int m_nDefault = 0;
    int m_nPos = 0;
    double m_dScale = 1.0;
    int m_nThumbHalf = 6;
    int m_nThumbSize = 13;
    int m_nTrackHeight = 4;
    float m_fPixelsPerPos = 1.0f;
    CImageDataInfo m_trackImage;
    ImageProcess::D2D::BitmapRenderer m_renderer;
    Box m_thumb;
    int m_nDragOffset = 0;
};

} // namespace PECTRL
