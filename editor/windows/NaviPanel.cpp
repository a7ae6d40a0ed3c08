// The navigator panel.
#include "editor/windows/NaviPanel.h"

#include <atomic>
#include <cmath>

#include "controls/DpiScale.h"
#include "controls/text/UiText.h"
#include "controls/window/ConnectedCtrl.h"
#include "controls/window/WindowFitting.h"

using namespace PECTRL;

namespace {

// Keeps a small copy of the photo shown in the main view and draws it in the overview window.
// OnImageChanged runs UpdateOverview at once or through a timer, and UpdateOverview brings the
// photo, its mask and the body mask to one size and hands them over. The frame travels both ways
// as fractions of the photo: OnViewChanged places it, OnMsgToolNotify moves the main view. The two
// atomics are process-wide, so that static callbacks can reach the panel from the overview's
// threads.
std::atomic<CLumidermaNaviPanel*> g_panel{nullptr};
// Lives outside the panel, so a panel created later in the same process starts with the last
// choice; OnInitWindow copies it to the check box.
std::atomic<bool> g_maskPreview{false};

} // namespace

BEGIN_MESSAGE_MAP(CLumidermaNaviPanel, CAccordionTitlePanel)
afx::onMessage(WMP_TOOL_NOTIFY, &CLumidermaNaviPanel::OnMsgToolNotify),
    afx::onMessage(WM_TIMER, &CLumidermaNaviPanel::OnMsgNaviTimer),
    afx::onMessage(WMP_NAVIGATOR_REFRESH, &CLumidermaNaviPanel::OnMsgNaviResized),
    afx::onCommand(CLumidermaNaviPanel::kCheckId, &CLumidermaNaviPanel::OnCheck),
    END_MESSAGE_MAP()

        CLumidermaNaviPanel::CLumidermaNaviPanel(INaviPanelHost* host)
    : CAccordionTitlePanel(1, 0), INavigatorCtrl(this), m_host(host) {
    SetBkColorIndex(21);
    g_panel = this;
}

// Clears the pointer only if it still names this panel, so destroying an older panel does not
// unregister a newer one.
CLumidermaNaviPanel::~CLumidermaNaviPanel() {
    CLumidermaNaviPanel* self = this;
    g_panel.compare_exchange_strong(self, nullptr);
}

CLumidermaNaviPanel* CLumidermaNaviPanel::Instance() {
    return g_panel.load();
}

bool CLumidermaNaviPanel::IsMaskPreviewOn() {
    return g_maskPreview.load();
}

void CLumidermaNaviPanel::SetSkinMaskParam(const SkinMaskParams& params) {
    life_lock hold(&m_lock);
    m_skinMask = params;
}

// Copies under the lock into the caller's object, so the render thread keeps no reference to
// settings that the UI thread may rewrite.
SkinMaskParams& CLumidermaNaviPanel::GetSkinMaskParam(SkinMaskParams& out) {
    life_lock hold(&m_lock);
    out = m_skinMask;
    return out;
}

// The stride must hold a whole row: 300 pixels of 3 channels at 2 bytes need at least 1800 bytes.
// Two-channel masks are refused.
bool CLumidermaNaviPanel::ValidMask(const CSelectedRegion& region) {
    const CImageDataInfo& m = region.mask();
    const uint32_t channels = m.channelCount();
    return m.width() > 0 && m.height() > 0 && (channels == 1 || channels == 3 || channels == 4) &&
           m.bytesPerChannel() > 0 && m.image().pixels() &&
           m.stride() >= m.width() * static_cast<int64_t>(channels * m.bytesPerChannel());
}

const CSelectedRegion* CLumidermaNaviPanel::GetPreviewMask(BOOL prepared) {
    if (!ValidMask(m_naviRegion))
        return nullptr;
    return prepared ? &m_preparedRegion : &m_naviRegion;
}

// Scales from m_naviRegion each time, not from the last prepared result, so repeated zooming adds
// up no resampling error.
void CLumidermaNaviPanel::OnPrepareScaled(HWND, const int64_t*, double scale) {
    CLumidermaNaviPanel* panel = Instance();
    if (panel && ValidMask(panel->m_naviRegion))
        CSelectedRegion::ScaleUniform(panel->m_naviRegion, panel->m_preparedRegion, scale, 5);
}

