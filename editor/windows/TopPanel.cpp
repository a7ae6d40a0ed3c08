// The editor's toolbar.
#include "editor/windows/TopPanel.h"

#include <algorithm>
#include <cmath>

#include "controls/DpiScale.h"
#include "controls/images/DpiAwareImage.h"
#include "controls/text/UiText.h"
#include "controls/window/WindowFitting.h"

using namespace PECTRL;

namespace {

// Builds the toolbar from two tables and turns clicks into calls on the application object.
// OnInitWindow creates the controls, RelayoutStoredSize enables, shows and hides them from the
// application's state, and LayoutChildren places them. Both work in two modes: standalone with the
// batch button, or a host session with OK, Cancel and perhaps the helper's options. Button ids
// double as table and array indexes, so ids, rows and the index tests in LayoutChildren have to
// change together. A timer asks for a newer version until there is one to show.
struct ImageButtonSpec {
    const char16_t* image;
    UINT id;
    const char16_t* shortcut;
    const char16_t* key;
    bool ellipsis;
    UINT command;
};

// The row for a button is found as id - ID_OPEN, so the rows must follow the order of the ids.
// LayoutChildren also names rows 0, 1, 2 and 7 by number.
constexpr ImageButtonSpec kImageButtons[8] = {
    {u"open", CTopPanel::ID_OPEN, u"[Ctrl+O]", u"IDS_TOOLTIP_OPENFILE", false, APPCMD_OPEN},
    {u"save", CTopPanel::ID_SAVE, u"[Ctrl+S]", u"IDS_SAVE", false, APPCMD_SAVE},
    {u"save_as", CTopPanel::ID_SAVE_AS, u"[Ctrl+Shift+S]", u"IDS_SAVEAS", true, APPCMD_SAVE_AS},
    {u"undo", CTopPanel::ID_UNDO, u"[Ctrl+Z]", u"IDS_UNDO", false, APPCMD_UNDO},
    {u"redo", CTopPanel::ID_REDO, u"[Ctrl+Y]", u"IDS_REDO", false, APPCMD_REDO},
    {u"help", CTopPanel::ID_HELP, u"[F1]", u"IDS_HELP", true, APPCMD_HELP},
    {u"about", CTopPanel::ID_ABOUT, u"", u"IDS_ABOUT", true, APPCMD_ABOUT},
    {u"plugin", CTopPanel::ID_PLUGIN, u"", u"IDS_TOOLTIP_INSTALLPLUGIN", true, APPCMD_INSTALL_PLUGIN},
};

struct OptionSpec {
    const char16_t* image;
    const char16_t* key;
    int option;
};

// Indexed by id - ID_DUPLICATE_LAYER, in the same order as m_option.
constexpr OptionSpec kOptions[3] = {
    {u"duplicate_layer", u"IDS_FILTEROPTION_DUPLICATE_LAYER", FILTER_OPTION_DUPLICATE_LAYER},
    {u"smart_filter", u"IDS_FILTEROPTION_SMART_FILTER", FILTER_OPTION_SMART_FILTER},
    {u"output_mask", u"IDS_FILTEROPTION_OUTPUT_MASK", FILTER_OPTION_OUTPUT_MASK},
};

constexpr const char16_t* kEllipsis = u"\u2026";

int sx(int v, const DPI_METRICS* m) {
    return ScaleByDpi(v, m->xDpi);
}

int sy(int v, const DPI_METRICS* m) {
    return ScaleByDpi(v, m->yDpi);
}

// Takes edges rather than a size, and skips controls that were not created, such as the option
// label without the helper plug-in.
void place(CWnd& w, int l, int t, int r, int b) {
    if (w.m_hWnd)
        w.MoveWindow(l, t, r - l, b - t, 1);
}

// GetWindowRect answers in screen coordinates, while MoveWindow on a child needs the parent's
// client coordinates.
CRect windowRectIn(CWnd& w, CWnd& parent) {
    CRect r;
    w.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    return r;
}

} // namespace

BEGIN_MESSAGE_MAP(CTopPanel, CDockablePanel)
afx::onCommandRange(CTopPanel::ID_OPEN, CTopPanel::ID_BATCH, &CTopPanel::OnButton),
    afx::onCommandRange(IDOK, IDCANCEL, &CTopPanel::OnButton),
    afx::onCommandRange(CTopPanel::ID_DUPLICATE_LAYER, CTopPanel::ID_OUTPUT_MASK, &CTopPanel::OnOptionButton),
    afx::onMessage(WM_TIMER, &CTopPanel::OnMsgTimer),
    END_MESSAGE_MAP()

        CTopPanel::CTopPanel(IAppCommandHost* app)
    : m_app(app) {}

