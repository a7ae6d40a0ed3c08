// The program's cursors as ARGB pictures: black shapes with a white outline so that they show on light
// and dark photos alike, drawn from inside tests over a 32-pixel design at any side.
#include "display/tools/ProgramCursors.h"

#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "windowsystem/window/WinApi.h"

namespace PECTRL {

namespace {

constexpr int kDesign = 32;
/// The sides of the pictures of a cursor with several sizes.
constexpr int kPickerSides[] = {32, 40, 48, 56, 64, 80, 96};

using Shape = std::function<bool(double, double)>;

/// A shape as an inside test over pixel centres (in design units); the outline is every pixel within
/// the scaled outline width of the shape.
ProgramCursorPicture drawShape(const Shape& inside, double hotX, double hotY, int side) {
    const double k = static_cast<double>(side) / kDesign;
    const int ring = std::max(1, static_cast<int>(std::lround(k)));
    std::vector<uint8_t> mask(static_cast<size_t>(side * side), 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            mask[static_cast<size_t>(y * side + x)] = inside((x + 0.5) / k, (y + 0.5) / k) ? 1 : 0;
    ProgramCursorPicture picture;
    picture.side = side;
    picture.hotX = static_cast<int>(hotX * k);
    picture.hotY = static_cast<int>(hotY * k);
    picture.pixels.assign(static_cast<size_t>(side * side), 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            if (mask[static_cast<size_t>(y * side + x)]) {
                picture.pixels[static_cast<size_t>(y * side + x)] = 0xFF000000u;
                continue;
            }
            bool edge = false;
            for (int dy = -ring; dy <= ring && !edge; ++dy)
                for (int dx = -ring; dx <= ring; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < side && ny < side &&
                        mask[static_cast<size_t>(ny * side + nx)]) {
                        edge = true;
                        break;
                    }
                }
            if (edge)
                picture.pixels[static_cast<size_t>(y * side + x)] = 0xFFFFFFFFu;
        }
    return picture;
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

/// The eyedropper's tip (the hotspot) at the bottom left.
constexpr double kTipX = 2.5, kTipY = 29.5;

/// An eyedropper lying from the tip up to the right: a thin needle, the tube, a collar and the bulb;
/// `sign` 1 adds a plus and 2 a minus at the bottom right.
bool eyedropper(double x, double y, int sign) {
    // Along the dropper (t, from the tip) and across it (d).
    const double ux = x - kTipX, uy = kTipY - y;
    const double t = (ux + uy) / std::sqrt(2.0), d = std::fabs(ux - uy) / std::sqrt(2.0);
    bool body = false;
    if (t >= 0 && t < 7)
        body = d <= 0.9 + t * 0.12;
    else if (t >= 7 && t < 21)
        body = d <= 2.4;
    else if (t >= 21 && t < 24)
        body = d <= 4.4;
    else if (t >= 24)
        body = (t - 28.5) * (t - 28.5) + d * d <= 4.6 * 4.6;
    if (body)
        return true;
    const double cx = 24.5, cy = 24.5;
    const bool across = std::fabs(y - cy) <= 1.1 && std::fabs(x - cx) <= 5.5;
    const bool upright = std::fabs(x - cx) <= 1.1 && std::fabs(y - cy) <= 5.5;
    return (sign == 1 && (across || upright)) || (sign == 2 && across);
}

struct CursorDesign {
    Shape inside;
    double hotX = 16, hotY = 16;
    bool sized = false; // several sizes (else the design size alone)
};

bool design(int id, CursorDesign& out) {
    switch (id) {
    case IDC_PROGRAM_OPEN_HAND:
        out.inside = [](double x, double y) { return hand(x, y, true); };
        return true;
    case IDC_PROGRAM_CLOSED_HAND:
        out.inside = [](double x, double y) { return hand(x, y, false); };
        return true;
    case IDC_PROGRAM_ZOOM_IN:
        out.inside = [](double x, double y) {
            const double d = std::hypot(x - 12, y - 12);
            const bool ring = d >= 7.5 && d <= 10;
            const bool plus = (std::fabs(x - 12) <= 1 && std::fabs(y - 12) <= 5) ||
                              (std::fabs(y - 12) <= 1 && std::fabs(x - 12) <= 5);
            const double along = (x + y) / 2.0, across = std::fabs(x - y) / std::sqrt(2.0);
            const bool handle = along >= 19 && along <= 28 && across <= 2;
            return ring || plus || handle;
        };
        out.hotX = out.hotY = 12;
        return true;
    case IDC_PROGRAM_CROSSHAIR:
        out.inside = [](double x, double y) {
            const bool vertical = std::fabs(x - 16) <= 0.5 && !(y > 13 && y < 19);
            const bool horizontal = std::fabs(y - 16) <= 0.5 && !(x > 13 && x < 19);
            return (vertical || horizontal) && x > 3 && x < 29 && y > 3 && y < 29;
        };
        return true;
    case IDC_PROGRAM_PICKER:
    case IDC_PROGRAM_PICKER_PLUS:
    case IDC_PROGRAM_PICKER_MINUS: {
        const int sign = id - IDC_PROGRAM_PICKER;
        out.inside = [sign](double x, double y) { return eyedropper(x, y, sign); };
        out.hotX = kTipX - 0.5;
        out.hotY = kTipY - 0.5;
        out.sized = true;
        return true;
    }
    default:
        return false;
    }
}

HCURSOR build(int id) {
    CursorDesign d;
    if (!design(id, d))
        return nullptr;
    std::vector<ProgramCursorPicture> pictures;
    if (d.sized)
        for (int side : kPickerSides)
            pictures.push_back(drawShape(d.inside, d.hotX, d.hotY, side));
    else
        pictures.push_back(drawShape(d.inside, d.hotX, d.hotY, kDesign));
    std::vector<CursorImage> images;
    for (const ProgramCursorPicture& p : pictures) {
        CursorImage image;
        image.width = image.height = p.side;
        image.hotX = p.hotX;
        image.hotY = p.hotY;
        image.pixels = p.pixels.data();
        images.push_back(image);
    }
    return ::CreateCursorFromImages(images.data(), static_cast<int>(images.size()));
}

} // namespace

ProgramCursorPicture DrawProgramCursor(int id, int side) {
    CursorDesign d;
    if (!design(id, d) || side <= 0)
        return {};
    return drawShape(d.inside, d.hotX, d.hotY, side);
}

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
