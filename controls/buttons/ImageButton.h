#pragma once
// The image buttons: a DPI-aware icon image centred in a button, with a normal and a hot image set, drawn
// through an image renderer with the monitor's colour management. The push form shows the hot set while
// the pointer is over it or while it is selected (tool-mode buttons). UI thread only.

#include "controls/buttons/BaseButton.h"
#include "controls/images/DpiAwareImage.h"
#include "controls/images/DpiImageDrawer.h"

namespace PECTRL {

/// The image button base; the image shown is chosen by GetCurrentImage.
class CImageButton : public CBaseButton {
public:
    /// `shiftWhenPressed`: the image is drawn one device pixel lower while pressed.
    explicit CImageButton(int shiftWhenPressed);
    ~CImageButton() override;

    /// Loads the icon sets "btn_" + name and "btn_" + name + "_hot", then creates the window `name`.
    BOOL Create(LPCWSTR name, const RECT& rect, CWnd* parent, UINT id) override;
    using CBaseButton::Create;
    /// The set to draw now (null: only the background).
    virtual CDpiAwareImage* GetCurrentImage() = 0;
    /// Replaces both sets (not owned) and repaints at once.
    void SetImages(CDpiAwareImage* normal, CDpiAwareImage* hot);
    void Select();
    void Deselect();
    BOOL IsSelected() const { return m_bSelected; }
    CDpiAwareImage* GetNormalImage() const { return m_pNormalImage; }
    CDpiAwareImage* GetHotImage() const { return m_pHotImage; }

    draw::HResult CreateDeviceResources() override;
    void DiscardDeviceResources() override;
    void OnColorContextChanged(draw::ColorContext* context) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

protected:
    CDpiAwareImage* m_pNormalImage = nullptr;
    CDpiAwareImage* m_pHotImage = nullptr;
    BOOL m_bShiftWhenPressed;
    BOOL m_bSelected = 0;
    CDpiImageDrawer m_drawer;
};

/// The image push button: hot while hovered (and not disabled) or selected.
class CImagePushButton : public CImageButton {
public:
    explicit CImagePushButton(int shiftWhenPressed);
    ~CImagePushButton() override;
    CDpiAwareImage* GetCurrentImage() override;
};

} // namespace PECTRL