CTopPanel::~CTopPanel() = default;

// Option buttons are handed out only once all three exist; an unknown id gives null.
CImagePushButton* CTopPanel::ImageButton(UINT id) {
    if (id >= ID_OPEN && id <= ID_PLUGIN)
        return &m_image[id - ID_OPEN];
    if (id >= ID_DUPLICATE_LAYER && id <= ID_OUTPUT_MASK && m_bOptions)
        return &m_option[id - ID_DUPLICATE_LAYER];
    return nullptr;
}

int CTopPanel::GetDefaultThickness(DPI_METRICS* m) {
    // The sum is the top room, the 30 unit height of the OK and Cancel buttons and the bottom
    // margin that LayoutChildren uses: 56 pixels at 96 DPI. Each part is scaled by itself, as it
    // is there, so rounding agrees.
    return sy(16, m) + sy(30, m) + sy(10, m);
}

BOOL CTopPanel::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CDockablePanel::OnInitWindow(m, theme))
        return 0;
    SetFontIndex(1);
    m_pIcon = GetIconImage(kProductIconName);
    const CRect rect(0, 0, sx(32, m), sy(22, m));
    for (size_t i = 0; i < 8; ++i) {
        const ImageButtonSpec& b = kImageButtons[i];
        if (!m_image[i].Create(b.image, rect, this, b.id))
            return 0;
        // Save as, for example, gets "[Ctrl+Shift+S]", then the translated text, then an ellipsis.
        const std::u16string tip =
            std::u16string(b.shortcut) + GetLangString(b.key) + (b.ellipsis ? kEllipsis : u"");
        m_image[i].SetToolTipText(tip.c_str());
    }
    if (!m_newVersion.Create(u"", rect, this, ID_NEW_VERSION))
        return 0;
    m_newVersion.SetHighlighted(1);
    if (!ShowNewVersion())
        m_newVersion.ShowWindow(SW_HIDE);
    const std::u16string batch = std::u16string(GetLangString(u"IDS_BATCH")) + kEllipsis;
    if (!m_batch.Create(batch.c_str(), rect, this, ID_BATCH) ||
        !m_ok.Create(GetLangString(u"IDS_OK"), rect, this, IDOK) ||
        !m_cancel.Create(GetLangString(u"IDS_CANCEL"), rect, this, IDCANCEL))
        return 0;
    // Without an application object the toolbar behaves as standalone.
    const bool standalone = !m_app || m_app->IsStandalone();
    if (standalone) {
        m_ok.ShowWindow(SW_HIDE);
        m_cancel.ShowWindow(SW_HIDE);
    } else {
        m_image[ID_SAVE - ID_OPEN].ShowWindow(SW_HIDE);
        m_image[ID_SAVE_AS - ID_OPEN].ShowWindow(SW_HIDE);
    }
    m_newVersion.SetFontIndex(3);
    m_batch.SetFontIndex(5);
    m_image[0].ModifyStyle(0, WS_GROUP);
    if (m_app && m_app->IsHelperPluginAvailable()) {
        const std::u16string output = std::u16string(GetLangString(u"IDS_OUTPUT")) + u":";
        if (!m_outputLabel.Create(output.c_str(), 0x56004202, rect, this, 0xFFFF))
            return 0;
        for (size_t i = 0; i < 3; ++i) {
            if (!m_option[i].Create(kOptions[i].image, rect, this, ID_DUPLICATE_LAYER + static_cast<UINT>(i)))
                return 0;
            m_option[i].SetToolTipText(GetLangString(kOptions[i].key));
        }
        // Set only after all three buttons were created, because the other methods take it as
        // leave to use the whole array.
        m_bOptions = true;
    }
    // Sets the first enabled and visible states, so it has to come after the controls exist. In a
    // host session it also hides the open, plug-in and batch buttons.
    RelayoutStoredSize(0);
    ::SetTimer(m_hWnd, kVersionTimer, 5000);
    return 1;
}

