// The gallery pages of the panels: a main window framed by its four docking bars with docked panels
// and a centre view, an accordion with one section open, a text list and a scrolled column.
#include <memory>

#include "controls/gallery/ControlGallery.h"
#include "controls/panels/PanelHost.h"
#include "controls/panels/TextListPanel.h"
#include "controls/panels/ThreePartPage.h"

using namespace PECTRL;

namespace ctrlgallery {

namespace panel_pages {

/// A sub-panel of a set height with a few lines of caption in it, like an adjustment group.
class SamplePanel : public CSubPanel {
public:
    // The height is in 96-DPI units and is scaled on use. The vector holds bare pointers, so the
    // texts must outlive the panel; string literals do.
    SamplePanel(int height96, std::vector<const char16_t*> lines)
        : _height(height96), _lines(std::move(lines)) {}
    // Scaled from the unscaled height on each call, so nothing stale remains after a DPI change:
    // 96 at 144 DPI gives 144.
    int GetHeightFor(DPI_METRICS* m) override { return ScaleByDpi(_height, m->yDpi); }
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override {
        CSubPanel::OnDraw(dc, cx, cy, update, m, theme);
        const draw::ColorF text = (*theme)[46], track = (*theme)[26];
        // The pitch from one line to the next: the row height of the metrics plus a gap of 6 at 96
        // DPI. The same 6 is the space above the first line.
        const int row = m->Size(DPI_SIZE_ROW_HEIGHT) + ScaleByDpi(6, m->yDpi);
        const auto margin = static_cast<float>(m->Size(DPI_SIZE_MARGIN));
        for (size_t i = 0; i < _lines.size(); ++i) {
            const auto y = static_cast<float>(ScaleByDpi(6, m->yDpi) + static_cast<int>(i) * row);
            const draw::RectF label{margin, y, margin + static_cast<float>(ScaleByDpi(80, m->xDpi)),
                                    y + static_cast<float>(m->Size(DPI_SIZE_ROW_HEIGHT))};
            // The layout caches are made at the first draw, one for each line because each holds a
            // different text. As i rises by one from 0, the vector is at most one entry short here
            // and a single push is enough.
            if (_caches.size() <= i)
                _caches.push_back(std::make_unique<TextLayoutCache>());
            DrawTextLayoutColored(_caches[i].get(), dc, _lines[i], 3,
                                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, &label, &text, m, 0);
            // A slider-like track after the label.
            m_brush->setColor(track);
            // The track is 2 device pixels thick at every DPI, one on each side of the label's
            // middle, and runs from a margin after the label to a margin before the right edge.
            const float mid = (label.top + label.bottom) / 2;
            dc->fillRectangle({label.right + margin, mid - 1, static_cast<float>(cx) - margin, mid + 1},
                              *m_brush);
        }
    }

private:
    int _height;
    std::vector<const char16_t*> _lines;
    std::vector<std::unique_ptr<TextLayoutCache>> _caches;
};

class Step : public ISingleSelectListItem {
public:
    // Keeps the pointers only, so both texts must outlive the step; the getters copy them into the
    // caller's string.
    Step(const char16_t* t, const char16_t* d) : _text(t), _detail(d) {}
    void GetText(std::u16string& out) const override { out = _text; }
    void GetDetailText(std::u16string& out) const override { out = _detail; }

private:
    const char16_t* _text;
    const char16_t* _detail;
};

/// An undo history as the editor shows it.
class History : public ISingleSelectList {
public:
    // The first entry spells out std::pair because a braced list alone gives the loop no element
    // type to deduce; the other entries are then converted to that type. The array literals decay
    // to pointers in it.
    History() {
        for (auto [t, d] : {std::pair{u"Open", u""},
                            {u"Skin smoothing", u"35"},
                            {u"Redness", u"20"},
                            {u"Dark circles", u"60"},
                            {u"Highlights", u"-15"}})
            _steps.emplace_back(t, d);
        // Entry 3, counted from 0 as in GetAt, is "Dark circles". "Highlights" stays behind the
        // selection, like a step that has been undone.
        SetSelection(3);
    }
    uint64_t GetCount() const override { return _steps.size(); }
    // An index past the end gives null. The pointer leads into the vector and stays valid because
    // no step is added after the constructor. The const_cast is there because the interface hands
    // out a non-const item from a const method.
    ISingleSelectListItem* GetAt(uint64_t i) const override {
        return i < _steps.size() ? const_cast<Step*>(&_steps[static_cast<size_t>(i)]) : nullptr;
    }

private:
    std::vector<Step> _steps;
};

/// A window of the page that shows what it stands for in a caption at its middle.
template <typename Base> class Captioned : public Base {
public:
    Captioned(const char16_t* caption, uint64_t bkSlot) : _caption(caption) {
        // The base is a template parameter, so its member is found only through this->.
        this->m_nBkColorIndex = bkSlot;
    }
    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, DPI_METRICS* m,
                const THEME_COLORS* theme) override {
        // The base draws first so that the caption lands on top of its background. The text box is
        // the whole client area, which lets the centring flags place the caption in the middle at
        // any size.
        Base::OnDraw(dc, cx, cy, update, m, theme);
        const draw::ColorF text = (*theme)[41];
        const draw::RectF r{0, 0, static_cast<float>(cx), static_cast<float>(cy)};
        DrawTextLayoutColored(&_cache, dc, _caption, 2, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX,
                              &r, &text, m, 0);
    }

private:
    const char16_t* _caption;
    TextLayoutCache _cache;
};

/// A docked panel of a fixed thickness at 96 DPI.
class SidePanel : public CDockablePanel {
public:
    explicit SidePanel(int thickness96) : _thickness(thickness96) {}
    int GetDefaultThickness(DPI_METRICS* m) override {
        // The thickness of a left or right panel is a width and takes the horizontal DPI, that of
        // a top or bottom panel a height and takes the vertical one. The comparison relies on the
        // left and right sides being numbered from DOCK_LEFT upwards. Without a window the
        // horizontal DPI is used whatever the side.
        return ScaleByDpi(_thickness, GetSide() >= DOCK_LEFT || m_hWnd == nullptr ? m->xDpi : m->yDpi);
    }

private:
    int _thickness;
};

/// The sub-panels an accordion page shows.
struct Sections {
    // The panels are held by value and live as long as the page that owns this struct. The
    // accordions are given their addresses, so each accordion needs a Sections of its own.
    SamplePanel navigator{70, {u"Zoom"}};
    SamplePanel details{96, {u"Fine", u"Medium", u"Coarse", u"Balance"}};
    SamplePanel imperfections{72, {u"Redness", u"Yellowness", u"Bright spots"}};
    SamplePanel tone{72, {u"Shadows", u"Contrast", u"Highlights"}};
};

/// The main window: a panel host with its four bars, docked panels and the centre view.
class PanelHostPage : public gallery::Page {
public:
    // The simulated display is set up in the initialiser list, before any window is created in the
    // body. The host is not a HostWindow with a box helper, so its size is scaled by hand.
    explicit PanelHostPage(double scale) : _display(dpiOfScale(scale)) {
        const UINT dpi = dpiOfScale(scale);
        _host.Create(WS_POPUP | WS_VISIBLE,
                     CRect(10, 10, 10 + ScaleByDpi(900, dpi), 10 + ScaleByDpi(560, dpi)), nullptr, 0);
        _centre.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), u"centre", &_host, 2000);
        _host.AddCenterView(&_centre, u"image");
        _left.m_minTrackSize.x = 200;
        _left.m_maxTrackSize.x = 400;
        _host.DockPanel(DOCK_TOP, &_top, 0);
        _host.DockPanel(DOCK_BOTTOM, &_bottom, 0);
        _host.DockPanel(DOCK_LEFT, &_left, 1);
        _host.DockPanel(DOCK_RIGHT, &_right, 1);
        _top.AddChild(&_toolbar, 1);
        _left.AddChild(&_leftPage, 1);
        _leftPage.Middle().AddPanel(&_sections.details, u"Skin details", 1);
        _leftPage.Middle().AddPanel(&_sections.imperfections, u"Skin imperfections", 1);
        _leftPage.Middle().AddPanel(&_sections.tone, u"Skin tone", 1);
        _right.AddChild(&_rightPage, 1);
        _rightPage.Middle().AddPanel(&_sections.navigator, u"Navigator", 0);
        _rightPage.Middle().AddPanel(&_history, u"History", 0);
        // The entry to open is named by its panel object, not by a position, so adding another
        // panel before it does not change which one opens.
        _rightPage.Middle().Accordion().ExpandPanelOf(&_history);
        // The bottom bar is left out: its panel is docked above but gets no child.
        for (int side : {DOCK_TOP, DOCK_LEFT, DOCK_RIGHT})
            _host.Bar(side).Open();
    }
    ~PanelHostPage() override {
        // Destroying the host window takes its child windows with it. Doing so in the destructor's
        // body means that the panel objects are all still alive then, since the members go only
        // afterwards.
        if (_host.m_hWnd)
            _host.DestroyWindow();
    }
    HWND window() const override { return _host.m_hWnd; }

