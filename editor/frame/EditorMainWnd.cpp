// The editor's frame.
#include "editor/frame/EditorMainWnd.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "controls/colour/ColorDlg.h"
#include "controls/images/DpiAwareImage.h"
#include "controls/text/UiText.h"
#include "controls/window/ConnectedCtrl.h"
#include "editor/windows/TopPanel.h"
#include "foundation/system/XPathText.h"
#include "foundation/text/XFormat.h"
#include "image/colour/XColorSpace.h"
#include "windowsystem/draw/Factory.h"

namespace PECTRL {

namespace {

// Size of the empty-state picture at 96 DPI. The drawing coordinates in MakeEmptyStatePicture are
// pixels of this size, and ShowEmptyPicture scales both numbers to the size it displays, so a
// change here also means moving the drawing.
constexpr int kPictureWidth = 222, kPictureHeight = 300;

/// A 96-DPI value scaled by its magnitude, the sign kept.
LONG scaleSide(LONG value, UINT dpi) {
    if (dpi == 96)
        return value;
    // The magnitude is rounded and the sign put back afterwards, so equal distances on both sides
    // of zero stay equal: 7 at 144 DPI gives 10.5 and becomes 11, and -7 becomes -11.
    const LONG magnitude = static_cast<LONG>(std::lround(std::abs(static_cast<double>(value)) * dpi / 96.0));
    return value < 0 ? -magnitude : magnitude;
}

// Two spaces on each side of the text set the captions of the menu bar apart from one another.
std::u16string topCaption(const char16_t* key) {
    return u"  " + std::u16string(GetLangString(key)) + u"  ";
}

} // namespace

// Left and right follow the horizontal DPI, top and bottom the vertical one. Each side is rounded
// by itself, so the scaled width can differ by a pixel from the width scaled as one number.
RECT ScaleRectForDpi(const RECT& rect, UINT xDpi, UINT yDpi) {
    return {scaleSide(rect.left, xDpi), scaleSide(rect.top, yDpi), scaleSide(rect.right, xDpi),
            scaleSide(rect.bottom, yDpi)};
}

// Draws the emblem into a 32-bit bitmap and copies it into the 24-bit picture at the end. Every
// failure on the way returns the picture as it was constructed, at its full size, so callers get a
// picture of the expected dimensions and need no error path.
CImageDataInfo MakeEmptyStatePicture() {
    CImageDataInfo picture(kPictureWidth, kPictureHeight, 3, 1);
    draw::Ref<draw::Factory> factory = draw::Factory::create();
    draw::BitmapProperties props;
    props.options = draw::bitmapOptions::target;
    draw::Ref<draw::Bitmap> bitmap;
    draw::Ref<draw::DeviceContext> dc;
    // The order matters: the factory is tested first because the last condition calls through it,
    // and the bitmap must exist before a render target can be made on it.
    if (!factory ||
        draw::Bitmap::create({kPictureWidth, kPictureHeight}, nullptr, 0, props, bitmap) != draw::hr::ok ||
        factory->createBitmapRenderTarget(bitmap, dc) != draw::hr::ok)
        return picture;
    // The ground is the image window's own grey, so that only the emblem shows.
    const draw::ColorF ground{0.498f, 0.498f, 0.498f, 1}, frame{0.40f, 0.40f, 0.40f, 1},
        figure{0.43f, 0.43f, 0.43f, 1}, spark{0.62f, 0.62f, 0.62f, 1};
    draw::Ref<draw::SolidColorBrush> brush;
    dc->beginDraw();
    dc->clear(ground);
    // One brush serves the whole drawing. Its colour is changed before each group of shapes, so
    // the order of the setColor calls and the fills decides which grey a shape gets.
    dc->createSolidColorBrush(frame, brush);
    // A photo frame with a portrait in it and a sparkle at its corner, above the prompt band.
    const draw::RoundedRect outline{{36, 30, 186, 200}, 10, 10};
    dc->drawRoundedRectangle(outline, *brush, 5);
    brush->setColor(figure);
    dc->fillEllipse({{111, 92}, 29, 34}, *brush);
    draw::Ref<draw::PathGeometry> shoulders;
    factory->createPathGeometry(shoulders);
    std::unique_ptr<draw::GeometrySink> sink;
    // A shape whose geometry cannot be opened is left out and the rest is still drawn. The sink
    // variable is used again for the star below.
    if (shoulders && shoulders->open(sink) == draw::hr::ok && sink) {
        sink->beginFigure({52, 190}, draw::FigureBegin::filled);
        sink->addBezier({{56, 150}, {82, 134}, {111, 134}});
        sink->addBezier({{140, 134}, {166, 150}, {170, 190}});
        sink->endFigure(draw::FigureEnd::closed);
        sink->close();
        dc->fillGeometry(*shoulders, *brush);
    }
    brush->setColor(spark);
    draw::Ref<draw::PathGeometry> star;
    factory->createPathGeometry(star);
    if (star && star->open(sink) == draw::hr::ok && sink) {
        const float cx = 170, cy = 46, r = 17, w = 4;
        // Eight corners clockwise from the top, long tips at distance 17 alternating with inner
        // corners 4 off the centre in both directions: (170, 29), (174, 42), (187, 46) and so on.
        // This gives a star with four points.
        const draw::PointF points[] = {{cx, cy - r}, {cx + w, cy - w}, {cx + r, cy}, {cx + w, cy + w},
                                       {cx, cy + r}, {cx - w, cy + w}, {cx - r, cy}, {cx - w, cy - w}};
        sink->beginFigure(points[0], draw::FigureBegin::filled);
        // The first corner already began the figure, so seven remain; closing the figure draws the
        // last edge back to it.
        sink->addLines(points + 1, 7);
        sink->endFigure(draw::FigureEnd::closed);
        sink->close();
        dc->fillGeometry(*star, *brush);
    }
    // Drawing errors surface here, so the pixels are copied only after endDraw has succeeded.
    if (draw::failed(dc->endDraw()))
        return picture;
    // The bitmap is opaque premultiplied B, G, R, A; the picture keeps B, G, R.
    auto* target = const_cast<uint8_t*>(picture.image().pixels());
    // Both images are walked by their own stride, since a row may be longer than its pixels.
    // Within a row the source moves 4 bytes and the target 3: pixel 2 goes from offset 8 to offset
    // 6, and the alpha byte is dropped.
    for (int y = 0; y < kPictureHeight; ++y) {
        const uint8_t* from = bitmap->pixels() + static_cast<size_t>(y) * bitmap->stride();
        uint8_t* to = target + static_cast<size_t>(y) * picture.stride();
        for (int x = 0; x < kPictureWidth; ++x)
            std::memcpy(to + x * 3, from + x * 4, 3);
    }
    return picture;
}

// OK and Cancel of the colour dialog share one handler, because the frame only has to undo what it
// did when the dialog opened.
BEGIN_MESSAGE_MAP(CEditorMainWnd, CPanelHost)
afx::onMessage(WM_INITMENUPOPUP, &CEditorMainWnd::OnMsgInitMenuPopup),
    afx::onMessage(WM_SETFOCUS, &CEditorMainWnd::OnMsgSetFocus),
    afx::onMessage(WMP_SHADOW_CLIPPING, &CEditorMainWnd::OnMsgShadowClipping),
    afx::onMessage(WMP_HIGHLIGHT_CLIPPING, &CEditorMainWnd::OnMsgHighlightClipping),
    afx::onMessage(WMP_COLOR_DIALOG_OPENED, &CEditorMainWnd::OnMsgColorDialogOpened),
    afx::onMessage(WMP_COLOR_DIALOG_OK, &CEditorMainWnd::OnMsgColorDialogClosed),
    afx::onMessage(WMP_COLOR_DIALOG_CANCELLED, &CEditorMainWnd::OnMsgColorDialogClosed),
    afx::onMessage(WMP_OPEN_COMMAND_LINE_FILE, &CEditorMainWnd::OnMsgOpenCommandLineFile),
    afx::onMessage(WMP_TOOL_NOTIFY, &CEditorMainWnd::OnMsgToolNotify),
    afx::onNotify(NC_SIZE_CHANGED, CEditorMainWnd::kDisplayAreaId, &CEditorMainWnd::OnDisplayAreaRescaled),
    END_MESSAGE_MAP()

