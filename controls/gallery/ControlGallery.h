#pragma once
// What the control library's gallery pages share: the display set to one monitor of the page's DPI,
// a top-level host window that the controls of a page live in, sizes of the page in 96-DPI units, and
// a control shown in a state that input alone would give (hover, press) without moving the pointer.

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/DpiScale.h"
#include "controls/text/UiText.h"
#include "controls/window/D2DBaseWnd.h"
#include "windowsystem/mfc/gallery/Gallery.h"
#include "windowsystem/window/InputFeed.h"

namespace ctrlgallery {

/// The DPI of a gallery scale (1 = 96 DPI).
using gallery::dpiOfScale;

/// One 1920 x 1080 (at 96 DPI) monitor of a DPI for the life of the object; the default set after.
class DisplayAtDpi : public gallery::SimulatedMonitors {
public:
    explicit DisplayAtDpi(UINT dpi) : SimulatedMonitors{dpi} {}
};

/// The top-level window of a page: a device-drawn window in background slot `bkSlot` at (10, 10) of
/// the monitor, `cx` x `cy` 96-DPI pixels scaled to the DPI.
class HostWindow : public PECTRL::CD2DBaseWnd {
public:
    HostWindow(UINT dpi, int cx, int cy, uint64_t bkSlot = 18) : _dpi(dpi) {
        SetBkColorIndex(bkSlot);
        CreateEx(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, CRect(10, 10, 10 + px(cx), 10 + px(cy)),
                 u"gallery", nullptr, 0);
    }
    ~HostWindow() override {
        if (m_hWnd)
            DestroyWindow();
    }
    /// A 96-DPI length at the page's DPI.
    int px(int v) const { return PECTRL::ScaleByDpi(v, _dpi); }
    /// A 96-DPI rectangle (left, top, width, height) at the page's DPI.
    CRect box(int x, int y, int w, int h) const { return CRect(px(x), px(y), px(x) + px(w), px(y) + px(h)); }
    UINT dpi() const { return _dpi; }
    /// A caption drawn on the host in slot 41 (font index 5), left-aligned in a 96-DPI box.
    void caption(const char16_t* text, int x, int y, int w, int h) {
        _captions.push_back({text, box(x, y, w, h), std::make_unique<PECTRL::TextLayoutCache>()});
        Invalidate(0);
    }

    void OnDraw(draw::DeviceContext* dc, int cx, int cy, const RECT* update, PECTRL::DPI_METRICS* m,
                const PECTRL::THEME_COLORS* theme) override {
        PECTRL::CD2DBaseWnd::OnDraw(dc, cx, cy, update, m, theme);
        const draw::ColorF colour = (*theme)[41];
        for (Caption& c : _captions) {
            const draw::RectF r{static_cast<float>(c.rect.left), static_cast<float>(c.rect.top),
                                static_cast<float>(c.rect.right), static_cast<float>(c.rect.bottom)};
            PECTRL::DrawTextLayoutColored(c.cache.get(), dc, c.text, 5,
                                          DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, &r, &colour, m, 0);
        }
    }

private:
    struct Caption {
        const char16_t* text;
        CRect rect;
        std::unique_ptr<PECTRL::TextLayoutCache> cache;
    };
    UINT _dpi;
    std::vector<Caption> _captions;
};

/// Loads the language files beside the running program, once: the pages show the English texts.
inline void loadProgramTexts() {
    static const bool loaded = [] {
        std::error_code ec;
        const std::filesystem::path dict =
            std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "dict";
        if (ec || !std::filesystem::is_directory(dict, ec))
            return false;
        try {
            PECTRL::LoadLanguageFiles(dict.u16string().c_str());
        } catch (...) {
            return false;
        }
        return true;
    }();
    (void)loaded;
}

/// A control that can be shown hot without a pointer over it.
template <typename Control> class Shown : public Control {
public:
    using Control::Control;
    /// The hover flag as the first mouse move would set it.
    void ShowHot() {
        this->m_bHover = 1;
        this->Invalidate(0);
    }
};

/// A page of controls: the display at the page's DPI, the host and the controls it owns.
class ControlPage : public gallery::Page {
public:
    ControlPage(double scale, int cx, int cy, uint64_t bkSlot = 18)
        : _display(dpiOfScale(scale)), _host(dpiOfScale(scale), cx, cy, bkSlot) {}
    HWND window() const override { return _host.m_hWnd; }
    HostWindow& host() { return _host; }
    /// A control made here and kept until the page ends (destroyed before the host).
    template <typename Control, typename... Args> Control& make(Args&&... args) {
        auto owned = std::make_unique<Control>(std::forward<Args>(args)...);
        Control& ref = *owned;
        _controls.push_back(std::unique_ptr<CWnd>(std::move(owned)));
        return ref;
    }
    ~ControlPage() override {
        for (auto it = _controls.rbegin(); it != _controls.rend(); ++it)
            if ((*it)->m_hWnd)
                (*it)->DestroyWindow();
    }

private:
    DisplayAtDpi _display;
    HostWindow _host;
    std::vector<std::unique_ptr<CWnd>> _controls;
};

/// A page kind that snapshots a page made by `make` at each scale.
template <typename MakePage> gallery::PageKind pageKind(std::string name, MakePage make) {
    return {std::move(name), true, [make](double scale) {
                std::unique_ptr<gallery::Page> page = make(scale);
                return gallery::snapshot(page->window());
            }};
}

} // namespace ctrlgallery