BOOL CLumidermaNaviPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CAccordionTitlePanel::OnInitWindow(m, theme))
        return 0;
    SetWindowText(GetLangString(u"IDS_NAVIGATOR_TITLE"));
    const int t = m->Size(DPI_SIZE_11), b = ScaleByDpi(16, m->yDpi);
    if (!m_check.Create(GetLangString(u"IDS_PREVIEW_MASK"), CRect(0, 0, 100, b + (t - b) / 2), this,
                        kCheckId))
        return 0;
    if (IsMaskPreviewOn())
        m_check.SetCheck(1);
    m_sub.m_naviRectTool.SetNotifyWnd(this);
    if (!AttachPanel(&m_sub))
        return 0;
    Overview().SetRenderCallback(m_host ? m_host->PreviewCallback() : nullptr);
    Overview().SetPrepareCallback(&CLumidermaNaviPanel::OnPrepareScaled);
    return 1;
}

void CLumidermaNaviPanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    CAccordionTitlePanel::LayoutChildren(cx, cy, m);
    if (!m_check.m_hWnd)
        return;
    const int t = m->Size(DPI_SIZE_11), b = ScaleByDpi(16, m->yDpi), e = m->Size(DPI_SIZE_MARGIN);
    // Centres the box with a slight downward shift: a title height of 30 and a box height of 16
    // give y = 11 / 2 + 3 = 8. The full width is room for the text fit that follows.
    m_check.MoveWindow(0, (t - b - 3) / 2 + 3, cx - e, b, 1);
    FitWindowToText(&m_check, 0, 0, 0);
}

void CLumidermaNaviPanel::OnImageChanged(BOOL newImage, BOOL now) {
    if (!m_hWnd)
        return;
    ::KillTimer(m_hWnd, kUpdateTimer);
    CImageWnd* bound = GetBoundWnd();
    if (!bound || !bound->GetDisplayImage()) {
        if (Overview().m_hWnd)
            Overview().ClearImage(1);
        return;
    }
    // Kept for UpdateOverview, which may run later from the timer and then chooses between
    // SetImage and UpdateImage.
    m_bNewImage = newImage;
    if (now)
        UpdateOverview();
    else
        ::SetTimer(m_hWnd, kUpdateTimer, 500);
}

// Leaves m_bNewImage alone, so the rebuild uses the flag from the last OnImageChanged.
void CLumidermaNaviPanel::UpdateOverviewSoon() {
    // Timers come after the paints that are due. (Without a window there is no overview to make.)
    if (m_hWnd)
        ::SetTimer(m_hWnd, kUpdateTimer, 0);
}

