#pragma once
// The gallery of the window classes: pages that build a window showing controls and dialogs of the
// library at a scale, and off-screen snapshots of them. The gallery program writes every page as a
// PNG; the tests compare pages with golden pictures. Libraries above the window classes register their
// pages from source files of their own that are linked into the gallery program (PageListRegistration).

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "windowsystem/draw/Gdi.h"
#include "windowsystem/draw/HwndTarget.h"
#include "windowsystem/mfc/AfxControls.h"
#include "windowsystem/mfc/AfxDialog.h"
#include "windowsystem/mfc/AfxFileDialog.h"
#include "windowsystem/mfc/AfxMenu.h"
#include "windowsystem/mfc/tests/translated_pump.h"
#include "windowsystem/window/InputFeed.h"
#include "windowsystem/window/Presenter.h"

namespace gallery {

/// A window built for a snapshot; destroying it takes its windows down.
class Page {
public:
    virtual ~Page() = default;
    /// The top-level window to snapshot.
    virtual HWND window() const = 0;
};

/// Premultiplied BGRA pixels of a snapshot.
struct Snapshot {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> pixels;
};

/// A named page and how to take its snapshot at a scale (1 = 96 DPI). Pages that do not scale are
/// shot at 100 % alone.
struct PageKind {
    std::string name;
    bool scales = false;
    std::function<Snapshot(double scale)> shoot;
};

/// Whether simulated monitors are 1920 x 1080 pixels at every DPI (a real screen set to a larger
/// text size) rather than scaled with their DPI. The gallery program shoots its pages on such a
/// screen.
inline bool& fixedScreenPixels() {
    static bool fixed = false;
    return fixed;
}

/// Simulated monitors side by side at the given DPIs, the first primary; each 1920 x 1080 at 96 DPI
/// scaled to its DPI (or 1920 x 1080 pixels with `fixedScreenPixels`). Back to the display's own
/// monitors at the end of the scope.
class SimulatedMonitors {
public:
    SimulatedMonitors(std::initializer_list<UINT> dpis) {
        std::vector<DisplayMonitor> monitors;
        LONG x = 0;
        for (UINT dpi : dpis) {
            DisplayMonitor m;
            m.name = u"SIM-" + std::u16string(1, static_cast<char16_t>(u'0' + monitors.size()));
            const UINT sizeDpi = fixedScreenPixels() ? 96 : dpi;
            const LONG w = static_cast<LONG>(1920 * sizeDpi / 96), h = static_cast<LONG>(1080 * sizeDpi / 96);
            m.rect = {x, 0, x + w, h};
            m.work = m.rect;
            m.dpi = dpi;
            m.primary = monitors.empty();
            _lefts.push_back(x);
            monitors.push_back(m);
            x += w;
        }
        SetDisplayMonitors(monitors);
    }
    ~SimulatedMonitors() { SetDisplayMonitors({}); }
    SimulatedMonitors(const SimulatedMonitors&) = delete;
    SimulatedMonitors& operator=(const SimulatedMonitors&) = delete;
    /// Left edge of monitor i.
    LONG left(size_t i) const { return _lefts.at(i); }

private:
    std::vector<LONG> _lefts;
};

/// The DPI of a gallery scale.
inline UINT dpiOfScale(double scale) {
    return static_cast<UINT>(std::lround(96 * scale));
}

/// Runs the calling thread's messages (paints included) until none is left, then copies the window's
/// surface. Off-screen presenter only; an empty snapshot for a window without pixels.
inline Snapshot snapshot(HWND window) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    Snapshot shot;
    const WindowSurface s = GetWindowPresenter()->surface(window);
    if (s.isNull())
        return shot;
    shot.width = s.width;
    shot.height = s.height;
    shot.stride = s.stride;
    shot.pixels.assign(s.pixels, s.pixels + static_cast<size_t>(s.stride) * static_cast<size_t>(s.height));
    return shot;
}

/// One dialog holding every standard control, laid out at a scale with a UI font of that scale.
class StandardControlsPage : public Page {
public:
    static constexpr UINT kTemplate = 0x7E40;