        CEditorMainWnd::CEditorMainWnd(IMainWndHost* host, UINT pictureId, BOOL acceptFiles)
    : m_host(host), m_nPictureId(pictureId), m_picture(MakeEmptyStatePicture()) {
    m_minTrackSize = {800, 600};
    m_bDropTarget = acceptFiles;
    // One of the two display copies starts as the unscaled picture, which is the size
    // ShowEmptyPicture asks for at 96 DPI.
    m_copies[0].copyFrom(m_picture);
}

// The window is destroyed here, while the members are still alive, so messages sent during
// destruction find the display area, the tools and the pictures intact.
CEditorMainWnd::~CEditorMainWnd() {
    if (m_hWnd)
        DestroyWindow();
}

BOOL CEditorMainWnd::CreateFrame(const RECT& rect, LPCWSTR name, CWnd* parent) {
    return CreateFrameWindow(rect, name, parent);
}

BOOL CEditorMainWnd::CreateFrameWindow(const RECT& rect, LPCWSTR className, CWnd* parent) {
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    const DWORD exStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    // A null or empty class name selects the base class's own creation path; the styles and the
    // rectangle are the same in both cases.
    if (className && *className)
        return CreateInClass(className, style, exStyle, rect, u"", parent, 0);
    return CBaseWnd::CreateEx(style, exStyle, rect, u"", parent, 0);
}

// The base class initialises first and its failure ends the creation. The menu comes after that,
// and a menu that cannot be created leaves a working frame without one.
BOOL CEditorMainWnd::OnInitWindow(DPI_METRICS* m, const THEME_COLORS* theme) {
    if (!CPanelHost::OnInitWindow(m, theme))
        return 0;
    // The window's icon is the product's icon of the toolbar, in every size the program has.
    SetWindowIconImages(m_hWnd, GetIconImage(kProductIconName));
    if (m_bHasMenu && m_menuBar.CreateMenu()) {
        BuildMenus(m_menuBar);
        SetMenu(&m_menuBar);
        DrawMenuBar();
        // The menu bar takes height from the client area, so the panels are laid out again once it
        // is attached.
        Relayout();
    }
    // Posted rather than called, so the file is opened from the message loop after the
    // initialisation has returned. The path is not carried by the message; the handler asks the
    // host for it again.
    if (!m_host->FirstCommandLineFile().empty())
        PostMessage(WMP_OPEN_COMMAND_LINE_FILE, 0, 0);
    return 1;
}

BOOL CEditorMainWnd::OnCreatePanels() {
    return OnCreateCenter();
}

BOOL CEditorMainWnd::OnCreateCenter() {
    CRect client;
    ::GetFrameClientRect(m_hWnd, &client);
    if (!m_displayArea.Create(client, this, kDisplayAreaId))
        return 0;
    // Points into the display area, a member of the frame, so it is not to be deleted. Methods
    // that can run before this point test it for null and for a window handle.
    m_pMainImageWnd = &m_displayArea.AfterWnd();
    m_displayArea.SetImageColorSpace(XColorSpace::workingSpace());
    m_pMainImageWnd->SetFocus();
    AddCenterView(&m_displayArea, u"imgwnds");
    return 1;
}

// Takes a language key, not finished text. Captions put together at run time go straight to the
// Format functions instead.
std::u16string CEditorMainWnd::MenuItem(const char16_t* key, const std::u16string& shortcut, BOOL ellipsis) {
    return FormatMenuItemWithShortcut(GetLangString(key), shortcut.c_str(), 0, ellipsis);
}

std::u16string CEditorMainWnd::Shortcut(UINT key, UINT modifier1, UINT modifier2) {
    return FormatShortcutText(key, modifier1, modifier2);
}

// Fills the bar with four popups. The File menu has two forms: file commands when the host runs
// standalone, otherwise OK and Cancel for the session plus its output options. The popup handles
// are kept in members because OnInitMenuPopup recognises a menu by its handle.
void CEditorMainWnd::BuildMenus(CMenu& bar) {
    CMenu file, edit, view, help;
    file.CreatePopupMenu();
    if (m_host->IsStandalone()) {
        file.AppendMenu(MF_STRING, APPCMD_OPEN, MenuItem(u"IDS_OPEN", Shortcut('O', VK_CONTROL), 1).c_str());
        CMenu recent;
        recent.CreatePopupMenu();
        // The submenu is attached empty; UpdateRecentMenu fills it each time it is about to open.
        m_hRecentMenu = recent.Detach();
        file.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(m_hRecentMenu),
                        MenuItem(u"IDS_MENUITEM_OPEN_RECENT").c_str());
        file.AppendMenu(MF_STRING, APPCMD_SAVE, MenuItem(u"IDS_SAVE", Shortcut('S', VK_CONTROL)).c_str());
        file.AppendMenu(MF_STRING, APPCMD_SAVE_AS,
                        MenuItem(u"IDS_SAVEAS", Shortcut('S', VK_CONTROL, VK_SHIFT), 1).c_str());
        file.AppendMenu(MF_STRING, APPCMD_CLOSE, MenuItem(u"IDS_CLOSE", Shortcut('W', VK_CONTROL)).c_str());
        const bool batch = m_host->OffersBatch(), plugin = m_host->OffersPluginInstaller();
        // The separator is added only if at least one of the two entries follows, so two
        // separators never stand next to each other.
        if (batch || plugin)
            file.AppendMenu(MF_SEPARATOR);
        if (batch)
            file.AppendMenu(MF_STRING, APPCMD_BATCH, MenuItem(u"IDS_BATCH", {}, 1).c_str());
        if (plugin)
            file.AppendMenu(MF_STRING, APPCMD_INSTALL_PLUGIN,
                            MenuItem(u"IDS_TOOLTIP_INSTALLPLUGIN", {}, 1).c_str());
        file.AppendMenu(MF_SEPARATOR);
        const std::u16string quit = formatWString(
            XLocale::currentLocale(), GetLangString(u"IDS_MENUITEM_QUIT_APP"), m_host->DisplayName().c_str());
        // VK_F1 + 3 is VK_F4, so the caption shows Alt+F4. The text already contains the program's
        // name, which is why MenuItem, which looks up a key, is not used.
        file.AppendMenu(
            MF_STRING, APPCMD_QUIT,
            FormatMenuItemWithShortcut(quit.c_str(), Shortcut(VK_F1 + 3, VK_MENU).c_str(), 0, 0).c_str());
    } else {
        file.AppendMenu(MF_STRING, APPCMD_SESSION_OK, MenuItem(u"IDS_OK", Shortcut(VK_RETURN)).c_str());
        file.AppendMenu(MF_STRING, APPCMD_SESSION_CANCEL,
                        MenuItem(u"IDS_CANCEL", Shortcut(VK_ESCAPE)).c_str());
        // The layer options depend on the helper plugin, and the output mask needs the host's
        // support on top of that.
        if (m_host->IsHelperPluginAvailable()) {
            file.AppendMenu(MF_SEPARATOR);
            file.AppendMenu(MF_STRING, FILTER_OPTION_DUPLICATE_LAYER,
                            MenuItem(u"IDS_FILTEROPTION_DUPLICATE_LAYER").c_str());
            file.AppendMenu(MF_STRING, FILTER_OPTION_SMART_FILTER,
                            MenuItem(u"IDS_FILTEROPTION_SMART_FILTER").c_str());
            if (m_host->IsOutputMaskSupported())
                file.AppendMenu(MF_STRING, FILTER_OPTION_OUTPUT_MASK,
                                MenuItem(u"IDS_FILTEROPTION_OUTPUT_MASK").c_str());
        }
    }

