// The off-screen presenter (memory surfaces on a virtual screen) and the presenter slot.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "windowsystem/window/window_pvt.h"

// Keeps one buffer of four bytes per pixel for each window, keyed by its handle, so painting works
// without a real display. Create and resize notices size the buffer through fit, surface lends it
// out for drawing, and present only counts calls and gathers the dirty area until
// takePresentedArea collects it. One mutex guards the whole map. The file also holds the
// process-wide presenter slot, which falls back to this class when nothing else is installed.
struct OffscreenPresenter::Impl {
    struct Surface {
        std::vector<uint8_t> pixels;
        int32_t width = 0;
        int32_t height = 0;
        uint64_t presents = 0;
        RECT presented;
    };
    std::mutex lock;
    std::unordered_map<uintptr_t, Surface> surfaces;

    /// Makes the surface match the window's size, keeping the overlapping pixels.
    void fit(HWND hwnd) {
        RECT r{};
        if (!GetWindowRect(hwnd, &r))
            return;
        const int32_t w = std::max<int32_t>(0, r.right - r.left), h = std::max<int32_t>(0, r.bottom - r.top);
        std::lock_guard<std::mutex> g(lock);
        Surface& s = surfaces[reinterpret_cast<uintptr_t>(hwnd)];
        if (s.width == w && s.height == h)
            return;
        // The new buffer starts zeroed, so newly exposed pixels are 0. Going from 100x50 to 80x60
        // allocates 80*60*4 = 19200 bytes, then copies 50 rows of 320 bytes, reading at a stride
        // of 400 and writing at 320.
        std::vector<uint8_t> next(static_cast<size_t>(w) * static_cast<size_t>(h) * 4u, 0);
        const int32_t cw = std::min(w, s.width), ch = std::min(h, s.height);
        for (int32_t y = 0; y < ch; ++y)
            std::memcpy(next.data() + static_cast<size_t>(y) * w * 4u,
                        s.pixels.data() + static_cast<size_t>(y) * s.width * 4u,
                        static_cast<size_t>(cw) * 4u);
        s.pixels.swap(next);
        s.width = w;
        s.height = h;
    }
};

OffscreenPresenter::OffscreenPresenter() : _impl(std::make_unique<Impl>()) {}

OffscreenPresenter::~OffscreenPresenter() = default;

void OffscreenPresenter::windowCreated(HWND hwnd) {
    _impl->fit(hwnd);
}

void OffscreenPresenter::windowDestroyed(HWND hwnd) {
    std::lock_guard<std::mutex> g(_impl->lock);
    _impl->surfaces.erase(reinterpret_cast<uintptr_t>(hwnd));
}

void OffscreenPresenter::windowChanged(HWND hwnd, uint32_t what) {
    if (what & windowResized)
        _impl->fit(hwnd);
}

WindowSurface OffscreenPresenter::surface(HWND hwnd) {
    std::lock_guard<std::mutex> g(_impl->lock);
    auto it = _impl->surfaces.find(reinterpret_cast<uintptr_t>(hwnd));
    // A window with zero width or height has an entry but no pixels, and gets the same null
    // surface as an unknown one.
    if (it == _impl->surfaces.end() || it->second.pixels.empty())
        return {};
    auto& s = it->second;
    // The pointer is borrowed from the vector: a later resize or destroy of this window
    // invalidates it.
    return WindowSurface{s.pixels.data(), s.width, s.height, s.width * 4};
}

void OffscreenPresenter::present(HWND hwnd, const RECT& dirty) {
    std::lock_guard<std::mutex> g(_impl->lock);
    auto it = _impl->surfaces.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == _impl->surfaces.end())
        return;
    auto& s = it->second;
    s.presents++;
    RECT out;
    UnionRect(&out, &s.presented, &dirty);
    s.presented = out;
}

uint64_t OffscreenPresenter::presentCount(HWND hwnd) {
    std::lock_guard<std::mutex> g(_impl->lock);
    auto it = _impl->surfaces.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == _impl->surfaces.end() ? 0 : it->second.presents;
}

RECT OffscreenPresenter::takePresentedArea(HWND hwnd) {
    std::lock_guard<std::mutex> g(_impl->lock);
    auto it = _impl->surfaces.find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == _impl->surfaces.end())
        return RECT{};
    RECT r = it->second.presented;
    // Resetting here makes each call report just what was presented since the previous one.
    it->second.presented = RECT{};
    return r;
}

namespace {
struct PresenterSlot {
    std::mutex lock;
    std::shared_ptr<IWindowPresenter> presenter;
};
PresenterSlot& presenterSlot() {
    // Allocated once and never freed, so the slot stays usable while other static objects are
    // destroyed at exit.
    static PresenterSlot* s = new PresenterSlot;
    return *s;
}
} // namespace

void SetWindowPresenter(std::shared_ptr<IWindowPresenter> presenter) {
    std::lock_guard<std::mutex> g(presenterSlot().lock);
    presenterSlot().presenter = std::move(presenter);
}

std::shared_ptr<IWindowPresenter> GetWindowPresenter() {
    std::lock_guard<std::mutex> g(presenterSlot().lock);
    // Created on first use, and again after SetWindowPresenter was given null. The check and the
    // creation share one lock, so two threads can't install different defaults.
    if (!presenterSlot().presenter)
        presenterSlot().presenter = std::make_shared<OffscreenPresenter>();
    return presenterSlot().presenter;
}
