/*
 * Paints the About picture with cairo and runs the borderless box that shows it. OnInitDialog
 * creates the links and the follow button, composes the two text lines and starts the layout,
 * which forces the client area to the picture's size scaled by DPI before it places anything.
 * Painting stretches the picture over that area and draws the lines on top. Clicks on the links
 * and the button go to the host, a plain pointer that may be null, in which case they do nothing;
 * otherwise it must outlive the box.
 */
#include "controls/dialogs/AboutDlg.h"

#include <cairo.h>

#include <cmath>
#include <ctime>

#include "controls/DpiScale.h"
#include "controls/images/DpiAwareImage.h"
#include "controls/paint/DrawHelpers.h"
#include "controls/text/UiText.h"
#include "controls/window/WindowFitting.h"
#include "windowsystem/draw/HwndTarget.h"

namespace PECTRL {

draw::Ref<draw::GdiBitmap> MakeAboutPicture() {
    draw::Ref<draw::GdiBitmap> logo;
    if (draw::GdiBitmap::create(409, 272, logo) != draw::hr::ok)
        return nullptr;
    cairo_t* cr = cairo_create(logo->surface());
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 409, 272);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.16, 0.12, 0.20);
    cairo_pattern_add_color_stop_rgb(sky, 1, 0.45, 0.28, 0.30);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    // The context holds its own reference to a source pattern, so the pattern can be released as
    // soon as it has been painted.
    cairo_pattern_destroy(sky);
    // The light fades from 80% opacity at radius 10 to nothing at radius 140. Outside that circle
    // the last stop goes on, so the gradient below stays unchanged.
    cairo_pattern_t* glow = cairo_pattern_create_radial(300, 120, 10, 300, 120, 140);
    cairo_pattern_add_color_stop_rgba(glow, 0, 0.98, 0.86, 0.76, 0.8);
    cairo_pattern_add_color_stop_rgba(glow, 1, 0.98, 0.86, 0.76, 0);
    cairo_set_source(cr, glow);
    cairo_paint(cr);
    cairo_pattern_destroy(glow);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 40);
    cairo_set_source_rgb(cr, 0.97, 0.95, 0.93);
    cairo_move_to(cr, 24, 150);
    cairo_show_text(cr, "Lumiderma");
    cairo_destroy(cr);
    // Flushing finishes pending drawing, so that the bitmap's pixels are complete before others
    // read them. Only the context is destroyed here, as the surface belongs to the bitmap.
    cairo_surface_flush(logo->surface());
    return logo;
}

namespace {

// The client size at 96 DPI, equal to the picture's own size, so there it is drawn without
// scaling.
constexpr int kWidth = 409, kHeight = 272;

int currentLocalYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

// Decimal digits are ASCII, so widening each char on its own gives correct UTF-16.
std::u16string decimal(int value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

} // namespace

BEGIN_MESSAGE_MAP(CAboutDlg, CBaseDialog)
afx::onMessage(WM_PAINT, &CAboutDlg::OnMsgPaint), afx::onMessage(WM_LBUTTONUP, &CAboutDlg::OnMsgLButtonUp),
    afx::onControl(BN_CLICKED, IDC_HOMEPAGE, &CAboutDlg::OnHomePage),
    afx::onControl(BN_CLICKED, IDC_CONTACT, &CAboutDlg::OnContact),
    afx::onControl(BN_CLICKED, IDC_FOLLOW, &CAboutDlg::OnFollow),
    END_MESSAGE_MAP()