    edit.CreatePopupMenu();
    edit.AppendMenu(MF_STRING, APPCMD_UNDO, MenuItem(u"IDS_UNDO", Shortcut('Z', VK_CONTROL)).c_str());
    edit.AppendMenu(MF_STRING, APPCMD_REDO, MenuItem(u"IDS_REDO", Shortcut('Y', VK_CONTROL)).c_str());

    view.CreatePopupMenu();
    const XLocale locale = XLocale::currentLocale();
    // The caption joins existing language texts, before|after, two spaces, then left|right, so no
    // separate translation is needed. The stacked caption is built the same way with top|bottom.
    const std::u16string sideBySide =
        formatWString(locale, u"%s|%s  %s|%s", GetLangString(u"IDS_BEFORE"), GetLangString(u"IDS_AFTER"),
                      GetLangString(u"IDS_LEFT"), GetLangString(u"IDS_RIGHT"));
    const std::u16string stacked =
        formatWString(locale, u"%s|%s  %s|%s", GetLangString(u"IDS_BEFORE"), GetLangString(u"IDS_AFTER"),
                      GetLangString(u"IDS_TOP"), GetLangString(u"IDS_BOTTOM"));
    view.AppendMenu(MF_STRING, APPCMD_VIEW_SINGLE, MenuItem(u"IDS_IDAPANEL_TIP_SINGLE_VIEW").c_str());
    view.AppendMenu(MF_STRING, APPCMD_VIEW_SPLIT_LEFT_RIGHT,
                    FormatMenuItemText(sideBySide.c_str(), 0, 0).c_str());
    view.AppendMenu(MF_STRING, APPCMD_VIEW_SPLIT_TOP_BOTTOM,
                    FormatMenuItemText(stacked.c_str(), 0, 0).c_str());
    view.AppendMenu(MF_SEPARATOR);
    view.AppendMenu(MF_STRING, APPCMD_ZOOM_FIT, MenuItem(u"IDS_IDAPANEL_TIP_FIT").c_str());
    view.AppendMenu(MF_STRING, APPCMD_ZOOM_FILL, MenuItem(u"IDS_IDAPANEL_TIP_FILL").c_str());
    view.AppendMenu(MF_STRING, APPCMD_ZOOM_1_1, MenuItem(u"IDS_IDAPANEL_TIP_1_1").c_str());
    view.AppendMenu(MF_STRING, APPCMD_ZOOM_IN,
                    MenuItem(u"IDS_IDAPANEL_TIP_ZOOM_IN", GetKeyName(VK_ADD)).c_str());
    view.AppendMenu(MF_STRING, APPCMD_ZOOM_OUT,
                    MenuItem(u"IDS_IDAPANEL_TIP_ZOOM_OUT", GetKeyName(VK_SUBTRACT)).c_str());