void CTopPanel::RelayoutStoredSize(BOOL relayout) {
    // The batch button is created after the image buttons, so its window shows that these exist;
    // an earlier call goes straight to the base class.
    if (m_hWnd && m_batch.m_hWnd) {
        const auto enable = [](CWnd& w, bool on) {
            if (w.m_hWnd)
                w.EnableWindow(on ? 1 : 0);
        };
        enable(m_batch, true);
        CImagePushButton &save = m_image[ID_SAVE - ID_OPEN], &saveAs = m_image[ID_SAVE_AS - ID_OPEN],
                         &undo = m_image[ID_UNDO - ID_OPEN], &redo = m_image[ID_REDO - ID_OPEN];
        if (m_app && m_app->HasImage()) {
            enable(save, m_app->IsModified());
            enable(saveAs, true);
            // While the refine brush is active, undo and redo depend on the brush's own history
            // and not on the photo's.
            if (m_app->IsRefineMode()) {
                const bool brush = m_app->IsBrushHistoryAvailable();
                enable(undo, brush);
                enable(redo, brush);
            } else {
                const int64_t index = m_app->HistoryIndex();
                enable(undo, index >= 1);
                // The test for -1 keeps an empty history from passing as index + 1 = 0. With 3
                // records, index 0 allows redo only, index 1 allows both, and index 2 allows undo
                // only.
                enable(redo, index != -1 && static_cast<uint64_t>(index + 1) < m_app->HistoryCount());
            }
        } else {
            for (CWnd* w : {static_cast<CWnd*>(&save), static_cast<CWnd*>(&saveAs), static_cast<CWnd*>(&undo),
                            static_cast<CWnd*>(&redo)})
                enable(*w, false);
        }
        if (m_app && !m_app->IsStandalone()) {
            for (UINT id : {ID_OPEN, ID_SAVE, ID_SAVE_AS, ID_PLUGIN})
                m_image[id - ID_OPEN].ShowWindow(SW_HIDE);
            m_batch.ShowWindow(SW_HIDE);
            UpdateOptionImages();
        } else {
            m_batch.ShowWindow(SW_SHOW);
            m_ok.ShowWindow(SW_HIDE);
            m_cancel.ShowWindow(SW_HIDE);
        }
    }
    CDockablePanel::RelayoutStoredSize(relayout);
}

void CTopPanel::UpdateOptionImages() {
    if (!m_bOptions)
        return;
    // An option that is on uses the image name with a suffix, such as "smart_filter_selected". The
    // state is read from the application each time, so no copy here can go stale.
    for (size_t i = 0; i < 3; ++i) {
        std::u16string name = kOptions[i].image;
        if (m_app && m_app->GetFilterOption(kOptions[i].option))
            name += u"_selected";
        CDpiAwareImage *normal = nullptr, *hot = nullptr;
        GetButtonImages(name.c_str(), &normal, &hot);
        m_option[i].SetImages(normal, hot);
    }
}

void CTopPanel::LayoutChildren(int cx, int cy, DPI_METRICS* m) {
    CDockablePanel::LayoutChildren(cx, cy, m);
    // Layouts that arrive during creation stop here, since the batch button is measured below and
    // needs its window.
    if (!m_batch.m_hWnd)
        return;
    const int s = std::max(1, static_cast<int>(std::lround(m->xDpi / 96.0)));
    // At 96 DPI, L = 18 - (1 + 2) = 15, so the icon spans 15 to 47 and the first button starts at
    // 53. The same L serves as the right margin.
    const int L = sx(18, m) - (s + sx(2, m));
    const int B = cy - sy(10, m);
    m_iconRect = {L, B - sx(32, m), L + sx(32, m), B};
    const bool standalone = !m_app || m_app->IsStandalone();
    const int bw = sx(32, m), bh = sy(22, m);
    int x = L + sx(32, m) + sx(6, m);
    for (size_t i = 0; i < 8; ++i) {
        // Skipped buttons do not advance x, so in a host session undo, redo, help and about close
        // up without gaps.
        if (!standalone && (i == 0 || i == 1 || i == 2 || i == 7))
            continue;
        place(m_image[i], x, B - bh, x + bw, B);
        x += bw;
    }
    const int R = cx - L;
    int stripBottom = B - sy(20, m);
    if (standalone) {
        x += sx(6, m);
        place(m_batch, x, B - sy(20, m), x + 4 * sy(20, m), B);
        FitWindowToText(&m_batch, 0, 1, 0);
        // The text fit may have changed the button's size, so its real rectangle is read back. A
        // short label is widened again to at least 80 pixels at 96 DPI; a longer one keeps its
        // fitted width.
        const CRect r = windowRectIn(m_batch, *this);
        if (r.Width() < 4 * sy(20, m))
            place(m_batch, r.left, r.top, r.left + 4 * sy(20, m), r.bottom);
    } else {
        const int w = 4 * sy(30, m), h = sy(30, m);
        place(m_cancel, R - w, B - h, R, B);
        const int okRight = R - w - sx(6, m);
        place(m_ok, okRight - w, B - h, okRight, B);
        stripBottom = B - h;
        if (m_bOptions) {
            // Runs from right to left. At 96 DPI Cancel spans R - 120 to R and OK spans R - 246 to
            // R - 126, so the last option ends at R - 252. Each option is 30 wide with 4 between,
            // which puts the first at R - 350 and the label's right edge at R - 354.
            int right = okRight - w - sx(6, m);
            for (int i = 2; i >= 0; --i) {
                place(m_option[i], right - h, B - h, right, B);
                right -= h + (i > 0 ? sx(4, m) : 0);
            }
            const int labelRight = right - sx(4, m);
            place(m_outputLabel, labelRight - sx(60, m), B - h, labelRight, B);
            FitWindowToText(&m_outputLabel, 0, 0, 0);
        }
    }
    // The version button uses the strip above the right-hand controls, whose lower edge depends on
    // the mode: B - 20 units when standalone, B - 30 above OK and Cancel.
    place(m_newVersion, R - sx(100, m), 0, R, stripBottom);
    FitWindowToText(&m_newVersion, 0, 0, 0);
}

