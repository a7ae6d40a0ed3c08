// The image buttons.
#include "controls/buttons/ImageButton.h"

#include <algorithm>

namespace PECTRL {

// Paints a button as one bitmap centred over the base button's background. Create loads a normal
// and a hot image set by name, and SetImages swaps them later; a derived class picks the one to
// show in GetCurrentImage, which OnDraw asks on each paint. The image drawer is bound to the
// device context after the base has made its resources and is reset before the base drops them.
CImageButton::CImageButton(int shiftWhenPressed) : CBaseButton(0, 0), m_bShiftWhenPressed(shiftWhenPressed) {
    m_bDisabledVeil = 1;
}

CImageButton::~CImageButton() = default;

BOOL CImageButton::Create(LPCWSTR name, const RECT& rect, CWnd* parent, UINT id) {
    // The sets are fetched before the window exists, so its first paint already finds them.
    GetButtonImages(name, &m_pNormalImage, &m_pHotImage);
    return CBaseButton::Create(name, rect, parent, id);
}

void CImageButton::SetImages(CDpiAwareImage* normal, CDpiAwareImage* hot) {
    m_pNormalImage = normal;
    m_pHotImage = hot;
    if (m_hWnd) {
        InvalidateRect(nullptr, 0);
        UpdateWindow();
    }
}

void CImageButton::Select() {
    m_bSelected = 1;
    if (m_hWnd)
        InvalidateRect(nullptr, 0);
}

void CImageButton::Deselect() {
    m_bSelected = 0;
    if (m_hWnd)
        InvalidateRect(nullptr, 0);
}

draw::HResult CImageButton::CreateDeviceResources() {
    const draw::HResult hr = CBaseButton::CreateDeviceResources();
    if (draw::failed(hr))
        return hr;
    return m_drawer.Bind(m_deviceContext);
}

void CImageButton::DiscardDeviceResources() {
    m_drawer.Reset();
    CBaseButton::DiscardDeviceResources();
}

void CImageButton::OnColorContextChanged(draw::ColorContext*) {
    m_drawer.SetMonitor(GetDpiContext()->monitorContext);
}

void CImageButton::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                          const THEME_COLORS* theme) {
    CBaseButton::OnDraw(dc, cx, cy, update, m, theme);
    CDpiAwareImage* image = GetCurrentImage();
    if (!image || !m)
        return;
    const UINT dpi = m->xDpi;
    const SIZE size = image->GetScaledSize(dpi);
    if (size.cx <= 0 || size.cy <= 0)
        return;
    // Centres the image, or pins it to the left or top edge when it is the larger: 40 px in a 30
    // px button gives -5, raised to 0.
    const int x = std::max(0, (cx - static_cast<int>(size.cx)) / 2);
    int y = std::max(0, (cy - static_cast<int>(size.cy)) / 2);
    if (m_bPressedLook && m_bShiftWhenPressed)
        ++y;
    // An image larger than the button is cut at the right and bottom edges.
    const draw::RectF part{0, 0, static_cast<float>(std::min<int>(size.cx, cx - x)),
                           static_cast<float>(std::min<int>(size.cy, cy - y))};
    m_drawer.Draw(*dc, image->GetBitmap(dpi), size, POINT{x, y}, &part);
}

CImagePushButton::CImagePushButton(int shiftWhenPressed) : CImageButton(shiftWhenPressed) {}

CImagePushButton::~CImagePushButton() = default;

CDpiAwareImage* CImagePushButton::GetCurrentImage() {
    // Selection is tested first, so a selected button keeps the hot image even while disabled;
    // hovering counts only on an enabled one.
    if (m_bSelected)
        return m_pHotImage;
    if (m_bHover && !m_bDisabledLook)
        return m_pHotImage;
    return m_pNormalImage;
}

} // namespace PECTRL