    explicit StandardControlsPage(double scale) : _scale(scale) {
        draw::LogFont lf;
        lf.height = -px(12);
        draw::GdiFont::create(lf, _font);
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
        t.cx = 240;
        t.cy = 176;
        t.title = u"Standard controls";
        AfxRegisterDialogTemplate(kTemplate, t);
        _dialog.Create(kTemplate);
        _dialog.MoveWindow(CRect(0, 0, px(420), px(330)), 0);

        add(_nameLabel).Create(u"Name:", SS_LEFT | WS_VISIBLE, box(10, 13, 58, 18), &_dialog);
        add(_name).Create(WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, box(70, 10, 130, 22), &_dialog, 101);
        _name.SetWindowText(u"Portrait 01");
        add(_valueLabel).Create(u"Value:", SS_LEFT | WS_VISIBLE, box(10, 41, 58, 18), &_dialog);
        add(_value).Create(WS_VISIBLE | WS_TABSTOP | ES_NUMBER | ES_READONLY, box(70, 38, 130, 22), &_dialog,
                           102);
        _value.SetWindowText(u"42");
        add(_notes).Create(WS_VISIBLE | WS_TABSTOP | ES_MULTILINE, box(10, 66, 190, 50), &_dialog, 103);
        _notes.SetWindowText(u"First line\r\nSecond line\r\nThird");
        add(_options).Create(u"Options", BS_GROUPBOX | WS_VISIBLE, box(10, 122, 190, 88), &_dialog, 104);
        add(_sharpen).Create(u"Sharpen", BS_AUTOCHECKBOX | WS_VISIBLE | WS_TABSTOP | WS_GROUP,
                             box(20, 142, 170, 18), &_dialog, 105);
        _sharpen.SetCheck(BST_CHECKED);
        add(_soften).Create(u"Soften", BS_AUTOCHECKBOX | WS_VISIBLE | WS_TABSTOP, box(20, 162, 170, 18),
                            &_dialog, 106);
        add(_small).Create(u"Small", BS_AUTORADIOBUTTON | WS_VISIBLE | WS_TABSTOP | WS_GROUP,
                           box(20, 184, 80, 18), &_dialog, 107);
        add(_large).Create(u"Large", BS_AUTORADIOBUTTON | WS_VISIBLE, box(105, 184, 80, 18), &_dialog, 108);
        _small.SetCheck(BST_CHECKED);
        add(_when).Create(WS_VISIBLE | WS_TABSTOP | WS_GROUP, box(10, 222, 190, 22), &_dialog, 109);
        _when.SetFormat(u"yyyy-MM-dd HH:mm");
        SYSTEMTIME st{};
        st.wYear = 2026;
        st.wMonth = 5;
        st.wDay = 17;
        st.wHour = 9;
        st.wMinute = 30;
        _when.SetTime(&st);

        add(_size).Create(CBS_DROPDOWNLIST | WS_VISIBLE | WS_TABSTOP, box(210, 10, 200, 120), &_dialog, 110);
        for (const char16_t* s : {u"Small", u"Medium", u"Large"})
            _size.AddString(s);
        _size.SetCurSel(1);
        add(_preset).Create(CBS_DROPDOWN | CBS_SORT | WS_VISIBLE | WS_TABSTOP, box(210, 38, 200, 120),
                            &_dialog, 111);
        for (const char16_t* s : {u"Natural", u"Soft", u"Custom"})
            _preset.AddString(s);
        _preset.SetCurSel(_preset.FindStringExact(-1, u"Custom"));
        add(_files).Create(LVS_REPORT | LVS_SHOWSELALWAYS | WS_VISIBLE | WS_TABSTOP, box(210, 66, 200, 100),
                           &_dialog, 112);
        _files.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        _files.InsertColumn(0, u"File", LVCFMT_LEFT, px(120));
        _files.InsertColumn(1, u"Size", LVCFMT_RIGHT, px(76), 1);
        const char16_t* rows[][2] = {
            {u"beach.jpg", u"2.1 MB"}, {u"studio.tif", u"48.0 MB"}, {u"team.png", u"640 KB"}};
        for (int i = 0; i < 3; ++i) {
            _files.InsertItem(i, rows[i][0]);
            _files.SetItemText(i, 1, rows[i][1]);
        }
        _files.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
        add(_progress).Create(WS_VISIBLE, box(210, 174, 200, 16), &_dialog, 113);
        _progress.SetPos(60);
        add(_slider).Create(TBS_AUTOTICKS | WS_VISIBLE | WS_TABSTOP, box(210, 196, 200, 28), &_dialog, 114);
        _slider.SetTicFreq(10);
        _slider.SetPos(30);
        add(_rule).Create(u"", SS_ETCHEDHORZ | WS_VISIBLE, box(10, 254, 400, 2), &_dialog);
        add(_caption).Create(u"Every standard control", SS_CENTER | WS_VISIBLE, box(210, 228, 200, 18),
                             &_dialog);
        add(_ok).Create(u"OK", BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP | WS_GROUP, box(250, 292, 75, 26),
                        &_dialog, IDOK);
        add(_cancel).Create(u"Cancel", BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, box(335, 292, 75, 26),
                            &_dialog, IDCANCEL);
        for (CWnd* w : _controls)
            w->SetFont(reinterpret_cast<HFONT>(_font.get()), 0);
        _dialog.ShowWindow(SW_SHOWNOACTIVATE);
        _dialog.Invalidate(1);
    }
    ~StandardControlsPage() override {
        if (_dialog.m_hWnd)
            _dialog.DestroyWindow();
    }
    HWND window() const override { return _dialog.m_hWnd; }

private:
    int px(int v) const { return static_cast<int>(std::lround(v * _scale)); }
    CRect box(int x, int y, int w, int h) const { return CRect(px(x), px(y), px(x) + px(w), px(y) + px(h)); }
    template <typename T> T& add(T& w) {
        _controls.push_back(&w);
        return w;
    }