void CTopPanel::OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                       const THEME_COLORS* theme) {
    // The base class draws first, so that its background does not cover the icon.
    CDockablePanel::OnDraw(dc, cx, cy, update, m, theme);
    if (m_pIcon && m)
        m_iconDrawer.Draw(*dc, m_pIcon->GetBitmap(m->xDpi),
                          SIZE{m_iconRect.right - m_iconRect.left, m_iconRect.bottom - m_iconRect.top},
                          POINT{m_iconRect.left, m_iconRect.top});
}

draw::HResult CTopPanel::CreateDeviceResources() {
    // The base class goes first because the icon drawer binds to m_deviceContext; after a failure
    // there is nothing to bind to.
    const draw::HResult hr = CDockablePanel::CreateDeviceResources();
    return draw::failed(hr) ? hr : m_iconDrawer.Bind(m_deviceContext);
}

void CTopPanel::DiscardDeviceResources() {
    // Reverse order of creation: the drawer lets go of its resources before the base class
    // discards the device's.
    m_iconDrawer.Reset();
    CDockablePanel::DiscardDeviceResources();
}

void CTopPanel::OnColorContextChanged(draw::ColorContext* context) {
    CDockablePanel::OnColorContextChanged(context);
    m_iconDrawer.SetMonitor(GetDpiContext()->monitorContext);
}

bool CTopPanel::ShowNewVersion() {
    const std::u16string version = m_app ? m_app->NewVersion() : std::u16string();
    // False tells the callers that there is nothing to show yet: OnInitWindow hides the button and
    // the timer keeps running.
    if (version.empty() || !m_newVersion.m_hWnd)
        return false;
    // Version 2.1 would read as the translated text followed by " (2.1)".
    const std::u16string text =
        std::u16string(GetLangString(u"IDS_TOOLTIP_NEWVERSION")) + u" (" + version + u")";
    m_newVersion.SetWindowText(text.c_str());
    m_newVersion.SetToolTipText(text.c_str());
    FitWindowToText(&m_newVersion, 0, 0, 0);
    m_newVersion.ShowWindow(SW_SHOW);
    return true;
}

LRESULT CTopPanel::OnMsgTimer(WPARAM wParam, LPARAM) {
    const LRESULT r = Default();
    // Asks again every 5 seconds until a version is shown. If one was known at creation, the first
    // tick stops the timer.
    if (wParam == kVersionTimer && ShowNewVersion())
        ::KillTimer(m_hWnd, kVersionTimer);
    return r;
}

void CTopPanel::OnButton(UINT id) {
    if (!m_app)
        return;
    // The image buttons take their command from the table; the others have ids outside that range
    // and are matched one by one.
    if (id >= ID_OPEN && id <= ID_PLUGIN)
        m_app->OnAppCommand(kImageButtons[id - ID_OPEN].command);
    else if (id == ID_NEW_VERSION)
        m_app->OpenDownloadPage();
    else if (id == ID_BATCH)
        m_app->OnAppCommand(APPCMD_BATCH);
    else if (id == IDOK)
        m_app->OnAppCommand(APPCMD_SESSION_OK);
    else if (id == IDCANCEL)
        m_app->OnAppCommand(APPCMD_SESSION_CANCEL);
}

void CTopPanel::OnOptionButton(UINT id) {
    if (!m_bOptions || !m_app)
        return;
    // The message map sends only ids from ID_DUPLICATE_LAYER to ID_OUTPUT_MASK here, which keeps
    // the index within the table.
    m_app->ToggleFilterOption(kOptions[id - ID_DUPLICATE_LAYER].option);
    Refresh(0);
}