    help.CreatePopupMenu();
    help.AppendMenu(MF_STRING, APPCMD_HELP, MenuItem(u"IDS_HELP", Shortcut(VK_F1), 1).c_str());
    help.AppendMenu(MF_SEPARATOR);
    help.AppendMenu(MF_STRING, APPCMD_ABOUT, MenuItem(u"IDS_ABOUT", {}, 1).c_str());

    // Detach takes the handles out of the local CMenu objects, whose destructors would otherwise
    // destroy the menus at the end of this method. The bar then refers to them by handle.
    m_hFileMenu = file.Detach();
    m_hEditMenu = edit.Detach();
    m_hViewMenu = view.Detach();
    m_hHelpMenu = help.Detach();
    bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(m_hFileMenu),
                   topCaption(u"IDS_MENUITEM_FILE").c_str());
    bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(m_hEditMenu),
                   topCaption(u"IDS_MENUITEM_EDIT").c_str());
    bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(m_hViewMenu),
                   topCaption(u"IDS_MENUITEM_VIEW").c_str());
    bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(m_hHelpMenu),
                   topCaption(u"IDS_MENUITEM_HELP").c_str());
}

void CEditorMainWnd::OpenFile(const char16_t*) {}

// Sides without a panel, or whose panel has no window yet, are passed over, so callers may name
// all sides whatever is docked.
void CEditorMainWnd::EnableDockedPanels(std::initializer_list<int> sides, BOOL enable) {
    for (int side : sides)
        if (CDockablePanel* panel = GetDockedPanel(side); panel && panel->m_hWnd)
            panel->EnableWindow(enable);
}

