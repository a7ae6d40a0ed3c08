#pragma once
// The editor's frame while the full editor window is not part of the program: a top-level window of
// the class "Lumiderma" whose client area is the display area, the photo as it was beside the photo
// retouched.

#include <memory>

#include "display/area/ImageDisplayArea.h"
#include "platform/mfc/AfxWnd.h"

/// The main window of the program: the display area over its whole client area.
class CLumidermaPhotoFrame : public CWnd {
public:
    /// Registers the window class when needed and creates the frame (not shown); FALSE on failure.
    BOOL CreateFrame(LPCWSTR className, LPCWSTR title, const RECT& rect);
    /// Shows the retouched photo beside the photo as loaded (both 8-bit B, G, R; owned by the frame from
    /// now on), replacing what was shown.
    BOOL ShowPhoto(std::unique_ptr<CImageDataInfo> before, std::unique_ptr<CImageDataInfo> after);
    /// Shows nothing.
    void ClearPhoto();
    PECTRL::CImageDisplayArea& DisplayArea() { return m_area; }
    const CImageDataInfo* Retouched() const { return m_after.get(); }

protected:
    /// Commands of the accelerators and menus go to the application.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    int OnCreate(CREATESTRUCT* cs);
    void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

private:
    PECTRL::CImageDisplayArea m_area;
    std::unique_ptr<CImageDataInfo> m_before;
    std::unique_ptr<CImageDataInfo> m_after;
};