void CLumidermaNaviPanel::UpdateOverview() {
    // Windows timers repeat; stopping it here makes each request run once, and also drops a
    // pending one when the call is direct.
    if (m_hWnd)
        ::KillTimer(m_hWnd, kUpdateTimer);
    CImageWnd* bound = GetBoundWnd();
    CImageWnd& overview = Overview();
    if (!bound || !overview.m_hWnd)
        return;
    const CImageDataInfo* S = bound->GetSourceImage() ? bound->GetSourceImage() : bound->GetDisplayImage();
    if (!S || !S->isUsable())
        return;
    const CImageDataInfo* M = bound->GetMaskImage();
    const CSelectedRegion* body = m_host ? m_host->BodyMaskRegion() : nullptr;
    // The overview's own threads hold these very images: keep them off while they are rewritten.
    overview.StopRenderThread();
    // The preparation thread reads m_naviRegion and writes m_preparedRegion, so it too has to stop
    // before the regions change below.
    overview.CancelPreparation(1);
    const UINT dpi = GetDpiContext()->yDpi;
    const int h = dpi == 96 ? 200 : static_cast<int>(std::lround(dpi * 200.0 / 96.0));
    if (S->height() > h) {
        // Example at 96 DPI: a 6000 x 4000 photo gets k = 200 / 4000 = 0.05 and becomes 300 x 200.
        const float k = static_cast<float>(h) / static_cast<float>(S->height());
        const auto w = static_cast<int32_t>(std::lround(static_cast<float>(S->width()) * k));
        if (!S->resizeTo(m_display, w, h, 5))
            return;
        m_source = CImageDataInfo();
        m_source.copyFrom(m_display);
        // Emptied first, so that a photo without a usable mask leaves none behind and a null mask
        // is passed on below.
        m_mask = CImageDataInfo();
        if (M && M->isUsable())
            M->resizeTo(m_mask, w, h, 5);
        if (body && ValidMask(*body))
            CSelectedRegion::ScaleUniform(*body, m_naviRegion,
                                          static_cast<double>(w) / static_cast<double>(S->width()), 5);
    } else {
        // A photo no taller than the overview height is not enlarged; the body mask therefore
        // keeps its size and its left and top offsets.
        m_source = CImageDataInfo();
        m_source.copyFrom(*S);
        m_display = CImageDataInfo();
        m_display.copyFrom(m_source);
        m_mask = CImageDataInfo();
        if (M && M->isUsable())
            m_mask.copyFrom(*M);
        if (body && ValidMask(*body)) {
            CSelectedRegion copy;
            CSelectedRegion::SetMaskImage(copy, {body->left(), body->top()},
                                          const_cast<CSelectedRegionMask&>(body->mask()), true);
            m_naviRegion = copy;
        }
    }
    overview.SetRawExposure(bound->GetRawExposure());
    CImageDataInfo* mask = m_mask.isUsable() ? &m_mask : nullptr;
    if (m_bNewImage || !overview.HasImage())
        overview.SetImage(&m_display, &m_source, nullptr, mask);
    else
        overview.UpdateImage(&m_display, &m_source, nullptr, 1);
    overview.SetColorContexts(bound->GetDisplayConverter(), bound->GetImageColorSpace());
}

void CLumidermaNaviPanel::OnViewChanged(const float* view, int imageWidth, int imageHeight, int, int) {
    if (!m_hWnd || imageWidth <= 0 || imageHeight <= 0)
        return;
    const auto W = static_cast<float>(imageWidth), H = static_cast<float>(imageHeight);
    // A view edge at x = 1500 in a 6000 pixel wide photo becomes 0.25, which holds at whatever
    // size the overview is drawn.
    m_sub.m_naviRectTool.SetViewRect(view[0] / W, view[1] / H, view[2] / W, view[3] / H);
}

void CLumidermaNaviPanel::OnViewLocked(BOOL locked) {
    if (m_hWnd && m_sub.m_hWnd)
        m_sub.EnableWindow(locked ? 0 : 1);
}

LRESULT CLumidermaNaviPanel::OnMsgToolNotify(WPARAM code, LPARAM data) {
    CImageWnd* bound = GetBoundWnd();
    if (code == 102 && data && bound) {
        // The message carries a pointer to two fractions, which must stay valid until this handler
        // returns. 0.25 of a 6000 pixel width centres the main view on x = 1500.
        const auto* uv = reinterpret_cast<const float*>(data);
        bound->CenterOnImagePoint(static_cast<int>(std::lround(bound->GetImageWidth() * uv[0])),
                                  static_cast<int>(std::lround(bound->GetImageHeight() * uv[1])));
    }
    return 0;
}

LRESULT CLumidermaNaviPanel::OnMsgNaviResized(WPARAM, LPARAM) {
    INavigatorCtrl::Refresh();
    return 0;
}

LRESULT CLumidermaNaviPanel::OnMsgNaviTimer(WPARAM wParam, LPARAM) {
    const LRESULT r = Default();
    if (wParam == kUpdateTimer)
        UpdateOverview();
    return r;
}

void CLumidermaNaviPanel::OnCheck() {
    // The images stay the same, so drawing them again is enough and no rebuild is needed. The
    // switch is set first so that the new drawing can see it.
    g_maskPreview = m_check.GetCheck() != 0;
    if (Overview().m_hWnd)
        Overview().Rerender();
}