private:
    // The order of the members matters: the display comes first, so it is set before the windows
    // exist and is restored after they are gone.
    DisplayAtDpi _display;
    CPanelHost _host;
    Captioned<CD2DBaseWnd> _centre{u"centre view", 16};
    Captioned<CDockablePanelChild> _toolbar{u"top panel", 18};
    SidePanel _top{40}, _bottom{28}, _left{250}, _right{230};
    CDockablePanelChild_3Part _leftPage{1, 0, 0}, _rightPage{0, 1, 0};
    Sections _sections;
    History _list;
    // Declared after _list because it keeps working on that list by address; the panel is
    // therefore destroyed before the list.
    CTextListPanel _history{&_list, 1, 0};
};

/// An accordion with one section open, one switched off.
std::unique_ptr<gallery::Page> accordionPage(double scale) {
    struct Page : ControlPage {
        explicit Page(double s) : ControlPage(s, 520, 330, 19) {
            HostWindow& h = host();
            h.caption(u"right-side layout", 10, 4, 240, 16);
            h.caption(u"mirror layout", 270, 4, 240, 16);
            for (int mirror : {0, 1}) {
                auto& accordion = make<CAccordionPanelHost>(mirror, 0);
                accordion.Create(h.px(10 + 260 * mirror), h.px(24), h.px(240), &h, 500 + mirror);
                // The members left and right are already built here, although the base class with
                // its host came first, because the constructor's body runs last.
                Sections& s = mirror ? right : left;
                accordion.AddPanel(&s.details, u"Skin details", 1);
                accordion.AddPanel(&s.imperfections, u"Skin imperfections", 1);
                accordion.AddPanel(&s.tone, u"Skin tone", 1);
                accordion.AddPanel(&s.navigator, u"Navigator", 0);
                accordion.GetTitlePanel(2)->SetSwitch(0, 0);
            }
        }
        // The windows go before the sub-panel objects they show.
        ~Page() override { host().DestroyWindow(); }
        Sections left, right;
    };
    return std::make_unique<Page>(scale);
}