// Switches between the prompt picture and a normal photo view. The flag is stored before the
// window test, so it holds even when there is no image window to change yet.
void CEditorMainWnd::SetEmptyState(BOOL empty) {
    m_bEmpty = empty;
    if (!m_pMainImageWnd || !m_pMainImageWnd->m_hWnd)
        return;
    CImageWnd& main = *m_pMainImageWnd;
    if (empty) {
        main.RemoveAllTools();
        main.ShowTags(0);
        // Only the display is cleared; m_nDisplayFlags keeps the clipping choice, and the other
        // branch applies it again when a photo comes in.
        m_displayArea.SetDisplayFlags(0);
        m_displayArea.SetDisplayMode(IDA_SINGLE);
        main.SetZoom(ZOOM_FIT);
        m_displayArea.EnablePanel(0);
        main.SetNavigatorLink(0);
        main.AddTool(&m_hotArea);
        main.AddTool(&m_text);
        // Makes the frame the receiver of the hot area's notifications, which arrive in
        // OnMsgToolNotify.
        m_hotArea.SetNotifyWnd(this);
        ShowEmptyPicture();
        EnableDockedPanels({DOCK_LEFT, DOCK_RIGHT}, 0);
    } else {
        main.ShowTags(1);
        main.RemoveTool(&m_hotArea, 1);
        main.RemoveTool(&m_text, 1);
        // The prompt picture is one of the frame's own copies, so it is taken off the display
        // before a photo takes its place.
        m_displayArea.ClearImages();
        m_displayArea.SetDisplayFlags(m_nDisplayFlags);
        main.SetNavigatorLink(1);
        m_displayArea.EnablePanel(1);
        EnableDockedPanels({DOCK_LEFT, DOCK_RIGHT}, 1);
    }
}

