// Cursors: the stock ones by name and those made from pictures; the cursor shown is handed to
// the presenter.
#include <algorithm>
#include <unordered_map>

#include "windowsystem/window/input_pvt.h"

namespace {

// Keeps a table of cursors built from pictures and encodes stock cursors in the handle value
// itself, so those need no entry. LoadCursor and CreateCursorFromImages hand out handles from two
// separate number ranges, and GetCursorPictures turns either kind back into a stock id or a list
// of pictures. The table has its own lock; which cursor is shown is part of the router's state,
// under the router's lock.
constexpr uintptr_t kStockBase = 0x10000; // stock cursor handles: kStockBase + name id
constexpr uintptr_t kMadeBase = 0x20000;

constexpr WORD kStockIds[] = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                              32644, 32645, 32646, 32648, 32649, 32650, 32651};

struct Cursors {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::vector<CursorPictures::Picture>> made;
    uintptr_t next = kMadeBase;
};
// Never deleted, so the table stays usable while other static objects are destroyed at exit.
Cursors& cursors() {
    static Cursors* c = new Cursors;
    return *c;
}

// Returns 0 for a null, made or unknown handle. The range test leaves 1 to 0xFFFF after the
// subtraction, so the cast to WORD loses nothing.
int stockIdOf(HCURSOR cursor) {
    const uintptr_t v = reinterpret_cast<uintptr_t>(cursor);
    if (v <= kStockBase || v >= kMadeBase)
        return 0;
    const auto id = static_cast<WORD>(v - kStockBase);
    return std::find(std::begin(kStockIds), std::end(kStockIds), id) != std::end(kStockIds) ? id : 0;
}

} // namespace

using namespace winlayer;

HCURSOR LoadCursor(HINSTANCE module, LPCWSTR name) {
    const uintptr_t id = reinterpret_cast<uintptr_t>(name);
    // A name above 0xFFFF is a pointer to a string, not an id. Id 32512 (0x7F00) gives handle
    // 0x17F00.
    if (module || id > 0xFFFF ||
        std::find(std::begin(kStockIds), std::end(kStockIds), static_cast<WORD>(id)) == std::end(kStockIds)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(kStockBase + id);
}

HCURSOR CreateCursorFromImages(const CursorImage* images, int count) {
    std::vector<CursorPictures::Picture> pictures;
    for (int i = 0; images && i < count; ++i) {
        const CursorImage& im = images[i];
        // Unusable pictures are skipped; the call fails only when none is left. The limit of 512
        // also keeps the area computed in the sort within an int.
        if (!im.pixels || im.width <= 0 || im.height <= 0 || im.width > 512 || im.height > 512)
            continue;
        CursorPictures::Picture p;
        p.width = im.width;
        p.height = im.height;
        // The width is at least 1 here, so the clamp's upper bound is never below 0.
        p.hotX = std::clamp(im.hotX, 0, im.width - 1);
        p.hotY = std::clamp(im.hotY, 0, im.height - 1);
        p.pixels.assign(im.pixels,
                        im.pixels + static_cast<size_t>(im.width) * static_cast<size_t>(im.height));
        pictures.push_back(std::move(p));
    }
    if (pictures.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Smallest area first.
    std::sort(pictures.begin(), pictures.end(),
              [](const auto& a, const auto& b) { return a.width * a.height < b.width * b.height; });
    Cursors& c = cursors();
    std::lock_guard<std::mutex> g(c.lock);
    // Numbers only count up, so a destroyed cursor's handle does not come to mean a newer one.
    const uintptr_t id = c.next++;
    c.made[id] = std::move(pictures);
    return reinterpret_cast<HCURSOR>(id);
}

BOOL DestroyCursor(HCURSOR cursor) {
    if (stockIdOf(cursor))
        return 1;
    bool shown;
    {
        Cursors& c = cursors();
        std::lock_guard<std::mutex> g(c.lock);
        if (!c.made.erase(reinterpret_cast<uintptr_t>(cursor))) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    {
        // Taken after the table's lock is released; the two are never held together here.
        std::lock_guard<std::mutex> g(input::router().lock);
        shown = input::router().cursor == cursor;
    }
    if (shown)
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return 1;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR prev;
    if (!input::exchangeState(&input::Router::cursor, cursor, prev))
        return prev;
    GetWindowPresenter()->setCursor(cursor);
    return prev;
}

HCURSOR GetCursor() {
    std::lock_guard<std::mutex> g(input::router().lock);
    return input::router().cursor;
}

bool GetCursorPictures(HCURSOR cursor, CursorPictures* out) {
    if (!out)
        return false;
    *out = CursorPictures{};
    if (int id = stockIdOf(cursor)) {
        out->stockId = id;
        return true;
    }
    // The lock is held through the assignment so that DestroyCursor on another thread cannot erase
    // the entry meanwhile.
    Cursors& c = cursors();
    std::lock_guard<std::mutex> g(c.lock);
    auto it = c.made.find(reinterpret_cast<uintptr_t>(cursor));
    if (it == c.made.end())
        return false;
    out->pictures = it->second;
    return true;
}