/// A text list in its two orders, the second with the hover band.
std::unique_ptr<gallery::Page> textListPage(double scale) {
    struct Page : ControlPage {
        explicit Page(double s) : ControlPage(s, 440, 150, 19) {
            HostWindow& h = host();
            h.caption(u"bottom-up (history)", 10, 4, 200, 16);
            h.caption(u"top-down, hovered", 230, 4, 200, 16);
            // Both panels read the same History object, so the two pictures differ only by the
            // constructor flags and the hover.
            auto& history = make<CTextListPanel>(&list, 1, 0);
            history.Create(h.px(10), h.px(24), h.px(200), 1, &h);
            history.ShowWindow(SW_SHOW);
            // HoverList is declared further down, which works because member function bodies are
            // compiled with the whole class known.
            auto& snapshots = make<Shown<HoverList>>(&list, 0, 1);
            snapshots.Create(h.px(230), h.px(24), h.px(200), 1, &h);
            snapshots.ShowWindow(SW_SHOW);
            snapshots.ShowHover(1);
        }
        // The list is a member of this class and goes before the base's controls, so the windows
        // that read it are closed first.
        ~Page() override { host().DestroyWindow(); }
        struct HoverList : CTextListPanel {
            using CTextListPanel::CTextListPanel;
            // The hover here is the index of an entry, unlike the plain flag that ShowHot sets, so
            // the page needs this setter. The repaint request makes the new index visible without
            // a mouse move.
            void ShowHover(int64_t i) {
                m_nHover = i;
                Invalidate(0);
            }
        };
        History list;
    };
    return std::make_unique<Page>(scale);
}

const gallery::PageListRegistration kPanelPages([] {
    return std::vector<gallery::PageKind>{
        {"panel_host", true,
         [](double scale) {
             // This page does not go through pageKind because PanelHostPage is a plain local
             // object, not made by a function that returns a pointer. The snapshot is taken before
             // the return destroys the page and its windows.
             PanelHostPage page(scale);
             return gallery::snapshot(page.window());
         }},
        pageKind("accordion", accordionPage),
        pageKind("text_list_panel", textListPage),
    };
});

} // namespace panel_pages

} // namespace ctrlgallery