// Shows the picture at the size for the current DPI: 222 x 300 at 96 DPI, 333 x 450 at 144. It is
// called both on entering the empty state and after a rescale, so it has to cope with being called
// again for a size already on display.
void CEditorMainWnd::ShowEmptyPicture() {
    if (!m_pMainImageWnd || !m_pMainImageWnd->m_hWnd)
        return;
    const DPI_METRICS* m = GetDpiContext()->metrics;
    const int w = scaleSide(kPictureWidth, m->xDpi), h = scaleSide(kPictureHeight, m->yDpi);
    CImageDataInfo& shown = m_copies[m_nCopy];
    if (shown.width() == w && shown.height() == h) {
        // With the right size and an image on display nothing is left to do. If the display was
        // cleared in the meantime, the existing copy is handed over again without resizing.
        if (m_pMainImageWnd->GetDisplayImage())
            return;
    } else {
        // The window may still be drawing the copy it holds: the new size goes into the other one.
        m_nCopy ^= 1;
        // Scaled from the original each time, not from the other copy, so repeated DPI changes do
        // not add up their blur.
        m_picture.resizeTo(m_copies[m_nCopy], w, h, 6);
    }
    m_pMainImageWnd->UpdateImage(&m_copies[m_nCopy], nullptr, nullptr, 1);
    UpdatePromptArea();
    UpdatePromptText();
}

// The click area and the text both take their rectangle from here, scaled by the same rule as the
// picture, so the three stay aligned.
RECT CEditorMainWnd::ScaledPromptRect() {
    const DPI_METRICS* m = GetDpiContext()->metrics;
    return ScaleRectForDpi(kPromptRect, m->xDpi, m->yDpi);
}

// The old area is removed first; otherwise the one from the previous scale would remain clickable
// beside the new one.
void CEditorMainWnd::UpdatePromptArea() {
    const RECT area = ScaledPromptRect();
    m_hotArea.ClearAreas();
    m_hotArea.AddArea(&area);
}

void CEditorMainWnd::UpdatePromptText() {
    const RECT area = ScaledPromptRect();
    // The text height follows the vertical DPI: 30 at 96 DPI, 45 at 144.
    const int size = scaleSide(30, GetDpiContext()->metrics->yDpi);
    m_text.ClearTexts();
    m_text.AddText(&area, size, GetLangString(u"IDS_OPENIMAGE"), 41, 0x25);
}

BOOL CEditorMainWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam), code = HIWORD(wParam);
    // Lets through only menu and accelerator commands: they come with lParam 0 and code 0 or 1,
    // while a control's notification carries its window handle in lParam. Ids below 100, and
    // everything that arrives while the frame is disabled or the colour dialog is open, go to the
    // base class.
    if (IsWindowEnabled() && !ColorSelection::IsColorDialogOpen() && lParam == 0 && id >= 100 &&
        (code == 0 || code == 1)) {
        m_host->OnAppCommand(id);
        return 1;
    }
    return CPanelHost::OnCommand(wParam, lParam);
}