    double _scale;
    draw::Ref<draw::GdiFont> _font;
    CDialog _dialog;
    std::vector<CWnd*> _controls;
    CStatic _nameLabel, _valueLabel, _rule, _caption;
    CEdit _name, _value, _notes;
    CButton _options, _sharpen, _soften, _small, _large, _ok, _cancel;
    CDateTimeCtrl _when;
    CComboBox _size, _preset;
    CListCtrl _files;
    CProgressCtrl _progress;
    CSliderCtrl _slider;
};

/// The snapshot of a modal dialog that `run` opens, taken when it is up; the dialog is then
/// closed (as from its title bar: message boxes without a Cancel button end too).
inline Snapshot shootModal(const std::function<void()>& run) {
    Snapshot shot;
    AfxSetDialogAutoAnswer([&shot](CDialog& dialog) -> std::optional<int> {
        if (shot.pixels.empty())
            shot = snapshot(dialog.m_hWnd);
        dialog.PostMessage(WM_CLOSE); // a nested box (a failed check) goes too
        return std::nullopt;
    });
    run();
    AfxSetDialogAutoAnswer({});
    return shot;
}

/// The first top-level window of a class that belongs to this process (a search by class also
/// meets the windows of the user's other processes).
inline HWND findOwnTopLevel(LPCWSTR className, HWND after = nullptr) {
    for (HWND h = FindWindowEx(nullptr, after, className, nullptr); h;
         h = FindWindowEx(nullptr, h, className, nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(h, &process);
        if (process == static_cast<DWORD>(getpid()))
            return h;
    }
    return nullptr;
}

/// The owner of the gallery's popup menu: WM_APP (lParam: a Snapshot) shoots the open popup and ends
/// the tracking.
inline LRESULT menuShooterProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        if (HWND popup = findOwnTopLevel(u"LmMenuPopup")) {
            *reinterpret_cast<Snapshot*>(lParam) = snapshot(popup);
            EndTrackPopupLoop(popup, 0);
        }
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

/// The snapshot of a popup menu with a checked item, a greyed one, radio items, separators,
/// shortcuts and a submenu, taken while it is tracked.
inline Snapshot shootPopupMenu() {
    static const bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = menuShooterProc;
        wc.lpszClassName = u"LmGalleryMenuOwner";
        return RegisterClass(&wc) != 0;
    }();
    Snapshot shot;
    if (!registered)
        return shot;
    HWND owner = CreateWindowEx(0, u"LmGalleryMenuOwner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr);
    HMENU sub = CreatePopupMenu();
    AppendMenu(sub, MF_STRING, 11, u"Soft");
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 1, u"&Open...\tCtrl+O");
    AppendMenu(menu, MF_STRING | MF_CHECKED, 2, u"&Show the original");
    AppendMenu(menu, MF_STRING | MF_GRAYED, 3, u"&Undo\tCtrl+Z");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_STRING, 4, u"&Fit to window");
    AppendMenu(menu, MF_STRING, 5, u"&Actual size");
    CheckMenuRadioItem(menu, 4, 5, 4, MF_BYCOMMAND);
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"&Presets");
    PostMessage(owner, WM_APP, 0, reinterpret_cast<LPARAM>(&shot)); // handled inside the tracking loop
    TrackPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN, 20, 20, 0, owner, nullptr);
    DestroyMenu(menu);
    DestroyWindow(owner);
    return shot;
}

