#pragma once
// Navigator controls: objects (usually panels) bound to one image window that mirror its image,
// visible rectangle, zoom, view lock and show-before state. Every control is listed in one
// process-wide registry; an image window calls the controls bound to it. UI thread only.

#include <vector>

#include "windowsystem/mfc/AfxWnd.h"

namespace PECTRL {

class CImageWnd;

/// The navigator-control mix-in.
class INavigatorCtrl {
public:
    /// Registers the control with its owner window; no window is bound.
    explicit INavigatorCtrl(CWnd* owner);
    /// Leaves the registry.
    virtual ~INavigatorCtrl();
    INavigatorCtrl(const INavigatorCtrl&) = delete;
    INavigatorCtrl& operator=(const INavigatorCtrl&) = delete;

    /// The window's images changed: attached (newImage), replaced, or detached (now).
    virtual void OnImageChanged(BOOL newImage, BOOL now) = 0;
    /// The visible part {x, y, width, height} in image pixels, the image size, zoom mode and step index.
    virtual void OnViewChanged(const float* view, int imageWidth, int imageHeight, int zoomMode,
                               int zoomIndex) = 0;
    virtual void OnViewLocked(BOOL locked) = 0;
    virtual void OnShowBefore(BOOL /*shown*/) {}

    /// Binds a window (null: none); a live window then sends OnImageChanged (FALSE, FALSE) and
    /// OnViewChanged to every control bound to it. Nothing when that window is already bound.
    void BindImageWnd(CImageWnd* window);
    /// The same two notifications again, when a live window is bound.
    void Refresh();
    CImageWnd* GetBoundWnd() const { return m_pBound; }
    CWnd* GetOwnerWnd() const { return m_pOwnerWnd; }

    /// Every registered control (order carries no meaning).
    static std::vector<INavigatorCtrl*> Registry();

private:
    friend class CImageWnd;
    CImageWnd* m_pBound = nullptr;
    CWnd* m_pOwnerWnd;
};

} // namespace PECTRL
