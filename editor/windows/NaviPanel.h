#pragma once
// The navigator section at the top of the left column: its title row with the mask-preview check box
// and, as its body, the overview of the whole photo with a frame around the part the main view shows.
// Clicks and drags in the overview move the main view. The overview is rendered by the application's
// navigator preview callback, which reads the skin-mask settings and the body-mask copies kept here.
// UI thread only, except GetSkinMaskParam and GetPreviewMask (the overview's render thread) and
// OnPrepareScaled (its preparation thread).

#include "controls/buttons/CheckButton.h"
#include "controls/panels/Accordion.h"
#include "display/imagewnd/NavigatorCtrl.h"
#include "display/panels/NaviSubPanel.h"
#include "foundation/thread/XLock.h"
#include "image/model/CSelectedRegion.h"
#include "retouch/param/LumidermaParam.h"

/// What the navigator panel needs of the application.
class INaviPanelHost {
public:
    virtual ~INaviPanelHost() = default;
    /// The photo's body-mask region, or null.
    virtual const CSelectedRegion* BodyMaskRegion() { return nullptr; }
    /// The render callback that draws the overview (the application's navigator preview), or null.
    virtual PECTRL::ImageWndRenderCallback PreviewCallback() { return nullptr; }
};

class CLumidermaNaviPanel : public PECTRL::CAccordionTitlePanel, public PECTRL::INavigatorCtrl {
public:
    static constexpr UINT kCheckId = 1001;
    static constexpr UINT_PTR kUpdateTimer = 101;

    /// One panel per process; `host` (not owned) outlives it.
    explicit CLumidermaNaviPanel(INaviPanelHost* host);
    ~CLumidermaNaviPanel() override;

    /// The process's navigator panel, or null.
    static CLumidermaNaviPanel* Instance();
    /// The mask-preview switch the check box shows (off at start, not saved).
    static bool IsMaskPreviewOn();

    /// Copies the skin-mask settings the overview follows (under the panel's lock).
    void SetSkinMaskParam(const SkinMaskParams& params);
    SkinMaskParams& GetSkinMaskParam(SkinMaskParams& out);
    /// The body mask scaled to the overview (prepared: to the overview's display scale), or null while
    /// none was ever taken.
    const CSelectedRegion* GetPreviewMask(BOOL prepared);
    /// The overview window's prepare callback: scales the body mask to the display scale.
    static void OnPrepareScaled(HWND window, const int64_t* preparedSize, double scale);

    BOOL OnInitWindow(PECTRL::DPI_METRICS* m, const PECTRL::THEME_COLORS* theme) override;
    void LayoutChildren(int cx, int cy, PECTRL::DPI_METRICS* m) override;
    void OnImageChanged(BOOL newImage, BOOL now) override;
    void OnViewChanged(const float* view, int imageWidth, int imageHeight, int zoomMode,
                       int zoomIndex) override;
    void OnViewLocked(BOOL locked) override;

    /// Rebuilds the overview images from the bound window (timer 101's work).
    void UpdateOverview();
    /// Rebuilds them once the interface thread has painted what is due (a new photo's first frame in the
    /// main view goes first).
    void UpdateOverviewSoon();

    PECTRL::CNaviSubPanel& SubPanel() { return m_sub; }
    PECTRL::CImageWnd& Overview() { return m_sub.m_imageWnd; }
    PECTRL::CTextCheckButton& CheckBox() { return m_check; }

protected:
    LRESULT OnMsgToolNotify(WPARAM, LPARAM);
    LRESULT OnMsgNaviResized(WPARAM, LPARAM);
    LRESULT OnMsgNaviTimer(WPARAM, LPARAM);
    void OnCheck();
    DECLARE_MESSAGE_MAP()

private:
    static bool ValidMask(const CSelectedRegion& region);

    INaviPanelHost* m_host;
    PECTRL::CNaviSubPanel m_sub;
    PECTRL::CTextCheckButton m_check{1};
    BOOL m_bNewImage = 0;
    CImageDataInfo m_display, m_source, m_mask;
    CSelectedRegion m_naviRegion, m_preparedRegion;
    SkinMaskParams m_skinMask;
    win32_lock m_lock;
};