/// Copies a snapshot into a larger one with its top-left corner at (x, y) (clipped).
inline void pasteSnapshot(Snapshot& into, const Snapshot& part, int x, int y) {
    for (int row = 0; row < part.height; ++row) {
        const int ty = y + row;
        if (ty < 0 || ty >= into.height)
            continue;
        const int from = std::max(0, -x), to = std::min(part.width, into.width - x);
        if (to > from)
            std::copy_n(part.pixels.data() + static_cast<size_t>(row) * part.stride + 4 * from,
                        4 * (to - from),
                        into.pixels.data() + static_cast<size_t>(ty) * into.stride + 4 * (x + from));
    }
}

/// A frame window with a menu bar (File, Edit, View, Help) whose WM_APP shoots the frame with the
/// popup open below its bar and closes the menu.
class MenuBarFrame : public CWnd {
public:
    MenuBarFrame() {
        if (!CreateEx(0, nullptr, u"Menu bar", WS_POPUP | WS_VISIBLE,
                      CRect(40, 40, 40 + px(360), 40 + px(200)), nullptr, 0))
            return;
        CMenu bar, file, edit, view, help;
        bar.CreateMenu();
        file.CreatePopupMenu();
        file.AppendMenu(MF_STRING, 100, u"&Open...\tCtrl+O");
        file.AppendMenu(MF_STRING | MF_GRAYED, 101, u"&Save\tCtrl+S");
        file.AppendMenu(MF_SEPARATOR);
        file.AppendMenu(MF_STRING, 107, u"&Quit");
        edit.CreatePopupMenu();
        edit.AppendMenu(MF_STRING, 201, u"&Copy\tCtrl+C");
        view.CreatePopupMenu();
        view.AppendMenu(MF_STRING | MF_CHECKED, 301, u"&Original");
        help.CreatePopupMenu();
        help.AppendMenu(MF_STRING, 401, u"&About");
        bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(file.Detach()), u"&File");
        bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(edit.Detach()), u"&Edit");
        bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(view.Detach()), u"&View");
        bar.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(help.Detach()), u"&Help");
        SetMenu(&bar);
        _menu = bar.Detach();
    }
    ~MenuBarFrame() override {
        if (m_hWnd)
            DestroyWindow();
        if (_menu)
            ::DestroyMenu(_menu);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_APP) {
            shoot();
            ::PostMessage(m_hWnd, WM_CANCELMODE, 0, 0); // ends the menu
            return 0;
        }
        if (message == WM_PAINT) {
            // The client area below the bar, in the face colour with a line of text.
            PAINTSTRUCT ps;
            HDC hdc = ::BeginPaint(m_hWnd, &ps);
            if (draw::Ref<draw::GdiDc> dc = hdc ? draw::GdiDcForPaintContext(hdc) : nullptr) {
                RECT r{};
                ::GetFrameClientRect(m_hWnd, &r);
                dc->fillSolidRect({r.left, r.top, r.right, r.bottom}, GetSysColor(COLOR_BTNFACE));
                draw::RectI text{r.left, r.top, r.right, r.bottom};
                draw::LogFont lf;
                lf.height = -px(12);
                draw::Ref<draw::GdiFont> font;
                draw::GdiFont::create(lf, font);
                dc->selectFont(font);
                dc->setBkMode(draw::bkTransparent);
                dc->drawText(u"The frame's client area below its menu bar", text,
                             DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            }
            ::EndPaint(m_hWnd, &ps);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    Snapshot shot;

private:
    static int px(int v) { return static_cast<int>(std::lround(v * GetDpiForSystem() / 96.0)); }
    void shoot() {
        shot = snapshot(m_hWnd);
        HWND popup = findOwnTopLevel(u"LmMenuPopup");
        RECT frame{}, open{};
        GetWindowRect(&frame);
        if (!popup || !::GetWindowRect(popup, &open) || shot.pixels.empty())
            return;
        const Snapshot part = snapshot(popup);
        pasteSnapshot(shot, part, open.left - frame.left, open.top - frame.top);
    }
    HMENU _menu = nullptr;
};

/// The snapshot of a frame's menu bar with its File popup opened from the keyboard (F10, Down).
inline Snapshot shootMenuBar() {
    MenuBarFrame frame;
    if (!frame.m_hWnd)
        return {};
    for (const int key : {VK_F10, VK_DOWN})
        ::PostMessage(frame.m_hWnd, WM_KEYDOWN, static_cast<WPARAM>(key), 0);
    ::PostMessage(frame.m_hWnd, WM_APP, 0, 0); // handled inside the menu's loop
    mfctest::pumpTranslated();
    return frame.shot;
}

/// A folder of a few sample files for the file dialogs' pages, removed with the object.
struct SampleFolder {
    SampleFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lm-gallery-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        const std::filesystem::path root = pattern;
        std::filesystem::create_directory(root / "Originals");
        for (const char* name : {"beach.jpg", "studio.png", "team.tif", "notes.txt"})
            std::ofstream(root / name) << "sample";
        path = root.u16string();
    }
    ~SampleFolder() {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(std::filesystem::path(path), ec);
    }
    SampleFolder(const SampleFolder&) = delete;
    SampleFolder& operator=(const SampleFolder&) = delete;
    std::u16string path;
};

