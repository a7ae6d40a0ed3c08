// The progress window of a waiting user interface.
#include "controls/progress/ProgressWnd.h"

#include <cmath>

#include "controls/DpiScale.h"
#include "render/RenderContext.h"
#include "windowsystem/mfc/AfxThread.h"

namespace PECTRL {

namespace {
constexpr int kMinimumSize96 = 10;
constexpr int kCornerSize96 = 5;
constexpr int kInset96 = 6;
constexpr int kBarRadius96 = 2;
constexpr uint64_t kBackgroundSlot = 19;
constexpr int kBarSlot = 42;
constexpr UINT kOpacityPercent = 70;
constexpr UINT kPeriodMs = 100;
} // namespace

BEGIN_MESSAGE_MAP(CProgressWnd, CD2DBaseWnd)
afx::onTimer(&CProgressWnd::OnTimer),
    END_MESSAGE_MAP()

        CProgressWnd::CProgressWnd(CWnd* owner)
    : CD2DBaseWnd(0), m_pOwner(owner) {}

// The window goes first, while the object is still a whole CProgressWnd and OnDestroyWindow can
// stop the timer. The region is this object's own copy, so it is deleted here.
CProgressWnd::~CProgressWnd() {
    if (m_hWnd)
        DestroyWindow();
    if (m_region)
        ::DeleteRgn(m_region);
}

// Everything OnInitWindow and the first draw read is stored before CreateEx: the grown rectangle,
// the progress object and a first copy of its numbers. The shared pointer keeps the object alive
// until the timer sees the work done.
BOOL CProgressWnd::Show(std::shared_ptr<__XProgressObj> progress, const RECT* rect) {
    CWnd* parent = m_pOwner ? m_pOwner : AfxGetMainWnd();
    int margin = kMinimumSize96;
    // A parent that is not a CBaseWnd offers no DPI context here, so the minimum stays at 10
    // unscaled pixels.
    if (auto* base = dynamic_cast<CBaseWnd*>(parent))
        margin = ScaleByDpi(kMinimumSize96, base->GetDpiContext()->xDpi);
    m_windowRect = rect ? *rect : RECT{0, 0, 0, 0};
    // A null or empty rectangle grows to the right and down: at 96 DPI, null gives {0, 0, 10, 10}.
    m_windowRect.right = std::max<LONG>(m_windowRect.right, m_windowRect.left + margin);
    m_windowRect.bottom = std::max<LONG>(m_windowRect.bottom, m_windowRect.top + margin);
    m_progress = std::move(progress);
    CopyProgress();
    m_pShownParent = parent;
    m_enablesShownParent = parent && parent->GetSafeHwnd() && parent->IsWindowEnabled();
    return CreateEx(WS_POPUP | WS_VISIBLE, 0, m_windowRect, u"ProgressWnd", parent, 0);
}

// Drawing uses this copy and not the atomics. Amount done and amount in all come from one 64-bit
// load, so they belong to the same report; two separate loads could mix an old part with a new
// whole.
void CProgressWnd::CopyProgress() {
    if (!m_progress)
        return;
    m_total = m_progress->total.load();
    m_position = m_progress->position.load();
    const uint64_t step = m_progress->stepProgress.load();
    m_subPosition = static_cast<uint32_t>(step & 0xFFFFFFFFu);
    m_subTotal = static_cast<uint32_t>(step >> 32);
}

BOOL CProgressWnd::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CD2DBaseWnd::OnInitWindow(m, theme))
        return 0;
    const int width = m_windowRect.right - m_windowRect.left, height = m_windowRect.bottom - m_windowRect.top;
    m_clientRect = {0, 0, width, height};
    const int ew = ScaleByDpi(kCornerSize96, m->xDpi), eh = ScaleByDpi(kCornerSize96, m->yDpi);
    if (m_region)
        ::DeleteRgn(m_region);
    // CreateRoundRectRgn leaves out the right and bottom edges, so one pixel is added to each to
    // cover the whole window.
    m_region = ::CreateRoundRectRgn(0, 0, width + 1, height + 1, ew, eh);
    // The window takes a copy; ours stays with the object.
    HRGN shape = ::CreateRectRgn(0, 0, 0, 0);
    ::CombineRgn(shape, m_region, nullptr, RGN_COPY);
    ::SetWindowRgn(m_hWnd, shape, 1);
    MoveWindow(m_windowRect.left, m_windowRect.top, width, height, 1);
    SetBkColorIndex(kBackgroundSlot);
    SetWindowOpacity(kOpacityPercent);
    Redraw(1);
    SetTimer(kTimerId, kPeriodMs);
    return 1;
}

void CProgressWnd::OnDestroyWindow() {
    KillTimer(kTimerId);
    CD2DBaseWnd::OnDestroyWindow();
}

// Polls the shared object. While the work runs it refreshes the copy and redraws; once the flag is
// set it enables the parent, destroys the window and lets go of the object, in that order.
void CProgressWnd::OnTimer(UINT_PTR id) {
    if (id != kTimerId || !m_progress)
        return;
    if (!m_progress->done.load()) {
        CopyProgress();
        Redraw(1);
        return;
    }
    // The owner is given back as it was found: one a modal dialog disabled stays so until the dialog ends.
    if (m_enablesShownParent && m_pShownParent && m_pShownParent->m_hWnd)
        m_pShownParent->EnableWindow(1);
    // The parent is enabled before this call because Windows cannot hand activation to a disabled
    // window when the popup goes.
    DestroyWindow();
    m_progress.reset();
}

// The fraction is (position + part / all) / total. With total 4, position 1 and step 1 of 2 it is
// 0.375; for cx 212 and an inset of 6 the filled length is 200 × 0.375 = 75, so the bar runs from
// 6 to 81. The lower bounds of 1 keep a zero total from dividing by zero.
draw::RectF CProgressWnd::GetBarRect(int cx, int cy, const DPI_METRICS* m) const {
    const int c = ScaleByDpi(kInset96, m->xDpi);
    const float f =
        (static_cast<float>(m_subPosition) / static_cast<float>(std::max<uint32_t>(1, m_subTotal)) +
         static_cast<float>(m_position)) /
        static_cast<float>(std::max<uint64_t>(1, m_total));
    const long filled = std::lround(static_cast<float>(cx - 2 * c) * f);
    return {static_cast<float>(c), static_cast<float>(c), static_cast<float>(c + filled),
            static_cast<float>(cy - c)};
}

void CProgressWnd::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                          const THEME_COLORS* theme) {
    CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
    const draw::RectF bar = GetBarRect(cx, cy, m);
    // At zero progress, or in a window no wider than its insets, there is nothing to fill.
    if (bar.right <= bar.left)
        return;
    const float r = static_cast<float>(ScaleByDpi(kBarRadius96, m->xDpi));
    draw::Ref<draw::SolidColorBrush> brush;
    CreateSolidBrushOrThrow(brush, dc, (*theme)[kBarSlot]);
    dc->fillRoundedRectangle({bar, r, r}, *brush);
}

} // namespace PECTRL
