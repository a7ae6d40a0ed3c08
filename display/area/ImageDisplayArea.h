#pragma once
// The image display area: the centre of the editor window. It holds the before window and the after
// window (the editor's main image window, which the application renders into) and the display-area
// bar along its bottom edge; it shows the after window alone or both side by side or stacked, each
// with its label, the two windows linked both ways so that they show the same part of the photo.
// UI thread only.

#include "display/area/IDAPanel.h"
#include "display/imagewnd/ImageWnd.h"

namespace PECTRL {

/// Display modes.
enum IDA_DISPLAY_MODE : int { IDA_SINGLE = 0, IDA_SIDE_BY_SIDE = 1, IDA_STACKED = 2 };

/// The display area ("ImageDisplayArea").
class CImageDisplayArea : public CD2DBaseWnd {
public:
    CImageDisplayArea();
    ~CImageDisplayArea() override;

    /// Creates the child window (style 0x56000000).
    virtual BOOL Create(const RECT& rect, CWnd* parent, UINT id);
    using CBaseWnd::Create;
    BOOL OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, DPI_METRICS* m) override;
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override;

    /// 0 single view, 1 side by side, 2 stacked; other values change nothing but are stored.
    void SetDisplayMode(int mode);
    int GetDisplayMode() const { return m_nDisplayMode; }
    /// Gives both windows their images (the before window: the before image, else the source).
    BOOL SetImages(CImageDataInfo* display, CImageDataInfo* source, CImageDataInfo* before = nullptr,
                   CImageDataInfo* mask = nullptr);
    void ClearImages();
    void SetImageColorSpace(const XColorSpace& space);
    void SetDisplayFlags(int flags);
    int CancelPreparation(BOOL wait);
    /// Stored and installed as the after window's render callback.
    void SetRenderCallback(ImageWndRenderCallback callback);
    void AddTool(IImageWndTool* tool, BOOL toBefore, BOOL toAfter);
    void RemoveTool(IImageWndTool* tool, BOOL fromBefore, BOOL fromAfter);
    void EnablePanel(BOOL enable);

    CImageWnd& BeforeWnd() { return m_before; }
    CImageWnd& AfterWnd() { return m_after; }
    CIDAPanel& Panel() { return m_panel; }

protected:
    LRESULT OnMsgNotifyArea(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    int Unit() const;
    CImageWnd m_before{1};
    CImageWnd m_after{1};
    CIDAPanel m_panel;
    int m_nDisplayMode = -1;
    ImageWndRenderCallback m_pRenderCallback = nullptr;
};

} // namespace PECTRL