/// The page lists registered by libraries above the window classes, in the order of registration.
inline std::vector<std::function<std::vector<PageKind>()>>& registeredPageLists() {
    static std::vector<std::function<std::vector<PageKind>()>> lists;
    return lists;
}

/// Registers a library's pages; a static object of a source file linked into the gallery program.
struct PageListRegistration {
    explicit PageListRegistration(std::function<std::vector<PageKind>()> pages) {
        registeredPageLists().push_back(std::move(pages));
    }
};

/// The snapshot of a tracking tooltip with a wrapped two-line tip over a small owner window.
inline Snapshot shootTooltip() {
    CWnd owner;
    if (!owner.CreateEx(0, nullptr, u"Owner", WS_POPUP | WS_VISIBLE, CRect(40, 40, 340, 140), nullptr, 0))
        return {};
    CToolTipCtrl tip;
    Snapshot shot;
    const RECT tool{10, 10, 290, 90};
    if (tip.Create(&owner) &&
        tip.AddTool(&owner, u"Smooths the skin while keeping pores and fine hair; Ctrl+click resets it.",
                    &tool, 1)) {
        tip.SetMaxTipWidth(static_cast<int>(std::lround(220.0 * GetDpiForWindow(owner.m_hWnd) / 96)));
        TOOLINFO ti;
        ti.hwnd = owner.m_hWnd;
        ti.uId = 1;
        tip.SendMessage(TTM_TRACKPOSITION, 0, MAKELPARAM(60, 60));
        tip.SendMessage(TTM_TRACKACTIVATE, 1, reinterpret_cast<LPARAM>(&ti));
        shot = snapshot(tip.m_hWnd);
        tip.DestroyWindow();
    }
    owner.DestroyWindow();
    return shot;
}