        CAboutDlg::CAboutDlg(IAboutHost* host, draw::Ref<draw::GdiBitmap> logo, const std::u16string& holder,
                             const std::u16string& version, int copyrightYear, CWnd* parent)
    : CBaseDialog(IDD_BASE_DIALOG, parent), m_pHost(host), m_logo(std::move(logo)), m_holder(holder),
      m_version(version), m_nYear(copyrightYear) {}

CAboutDlg::~CAboutDlg() = default;

// Years 2015 and 2024 give "2015-2024". A year equal to or later than the current one stands
// alone.
std::u16string CAboutDlg::CopyrightYears(int year, int currentYear) {
    std::u16string years = decimal(year);
    if (year < currentYear)
        years += u"-" + decimal(currentYear);
    return years;
}

BOOL CAboutDlg::OnInitDialog() {
    CBaseDialog::OnInitDialog();
    // The frame styles come off before the first layout, which sizes the client area.
    ModifyStyle(WS_CAPTION | WS_SYSMENU | WS_DLGFRAME, 0);
    ModifyStyleEx(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE, 0);
    const CRect start(0, 0, 1, 1);
    // The controls start as a single pixel, because LayoutControls gives them their real places.
    for (CTextPushButton* link : {&m_home, &m_contact}) {
        const bool home = link == &m_home;
        link->Create(GetLangString(home ? u"IDS_ABOUTDLG_HOMEPAGE" : u"IDS_ABOUTDLG_CONTACT"), start, this,
                     home ? IDC_HOMEPAGE : IDC_CONTACT);
        link->SetFontIndex(3);
        link->SetHighlighted(1);
        link->SetBkColorIndex(25);
    }
    // Created after both links, so that its window handle can tell LayoutControls that all three
    // controls exist.
    m_follow.Create(u"", start, this, IDC_FOLLOW);
    CDpiAwareImage* icon = GetIconImage(u"fb_24");
    m_follow.SetImages(icon, icon);
    m_follow.SetBkColorIndex(19);
    m_follow.SetToolTipText(u"Facebook");

    m_copyright = u"\u00A9" + CopyrightYears(m_nYear, currentLocalYear()) + u" " + m_holder + u". " +
                  GetLangString(u"IDS_ABOUTDLG_RIGHT_RESERVE");
    // The plain version passed to the constructor is replaced by the finished line, so "1.2"
    // becomes the version word, ": 1.2 - 64" and the bit word. Running this twice would wrap the
    // line again.
    m_version = std::u16string(GetLangString(u"IDS_ABOUTDLG_VERSION")) + u": " + m_version + u" - 64" +
                GetLangString(u"IDS_BIT");
    UpdateLayout();
    // Centring needs the final size, so it follows the layout.
    CenterWindow(GetParent());
    return 1;
}

// At 192 DPI the client area must be 818 x 544. Any other size is corrected first, and the
// controls are placed only in a pass that arrives with the right one.
void CAboutDlg::LayoutControls(int cx, int cy, DPI_METRICS* m) {
    const auto x = [m](int v) { return ScaleByDpi(v, m->xDpi); };
    const auto y = [m](int v) { return ScaleByDpi(v, m->yDpi); };
    if (cx != x(kWidth) || cy != y(kHeight)) {
        SetDialogClientSizeOnMonitor(m_hWnd, x(kWidth), y(kHeight));
        return; // the resize lays out again
    }
    if (!m_follow.m_hWnd)
        return;
    const int band = y(47), right = x(399);
    // The links are placed from the right: contact ends at 399, home stands one margin to its
    // left, and both are centred in the top band. The contact width is thus needed before home can
    // be placed.
    const int contactWidth = FitWindowToText(&m_contact, m->Size(DPI_SIZE_TEXT_PADDING), 1, 0);
    const int homeWidth = FitWindowToText(&m_home, m->Size(DPI_SIZE_TEXT_PADDING), 1, 0);
    const int h = m->Size(DPI_SIZE_COMBO_HEIGHT);
    m_contact.MoveWindow(right - contactWidth, (band - h) / 2, contactWidth, h, 1);
    m_home.MoveWindow(right - contactWidth - m->Size(DPI_SIZE_MARGIN) - homeWidth, (band - h) / 2, homeWidth,
                      h, 1);
    // Width and height are differences of scaled edges, not scaled lengths, so rounding cannot
    // move the right edge away from that of the contact link.
    m_follow.MoveWindow(x(375), y(238), x(399) - x(375), y(262) - y(238), 1);
    Invalidate(1);
}

LRESULT CAboutDlg::OnMsgPaint(WPARAM, LPARAM) {
    PAINTSTRUCT ps;
    HDC hdc = ::BeginPaint(m_hWnd, &ps);
    draw::Ref<draw::GdiDc> dc = hdc ? draw::GdiDcForPaintContext(hdc) : nullptr;
    if (dc) {
        // The saved state is restored before EndPaint, so the font and background mode chosen
        // below do not stay in the device context.
        const int32_t level = dc->saveDc();
        const THEME_COLORS* theme = m_dpiContext.Theme();
        DPI_METRICS* m = m_dpiContext.metrics;
        CRect client;
        GetClientRect(&client);
        if (m_logo)
            dc->drawImage(*m_logo,
                          {0, 0, static_cast<float>(client.right), static_cast<float>(client.bottom)},
                          {0, 0, static_cast<float>(m_logo->width()), static_cast<float>(m_logo->height())},
                          draw::GdiInterpolation::highQualityBicubic, draw::GdiWrapMode::tileFlipXY);
        else
            dc->fillSolidRect({0, 0, client.right, client.bottom}, theme->ColorRef(19));
        dc->selectFont(m->fonts[5]);
        dc->setBkMode(draw::bkTransparent);
        draw::SizeU extent{};
        dc->getTextExtent(u"Pp", extent);
        const int lineHeight = static_cast<int>(extent.height);
        const int left = ScaleByDpi(11, m->xDpi), top = ScaleByDpi(233, m->yDpi),
                  right = ScaleByDpi(399, m->xDpi);
        // DT_NOPREFIX keeps an "&" in the holder's name visible instead of underlining the next
        // letter.
        const UINT format = DT_SINGLELINE | DT_LEFT | DT_VCENTER | DT_NOPREFIX;
        DrawShadowTextGdi(dc.get(), m_version, RECT{left, top, right, top + lineHeight}, format,
                          theme->ColorRef(1), theme, m->xDpi);
        DrawShadowTextGdi(dc.get(), m_copyright, RECT{left, top + lineHeight, right, top + 2 * lineHeight},
                          format, theme->ColorRef(1), theme, m->xDpi);
        dc->restoreDc(level);
    }
    ::EndPaint(m_hWnd, &ps);
    return 0;
}

LRESULT CAboutDlg::OnMsgLButtonUp(WPARAM, LPARAM) {
    OnOK(); // the buttons take their own clicks; a release on the picture closes the box
    return 0;
}

void CAboutDlg::OnHomePage() {
    if (m_pHost)
        m_pHost->OpenHomePage();
}

void CAboutDlg::OnContact() {
    if (m_pHost)
        m_pHost->OpenContactPage();
}

void CAboutDlg::OnFollow() {
    if (m_pHost)
        m_pHost->OpenFollowPage();
}

} // namespace PECTRL