BOOL CEditorMainWnd::PreTranslateMessage(MSG* msg) {
    // Matches the Alt key itself, not Alt with a letter, whose wParam is the letter. The cancel
    // message ends a running mode such as a mouse capture; the key press still goes on to the base
    // class.
    if (msg->message == WM_SYSKEYDOWN && msg->wParam == VK_MENU)
        PostMessage(WM_CANCELMODE, 0, 0);
    return CPanelHost::PreTranslateMessage(msg);
}

// Passes the focus to the image window when the display area is the centre view, and to the centre
// view itself when another one has taken its place. Without a window to focus it does nothing, and
// it still returns 1.
BOOL CEditorMainWnd::FocusOwner() {
    if (m_hWnd && m_pCenterView && m_pCenterView->m_hWnd) {
        if (m_pCenterView == &m_displayArea && m_pMainImageWnd && m_pMainImageWnd->m_hWnd)
            m_pMainImageWnd->SetFocus();
        else
            m_pCenterView->SetFocus();
    }
    return 1;
}

LRESULT CEditorMainWnd::OnMsgSetFocus(WPARAM wParam, LPARAM lParam) {
    // wParam is the window that loses the focus. The frame hands the focus on to its view, except
    // when it is itself named as the previous holder.
    if (reinterpret_cast<HWND>(wParam) != m_hWnd)
        FocusOwner();
    return CBaseWnd::OnMsgFocus(wParam, lParam);
}

void CEditorMainWnd::OnDropFiles(std::list<CString>& paths) {
    // Only the first of several dropped files is opened.
    if (!paths.empty())
        OpenFile(paths.front().GetString());
}