/// A small window with a date picker whose WM_APP shoots the window with the picker's month calendar
/// open below it and closes the calendar.
class DateCalendarFrame : public CWnd {
public:
    DateCalendarFrame() {
        if (!CreateEx(0, nullptr, u"Date", WS_POPUP | WS_VISIBLE, CRect(40, 40, 40 + px(260), 40 + px(250)),
                      nullptr, 0))
            return;
        _picker.Create(WS_VISIBLE | WS_TABSTOP, CRect(px(10), px(10), px(200), px(10) + px(24)), this, 1);
        SYSTEMTIME st{};
        st.wYear = 2026;
        st.wMonth = 5;
        st.wDay = 17;
        _picker.SetTime(&st);
    }
    ~DateCalendarFrame() override {
        if (m_hWnd)
            DestroyWindow();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_APP) {
            shot = snapshot(m_hWnd);
            HWND calendar = reinterpret_cast<HWND>(_picker.SendMessage(DTM_GETMONTHCAL));
            RECT frame{}, open{};
            GetWindowRect(&frame);
            if (calendar && ::GetWindowRect(calendar, &open) && !shot.pixels.empty())
                pasteSnapshot(shot, snapshot(calendar), open.left - frame.left, open.top - frame.top);
            _picker.SendMessage(DTM_CLOSEMONTHCAL);
            return 0;
        }
        if (message == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC hdc = ::BeginPaint(m_hWnd, &ps);
            RECT r{};
            ::GetClientRect(m_hWnd, &r);
            if (draw::Ref<draw::GdiDc> dc = hdc ? draw::GdiDcForPaintContext(hdc) : nullptr)
                dc->fillSolidRect({r.left, r.top, r.right, r.bottom}, GetSysColor(COLOR_BTNFACE));
            ::EndPaint(m_hWnd, &ps);
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    /// Opens the calendar (F4) and runs its loop until the shot is taken.
    Snapshot shoot() {
        if (!m_hWnd)
            return {};
        _picker.SetFocus();
        PostMessage(WM_APP); // handled inside the calendar's loop
        _picker.SendMessage(WM_KEYDOWN, VK_F4);
        return shot;
    }
    Snapshot shot;

private:
    static int px(int v) { return static_cast<int>(std::lround(v * GetDpiForSystem() / 96.0)); }
    CDateTimeCtrl _picker;
};

/// The pages of the window classes. The pages other than the standard controls' lay themselves out
/// at the DPI of the monitor they open on: they are shot on a simulated monitor of the scale.
inline std::vector<PageKind> windowClassPages() {
    const auto onMonitorOf = [](std::function<Snapshot()> shoot) {
        return [shoot = std::move(shoot)](double scale) {
            const SimulatedMonitors monitor{dpiOfScale(scale)};
            return shoot();
        };
    };
    return {
        {"standard_controls", true,
         [](double scale) {
             StandardControlsPage page(scale);
             return snapshot(page.window());
         }},
        {"message_box", true, onMonitorOf([] {
             return shootModal([] {
                 CAfxMessageBox box(u"The retouched picture was saved.\nOpen its folder now?", u"Lumiderma",
                                    MB_OKCANCEL, nullptr);
                 box.DoModal();
             });
         })},
        {"popup_menu", true, onMonitorOf([] { return shootPopupMenu(); })},
        {"tooltip", true, onMonitorOf([] { return shootTooltip(); })},
        {"menu_bar", true, onMonitorOf([] { return shootMenuBar(); })},
        {"date_calendar", true, onMonitorOf([] {
             DateCalendarFrame frame;
             return frame.shoot();
         })},
        {"file_open", true, onMonitorOf([] {
             const SampleFolder folder;
             return shootModal([&folder] {
                 CFileDialog dialog(1, nullptr, nullptr, OFN_HIDEREADONLY | OFN_ALLOWMULTISELECT,
                                    u"Pictures|*.jpg;*.png;*.tif|All files|*.*||");
                 dialog.m_ofn.lpstrInitialDir = folder.path.c_str();
                 dialog.DoModal();
             });
         })},
        {"folder_chooser", true, onMonitorOf([] {
             const SampleFolder folder;
             return shootModal([&folder] {
                 CFolderPickerDialog dialog(folder.path.c_str());
                 dialog.DoModal();
             });
         })},
    };
}

/// Every page of the gallery: the window classes' own, then the registered lists.
inline std::vector<PageKind> galleryPages() {
    std::vector<PageKind> pages = windowClassPages();
    for (const auto& list : registeredPageLists())
        for (PageKind& page : list())
            pages.push_back(std::move(page));
    return pages;
}

} // namespace gallery
