// The navigator's cursors as 32 x 32 ARGB pictures: black shapes with a white outline so that they
// show on light and dark photos alike.
#include "display/tools/ProgramCursors.h"

#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/window/WinApi.h"

namespace PECTRL {

namespace {

constexpr int kSize = 32;

/// A shape as an inside test over pixel centres; the outline is every pixel next to the shape.
HCURSOR makeCursor(const std::function<bool(double, double)>& inside, int hotX, int hotY) {
    std::vector<uint8_t> mask(kSize * kSize, 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            mask[y * kSize + x] = inside(x + 0.5, y + 0.5) ? 1 : 0;
    std::vector<uint32_t> pixels(kSize * kSize, 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (mask[y * kSize + x]) {
                pixels[y * kSize + x] = 0xFF000000u;
                continue;
            }
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < kSize && ny < kSize && mask[ny * kSize + nx]) {
                        edge = true;
                        break;
                    }
                }
            if (edge)
                pixels[y * kSize + x] = 0xFFFFFFFFu;
        }
    CursorImage image;
    image.width = image.height = kSize;
    image.hotX = hotX;
    image.hotY = hotY;
    image.pixels = pixels.data();
    return ::CreateCursorFromImages(&image, 1);
}

bool inRect(double x, double y, double l, double t, double r, double b) {
    return x >= l && x < r && y >= t && y < b;
}

bool inDisc(double x, double y, double cx, double cy, double radius) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

/// A hand: a palm and four fingers (long when open, short when closed) and a thumb.
bool hand(double x, double y, bool open) {
    if (inRect(x, y, 8, 14, 24, 26) || inDisc(x, y, 16, 25, 8))
        return !inRect(x, y, 0, 30, 32, 32);
    const double top = open ? 4 : 11;
    for (int f = 0; f < 4; ++f) {
        const double l = 8.5 + f * 4;
        if (inRect(x, y, l, top + 1.5, l + 3, 16) || inDisc(x, y, l + 1.5, top + 1.5, 1.5))
            return true;
    }
    if (open)
        return inRect(x, y, 4, 13, 8, 16) || inRect(x, y, 3, 10, 6, 14);
    return inRect(x, y, 5, 16, 8, 20);
}

HCURSOR build(int id) {
    switch (id) {
    case IDC_PROGRAM_OPEN_HAND:
        return makeCursor([](double x, double y) { return hand(x, y, true); }, 16, 16);
    case IDC_PROGRAM_CLOSED_HAND:
        return makeCursor([](double x, double y) { return hand(x, y, false); }, 16, 16);
    case IDC_PROGRAM_ZOOM_IN:
        return makeCursor(
            [](double x, double y) {
                const double d = std::hypot(x - 12, y - 12);
                const bool ring = d >= 7.5 && d <= 10;
                const bool plus = (std::fabs(x - 12) <= 1 && std::fabs(y - 12) <= 5) ||
                                  (std::fabs(y - 12) <= 1 && std::fabs(x - 12) <= 5);
                const double along = (x + y) / 2.0, across = std::fabs(x - y) / std::sqrt(2.0);
                const bool handle = along >= 19 && along <= 28 && across <= 2;
                return ring || plus || handle;
            },
            12, 12);
    case IDC_PROGRAM_CROSSHAIR:
        return makeCursor(
            [](double x, double y) {
                const bool vertical = std::fabs(x - 16) <= 0.5 && !(y > 13 && y < 19);
                const bool horizontal = std::fabs(y - 16) <= 0.5 && !(x > 13 && x < 19);
                return (vertical || horizontal) && x > 3 && x < 29 && y > 3 && y < 29;
            },
            16, 16);
    default:
        return nullptr;
    }
}

} // namespace

HCURSOR LoadProgramCursor(int id) {
    static std::mutex mutex;
    static std::map<int, HCURSOR> made;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = made.find(id);
    if (it == made.end())
        it = made.emplace(id, build(id)).first;
    return it->second ? it->second : ::LoadCursor(nullptr, IDC_ARROW);
}

} // namespace PECTRL