// Works on the host's own list, so entries dropped here are gone for the host as well. The menu is
// then matched to the list by position.
void CEditorMainWnd::UpdateRecentMenu() {
    std::vector<std::u16string>* recent = m_host->RecentFiles();
    if (!m_hRecentMenu || !recent)
        return;
    std::error_code ec;
    for (size_t i = 0; i < recent->size();) {
        const std::u16string& path = (*recent)[i];
        // The error code keeps exists from throwing; a path that cannot be checked, for example on
        // a drive that is gone, counts as missing. After an erase the index stays, because the
        // next entry has moved into its place.
        if (path.empty() || !std::filesystem::exists(pathFromText(path), ec))
            recent->erase(recent->begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    const int count = static_cast<int>(recent->size());
    for (int i = 0; i < count; ++i) {
        // The id is the first recent id plus the position in the list, so a chosen command leads
        // back to its entry by subtraction.
        const UINT id = APPCMD_RECENT_FIRST + static_cast<UINT>(i);
        const char16_t* text = (*recent)[static_cast<size_t>(i)].c_str();
        if (i < ::GetMenuItemCount(m_hRecentMenu))
            ::ModifyMenu(m_hRecentMenu, static_cast<UINT>(i), MF_BYPOSITION | MF_STRING, id, text);
        else
            ::AppendMenu(m_hRecentMenu, MF_STRING, id, text);
    }
    // Removes leftovers from a longer list. With 5 items in the menu and 3 in the list, position 3
    // is deleted twice, since the items behind it move up.
    while (::GetMenuItemCount(m_hRecentMenu) > count)
        ::DeleteMenu(m_hRecentMenu, static_cast<UINT>(count), MF_BYPOSITION);
}

// Menu state is worked out at the moment a popup opens, so nothing has to update it when the view
// mode or the buttons change.
void CEditorMainWnd::OnInitMenuPopup(HMENU popup) {
    if (popup == m_hRecentMenu) {
        UpdateRecentMenu();
    } else if (popup == m_hViewMenu) {
        const int mode = m_displayArea.GetDisplayMode();
        ::CheckMenuRadioItem(popup, APPCMD_VIEW_SINGLE, APPCMD_VIEW_SPLIT_TOP_BOTTOM,
                             mode == IDA_SIDE_BY_SIDE ? APPCMD_VIEW_SPLIT_LEFT_RIGHT
                             : mode == IDA_STACKED    ? APPCMD_VIEW_SPLIT_TOP_BOTTOM
                                                      : APPCMD_VIEW_SINGLE,
                             MF_BYCOMMAND);
        // The menu follows the buttons of the display area's bar. The bar is tested as well as the
        // button, because a child window keeps its own enabled state when its parent is disabled.
        // One view button and one zoom button each stand for their whole group.
        CIDAPanel& bar = m_displayArea.Panel();
        const bool barOn = bar.m_hWnd && bar.IsWindowEnabled();
        const bool views = barOn && bar.ViewButton(IDA_SINGLE).IsWindowEnabled();
        const bool zoom = barOn && bar.ZoomButton(0).IsWindowEnabled();
        // This loop and the next, like the radio check above, rely on the ids of each group being
        // consecutive.
        for (UINT id = APPCMD_VIEW_SINGLE; id <= APPCMD_VIEW_SPLIT_TOP_BOTTOM; ++id)
            ::EnableMenuItem(popup, id, views ? MF_ENABLED : MF_GRAYED);
        for (UINT id = APPCMD_ZOOM_FIT; id <= APPCMD_ZOOM_OUT; ++id)
            ::EnableMenuItem(popup, id, zoom ? MF_ENABLED : MF_GRAYED);
    }
}

LRESULT CEditorMainWnd::OnMsgInitMenuPopup(WPARAM wParam, LPARAM lParam) {
    // Default processing runs first, so the check marks and grey states set afterwards are the
    // ones shown.
    const LRESULT r = CPanelHost::DefWindowProc(WM_INITMENUPOPUP, wParam, lParam);
    if (m_bHasMenu)
        OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
    return r;
}

LRESULT CEditorMainWnd::OnMsgShadowClipping(WPARAM wParam, LPARAM) {
    SetClippingFlag(0x1, wParam != 0);
    return 0;
}

LRESULT CEditorMainWnd::OnMsgHighlightClipping(WPARAM wParam, LPARAM) {
    SetClippingFlag(0x2, wParam != 0);
    return 0;
}

// Changes one bit and keeps the other: with 0x1 set, turning on 0x2 gives 0x3, and turning off 0x1
// then leaves 0x2. The result is remembered so that SetEmptyState can restore it.
void CEditorMainWnd::SetClippingFlag(int flag, bool on) {
    m_nDisplayFlags = on ? (m_nDisplayFlags | flag) : (m_nDisplayFlags & ~flag);
    m_displayArea.SetDisplayFlags(m_nDisplayFlags);
}

LRESULT CEditorMainWnd::OnMsgColorDialogOpened(WPARAM, LPARAM) {
    // All four docked sides are locked while the dialog is open, but not the centre view. Menu
    // commands are held back separately in OnCommand.
    EnableDockedPanels({DOCK_TOP, DOCK_BOTTOM, DOCK_LEFT, DOCK_RIGHT}, 0);
    return 0;
}

LRESULT CEditorMainWnd::OnMsgColorDialogClosed(WPARAM, LPARAM) {
    EnableDockedPanels({DOCK_TOP, DOCK_BOTTOM, DOCK_LEFT, DOCK_RIGHT}, 1);
    return 0;
}

LRESULT CEditorMainWnd::OnMsgOpenCommandLineFile(WPARAM, LPARAM) {
    const std::u16string path = m_host->FirstCommandLineFile();
    // An empty path is passed on as null, the same value a click on the prompt gives.
    OpenFile(path.empty() ? nullptr : path.c_str());
    return 0;
}

LRESULT CEditorMainWnd::OnMsgToolNotify(WPARAM wParam, LPARAM lParam) {
    // lParam is tested before the 64-bit value behind it is read, and only a value of zero opens a
    // file. No path is known at this point, so OpenFile gets null.
    if (wParam == 102 && lParam && *reinterpret_cast<const int64_t*>(lParam) == 0)
        OpenFile(nullptr);
    return 0;
}

void CEditorMainWnd::OnDisplayAreaRescaled(NMHDR*, LRESULT*) {
    // A photo needs nothing here. The prompt picture has to be matched to the new scale together
    // with its click area and text, and ShowEmptyPicture returns early if the size has not
    // changed.
    if (m_bEmpty)
        ShowEmptyPicture();
}

} // namespace PECTRL
