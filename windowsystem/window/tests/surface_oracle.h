#pragma once
// The picture a top-level window's surface shows, and the one a full repaint of its tree paints
// from scratch: after any layout change the two must be the same.

#include <algorithm>
#include <string>
#include <vector>

#include "windowsystem/window/Presenter.h"
#include "windowsystem/window/WinApi.h"

namespace surfaceoracle {

/// The pixels of a top-level window's surface, row after row.
inline std::vector<uint32_t> pixelsOf(HWND top) {
    const WindowSurface s = GetWindowPresenter()->surface(top);
    std::vector<uint32_t> out;
    for (int y = 0; y < s.height; ++y) {
        auto* row = reinterpret_cast<const uint32_t*>(s.pixels + y * s.stride);
        out.insert(out.end(), row, row + s.width);
    }
    return out;
}

inline void invalidateTree(HWND w) {
    InvalidateRect(w, nullptr, 1);
    for (HWND c = GetWindow(w, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        invalidateTree(c);
}

/// The picture a full repaint of the tree paints on a surface wiped to a colour nobody paints.
inline std::vector<uint32_t> repaintedFromScratch(HWND top) {
    const WindowSurface s = GetWindowPresenter()->surface(top);
    for (int y = 0; y < s.height; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(s.pixels + y * s.stride), s.width, 0xFF00FF00u);
    invalidateTree(top);
    PumpWaitingMessages();
    return pixelsOf(top);
}

/// Two pixels alike: no channel apart by more than 2 (antialiased edges drawn under another clip
/// may round the other way; a stale picture differs by far more).
inline bool alike(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 2 || d < -2)
            return false;
    }
    return true;
}

/// The same picture, pixel for pixel (as `alike`).
inline bool samePicture(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), alike);
}

/// Where two pictures of a top-level window differ first, and the class of the window shown there.
inline std::string firstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, HWND top) {
    const size_t width = static_cast<size_t>(std::max(1, GetWindowPresenter()->surface(top).width));
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (alike(a[i], b[i]))
            continue;
        RECT r;
        GetWindowRect(top, &r);
        const POINT p{r.left + static_cast<LONG>(i % width), r.top + static_cast<LONG>(i / width)};
        char16_t cls[64] = {};
        GetClassName(WindowFromPoint(p), cls, 64);
        return "first difference at " + std::to_string(i % width) + "," + std::to_string(i / width) +
               " over a window of class " +
               std::string(std::begin(cls), std::find(std::begin(cls), std::end(cls), u'\0'));
    }
    return a.size() == b.size() ? "same" : "sizes differ";
}

} // namespace surfaceoracle
