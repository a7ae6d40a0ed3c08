// Painting state: update regions, WM_PAINT contexts, regions as handles, rectangle helpers,
// window opacity and shape.
#include <algorithm>

#include "windowsystem/window/window_pvt.h"

namespace winlayer {

namespace {

/// Region and paint-context objects behind their handles.
struct Objects {
    // Guards both maps and both counters. The functions here release the tree lock before taking
    // this one; keep the two from nesting so that no lock order can conflict.
    std::mutex lock;
    std::unordered_map<uintptr_t, std::unique_ptr<Region>> regions;
    std::unordered_map<uintptr_t, PaintTarget> contexts;
    // Ids only count up, so a deleted handle isn't handed out again for a new region and a stale
    // one simply fails its lookup.
    uintptr_t nextRegion = 0x10000;
    uintptr_t nextContext = 0x10000;
};
Objects& objects() {
    static Objects* o = new Objects;
    return *o;
}

/// Runs f on the region of a handle under the objects lock; false for an unknown handle.
template <typename F> bool withRegion(HRGN h, F&& f) {
    // The mutex isn't recursive, so f must not call anything that looks up a region or context
    // handle.
    std::lock_guard<std::mutex> g(objects().lock);
    auto it = objects().regions.find(reinterpret_cast<uintptr_t>(h));
    if (it == objects().regions.end())
        return false;
    f(*it->second);
    return true;
}

HRGN newRegion(Region r) {
    std::lock_guard<std::mutex> g(objects().lock);
    uintptr_t id = objects().nextRegion++;
    objects().regions[id] = std::make_unique<Region>(std::move(r));
    return reinterpret_cast<HRGN>(id);
}

bool copyRegion(HRGN h, Region& out) {
    // Callers work on the copy, which lets them take the tree lock afterwards without still
    // holding the objects lock.
    return withRegion(h, [&](Region& r) { out = r; });
}

/// Where a window may paint, in its client coordinates (tree lock held).
Region visibleClientLocked(WindowObj* w) {
    Region vis(clientRectLocked(w));
    if (w->shape) {
        Region s = *w->shape;
        RECT in = clientInsets(w->style, w->exStyle, (w->style & WS_CHILD) != 0);
        // The shape is kept in window coordinates, so it is shifted by the non-client insets
        // before it can limit the client area.
        s.offset(-in.left, -in.top);
        vis = Region::combine(vis, s, RGN_AND);
    }
    const POINT origin = clientOriginLocked(w);
    auto toClient = [&](const WindowObj* o, RECT r) {
        // r in o's parent client coordinates -> w's client coordinates
        POINT po{0, 0};
        // The rect of a top-level window is already in screen coordinates, so its offset stays 0.
        // For a child, the parent's client origin is added and w's is taken off: with origins
        // (100,100) and (110,130), a sibling at (5,40)-(25,60) becomes (-5,10)-(15,30).
        if (o->parent && !o->parent->root)
            po = clientOriginLocked(o->parent);
        return RECT{r.left + po.x - origin.x, r.top + po.y - origin.y, r.right + po.x - origin.x,
                    r.bottom + po.y - origin.y};
    };
    if (w->style & WS_CLIPCHILDREN)
        for (WindowObj* c : w->children)
            if (c->style & WS_VISIBLE)
                vis = vis.subtracted(Region(toClient(c, c->rect)));
    // Climbs from w to its top-level window, because an ancestor's bounds and the siblings above
    // that ancestor also hide parts of w. The loop ends before the root, so other top-level
    // windows are not subtracted.
    for (WindowObj* n = w; n && !n->root && n->parent && !n->parent->root; n = n->parent) {
        WindowObj* p = n->parent;
        // The parent's client area bounds every descendant.
        POINT po = clientOriginLocked(p);
        RECT pc = clientRectLocked(p);
        vis = vis.intersected(RECT{pc.left + po.x - origin.x, pc.top + po.y - origin.y,
                                   pc.right + po.x - origin.x, pc.bottom + po.y - origin.y});
        if (n->style & WS_CLIPSIBLINGS) {
            for (WindowObj* s : p->children) {
                // The children list runs from front to back. Stopping at n subtracts just the
                // windows in front of it; those behind don't hide it.
                if (s == n)
                    break; // siblings above come first
                if (s->style & WS_VISIBLE)
                    vis = vis.subtracted(Region(toClient(s, s->rect)));
            }
        }
    }
    return vis;
}

HDC makeContext(HWND hwnd, const Region& clip) {
    PaintTarget t;
    t.hwnd = hwnd;
    WindowObj* top = nullptr;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        // The caller computed the clip under an earlier lock, so the window may be gone by now.
        if (!w)
            return nullptr;
        top = topLevelLocked(w);
        // For a window that isn't really visible, topLevel stays unset. It then gets no surface
        // and an empty clip, but still a valid handle that must be released.
        if (top && reallyVisibleLocked(w)) {
            t.topLevel = top->handle;
            POINT co = clientOriginLocked(w);
            // Where the client area starts inside the top-level window's surface. Painting and
            // presenting add this to client coordinates.
            t.origin = POINT{co.x - top->rect.left, co.y - top->rect.top};
        }
        t.clip = clip.rects();
    }
    // The presenter is called after the tree lock is released, since it is replaceable code with
    // locks of its own.
    if (t.topLevel)
        t.surface = GetWindowPresenter()->surface(t.topLevel);
    // Without pixels there is nowhere to draw. The empty clip also keeps ReleaseDC from
    // presenting.
    if (t.surface.isNull())
        t.clip.clear();
    std::lock_guard<std::mutex> g(objects().lock);
    uintptr_t id = objects().nextContext++;
    objects().contexts[id] = std::move(t);
    return reinterpret_cast<HDC>(id);
}

bool dropContext(HDC dc, PaintTarget* out) {
    std::lock_guard<std::mutex> g(objects().lock);
    auto it = objects().contexts.find(reinterpret_cast<uintptr_t>(dc));
    if (it == objects().contexts.end())
        return false;
    if (out)
        *out = std::move(it->second);
    // Erasing makes the handle single-use, so a second EndPaint or ReleaseDC with it fails instead
    // of presenting twice.
    objects().contexts.erase(it);
    return true;
}

} // namespace

void wakeAll(std::vector<ThreadQueue*>& wake) {
    // One invalidation can reach many windows of the same thread. Sorting brings equal pointers
    // together so unique can drop them: A, B, A signals A and B once each.
    std::sort(wake.begin(), wake.end());
    wake.erase(std::unique(wake.begin(), wake.end()), wake.end());
    for (ThreadQueue* q : wake)
        q->signal();
}

void setUpdateLocked(WindowObj* w, Region region) {
    // paintPending counts the queue's windows that have a non-empty update region, so it moves
    // only when a region turns from empty to non-empty or back. Growing an existing region adds
    // nothing. Change update regions through this function, or the count drifts.
    const bool before = !w->update.empty();
    w->update = std::move(region);
    const bool after = !w->update.empty();
    // An erase request belongs to the pending area and ends with it. Callers that still need the
    // flag must read it before clearing the region.
    if (!after)
        w->erase = false;
    if (before != after && w->queue)
        w->queue->paintPending.fetch_add(after ? 1 : -1);
}

void invalidateLocked(WindowObj* w, const Region& r, bool erase, std::vector<ThreadQueue*>& wake) {
    // Hidden windows collect no update area.
    if (!reallyVisibleLocked(w))
        return;
    Region add = Region::combine(r, Region(clientRectLocked(w)), RGN_AND);
    if (add.empty())
        return;
    setUpdateLocked(w, w->update.united(add));
    w->erase = w->erase || erase;
    // Queues are only collected here and signalled by the caller once the tree lock is released,
    // so a woken thread doesn't run straight into that lock.
    wake.push_back(w->queue.get());
    // A parent that clips its children won't paint over them, so they don't need repainting.
    // Otherwise the same area is passed down.
    if (w->style & WS_CLIPCHILDREN)
        return;
    for (WindowObj* c : w->children) {
        if (!(c->style & WS_VISIBLE))
            continue;
        RECT in = clientInsets(c->style, c->exStyle, true);
        Region mine = add;
        // Moves the area from w's client coordinates to the child's. With the child at (20,30) and
        // insets of 2, the area (0,0)-(50,50) becomes (-22,-32)-(28,18); the recursive call then
        // cuts it to the child's client area.
        mine.offset(-(c->rect.left + in.left), -(c->rect.top + in.top));
        invalidateLocked(c, mine, erase, wake);
    }
}

namespace {

/// Adds `area` (coordinates of the surface of the top-level window, `surfaceOrigin` being that
/// window's screen position) to the update region of `w` and of its visible descendants where
/// their client areas meet it.
void invalidateSurfaceAreaLocked(WindowObj* w, const Region& area, POINT surfaceOrigin,
                                 std::vector<ThreadQueue*>& wake) {
    // Unlike invalidateLocked, this descends even through windows that clip their children,
    // because the given surface area itself needs repainting, whoever paints it.
    const POINT o = clientOriginLocked(w);
    const POINT at{o.x - surfaceOrigin.x, o.y - surfaceOrigin.y};
    Region mine = area;
    mine.offset(-at.x, -at.y);
    mine = Region::combine(mine, Region(clientRectLocked(w)), RGN_AND);
    if (mine.empty())
        return;
    setUpdateLocked(w, w->update.united(mine));
    // Erasing is forced, as the old pixels in this area can't be relied on.
    w->erase = true;
    wake.push_back(w->queue.get());
    // Descendants show only inside this client area.
    Region inner = mine;
    // Back to surface coordinates, now cut to this client area. Each level narrows the region, so
    // a child can't be marked where its parent doesn't show.
    inner.offset(at.x, at.y);
    const RECT bounds = inner.bounds();
    for (WindowObj* c : w->children) {
        if (!(c->style & WS_VISIBLE))
            continue;
        // Adding the client origin puts the child's rectangle in surface coordinates. Comparing it
        // with the bounds is a cheap first test; the recursive call does the exact intersection.
        const RECT r{c->rect.left + at.x, c->rect.top + at.y, c->rect.right + at.x, c->rect.bottom + at.y};
        if (!rectEmpty(intersectRects(r, bounds)))
            invalidateSurfaceAreaLocked(c, inner, surfaceOrigin, wake);
    }
}

/// A window that does not clip its children paints over them, and one that (or an ancestor of
/// which) does not clip its siblings paints over those below it: they paint that part again after
/// it, as a full repaint would paint them after it (`clip`: what the window paints, its client
/// coordinates).
void markPaintedOverLocked(WindowObj* w, const Region& clip, std::vector<ThreadQueue*>& wake) {
    if (clip.empty())
        return;
    WindowObj* top = topLevelLocked(w);
    const POINT surfaceOrigin{top->rect.left, top->rect.top};
    const POINT o = clientOriginLocked(w);
    Region area = clip;
    // Client coordinates become surface coordinates, which the windows marked below all share
    // whatever their parent.
    area.offset(o.x - surfaceOrigin.x, o.y - surfaceOrigin.y);
    auto mark = [&](WindowObj* n) {
        if (n->style & WS_VISIBLE)
            invalidateSurfaceAreaLocked(n, area, surfaceOrigin, wake);
    };
    if (!(w->style & WS_CLIPCHILDREN))
        for (WindowObj* c : w->children)
            mark(c);
    // Repeats the sibling step for each ancestor, since painting w can also cover the siblings of
    // the window that contains it.
    for (WindowObj* n = w; n->parent && !n->parent->root; n = n->parent) {
        if (n->style & WS_CLIPSIBLINGS)
            continue;
        // Siblings paint from the top of the Z order down, so where siblings that do not clip
        // each other overlap the lower one shows (a group box and the buttons in it).
        const auto& siblings = n->parent->children;
        // Starts at n and runs to the end of the front-to-back list, so only siblings below are
        // marked. Those above keep their state.
        for (auto it = std::find(siblings.begin(), siblings.end(), n); it != siblings.end(); ++it)
            if (*it != n)
                mark(*it);
    }
}

} // namespace

void invalidateSurfaceLocked(WindowObj* top, const Region& area, std::vector<ThreadQueue*>& wake) {
    if (!top || area.empty() || !reallyVisibleLocked(top))
        return;
    // The region is relative to the top-level window's own corner, not to the screen or its client
    // area.
    invalidateSurfaceAreaLocked(top, area, POINT{top->rect.left, top->rect.top}, wake);
}

} // namespace winlayer

using namespace winlayer;

namespace {

BOOL changeUpdate(HWND hwnd, const Region* r, bool validate, bool erase) {
    std::vector<ThreadQueue*> wake;
    {
        // Exclusive, because update regions, erase flags and paint counters change under it.
        std::unique_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w || w->root) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A null region stands for the whole client area, which differs from a region that is
        // merely empty.
        Region area = r ? *r : Region(clientRectLocked(w));
        // Validating without a rectangle empties the whole update region, also what a window that
        // has since become smaller left outside its client area (else WM_PAINT would never stop).
        if (validate)
            setUpdateLocked(w, r ? w->update.subtracted(area) : Region());
        else
            invalidateLocked(w, area, erase, wake);
    }
    // Runs after the tree lock's scope has ended. Validation leaves the list empty and wakes no
    // thread.
    wakeAll(wake);
    return 1;
}

} // namespace

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!rect)
        return changeUpdate(hwnd, nullptr, false, erase != 0);
    Region r(*rect);
    return changeUpdate(hwnd, &r, false, erase != 0);
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
    if (!region)
        return changeUpdate(hwnd, nullptr, false, erase != 0);
    Region r;
    // An unknown region handle fails before the window is touched. It must not fall through to the
    // null case, which would invalidate everything.
    if (!copyRegion(region, r))
        return 0;
    return changeUpdate(hwnd, &r, false, erase != 0);
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    if (!rect)
        return changeUpdate(hwnd, nullptr, true, false);
    Region r(*rect);
    return changeUpdate(hwnd, &r, true, false);
}

BOOL ValidateRgn(HWND hwnd, HRGN region) {
    if (!region)
        return changeUpdate(hwnd, nullptr, true, false);
    Region r;
    if (!copyRegion(region, r))
        return 0;
    return changeUpdate(hwnd, &r, true, false);
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase) {
    bool needErase = false;
    BOOL nonEmpty = 0;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w || w->root)
            return 0;
        // The rectangle is filled in even when nothing is pending, so callers get the bounds of
        // the empty region.
        if (rect)
            *rect = w->update.bounds();
        nonEmpty = w->update.empty() ? 0 : 1;
        needErase = w->erase;
    }
    if (nonEmpty && erase && needErase) {
        // Sent without the tree lock, because the window procedure may call back into functions
        // such as InvalidateRect that lock the tree themselves. A zero result leaves the flag set,
        // so BeginPaint will ask again.
        if (SendMessage(hwnd, WM_ERASEBKGND, 0, 0)) {
            std::unique_lock<std::shared_mutex> g(tree().lock);
            // Looked up again because the handler may have destroyed the window.
            if (WindowObj* w = lookupLocked(hwnd))
                w->erase = false;
        }
    }
    return nonEmpty;
}

int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase) {
    Region copy;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w || w->root)
            return RGN_ERROR;
        copy = w->update;
    }
    (void)erase;
    // Read before the region is moved into the caller's handle, after which copy no longer has a
    // dependable value.
    int kind = copy.kind();
    if (!withRegion(region, [&](Region& r) { r = std::move(copy); }))
        return RGN_ERROR;
    return kind;
}

BOOL UpdateWindow(HWND hwnd) {
    bool paint = false;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w || w->root) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // Decided under the lock but acted on after it, so that the WM_PAINT handler can take the
        // tree lock in BeginPaint.
        paint = !w->update.empty() && reallyVisibleLocked(w);
    }
    if (paint)
        SendMessage(hwnd, WM_PAINT, 0, 0);
    // Having nothing to paint still counts as success.
    return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
    if (!ps)
        return nullptr;
    Region update, clip;
    bool erase = false;
    std::vector<ThreadQueue*> wake;
    {
        std::unique_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w || w->root) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // A window that shrank may hold update area outside its present client area; this trims
        // it.
        update = Region::combine(w->update, Region(clientRectLocked(w)), RGN_AND);
        // Must come before the next line, which resets the flag along with the region.
        erase = w->erase;
        // The region is emptied at the start of painting, so anything invalidated while the
        // handler paints is kept for another WM_PAINT.
        setUpdateLocked(w, Region());
        // Two areas are kept apart: update is what was asked for and gives rcPaint, while clip is
        // the part that may really be drawn after children, siblings, ancestors and shape are
        // taken into account.
        clip = Region::combine(update, visibleClientLocked(w), RGN_AND);
        // Marks the windows this paint will draw over, so they repaint on top afterwards.
        markPaintedOverLocked(w, clip, wake);
    }
    wakeAll(wake);
    HDC dc = makeContext(hwnd, clip);
    ps->hdc = dc;
    ps->rcPaint = update.bounds();
    ps->fErase = 0;
    // The context has to exist first, since the message carries it for the handler to draw the
    // background with. fErase becomes 1 when the handler returns 0, telling the painter that the
    // background is still undrawn.
    if (erase)
        ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? 0 : 1;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps)
        return 0;
    PaintTarget t;
    if (!dropContext(ps->hdc, &t))
        return 0;
    // A hidden window or an empty paint area ends normally but presents nothing.
    if (t.topLevel && !t.surface.isNull() && !IsRectEmpty(&ps->rcPaint)) {
        RECT dirty = ps->rcPaint;
        // The presenter expects surface coordinates. With a client origin of (8,30), a paint area
        // of (0,0)-(40,20) is presented as (8,30)-(48,50).
        OffsetRect(&dirty, t.origin.x, t.origin.y);
        GetWindowPresenter()->present(t.topLevel, dirty);
    }
    (void)hwnd;
    return 1;
}

HDC GetDC(HWND hwnd) {
    Region clip;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w || w->root) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // The clip is the whole visible client area, whatever the update region holds. That region
        // is left alone, so drawing this way doesn't cancel a pending WM_PAINT.
        clip = visibleClientLocked(w);
    }
    return makeContext(hwnd, clip);
}

int ReleaseDC(HWND hwnd, HDC dc) {
    PaintTarget t;
    if (!dropContext(dc, &t))
        return 0;
    if (t.topLevel && !t.surface.isNull() && !t.clip.empty()) {
        Region all;
        // What was drawn isn't recorded, so the bounds of the entire clip are presented.
        for (const RECT& r : t.clip)
            all = all.united(Region(r));
        RECT dirty = all.bounds();
        OffsetRect(&dirty, t.origin.x, t.origin.y);
        GetWindowPresenter()->present(t.topLevel, dirty);
    }
    (void)hwnd;
    return 1;
}

bool GetPaintTarget(HDC dc, PaintTarget* target) {
    std::lock_guard<std::mutex> g(objects().lock);
    auto it = objects().contexts.find(reinterpret_cast<uintptr_t>(dc));
    if (it == objects().contexts.end())
        return false;
    if (target)
        *target = it->second;
    return true;
}

// ---- regions ----

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    // Corners may come in any order: (30,5,10,25) is stored as (10,5)-(30,25).
    return newRegion(Region(
        RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)}));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
    RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return newRegion(Region::roundRect(r, ellipseWidth, ellipseHeight));
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int op) {
    // Both sources are copied before dest is written, so dest may be the same handle as a or b.
    Region ra, rb;
    if (!copyRegion(a, ra))
        return RGN_ERROR;
    Region result;
    // Copying ignores b, which may then be null or invalid.
    if (op == RGN_COPY) {
        result = ra;
    } else {
        // The remaining operations have consecutive values from RGN_AND to RGN_DIFF, so a range
        // test is enough.
        if (!copyRegion(b, rb) || op < RGN_AND || op > RGN_DIFF)
            return RGN_ERROR;
        result = Region::combine(ra, rb, op);
    }
    int kind = result.kind();
    if (!withRegion(dest, [&](Region& d) { d = std::move(result); }))
        return RGN_ERROR;
    return kind;
}

int GetRgnBox(HRGN region, RECT* box) {
    // Stays RGN_ERROR when the handle is unknown, as the lambda then doesn't run and box is left
    // untouched.
    int kind = RGN_ERROR;
    withRegion(region, [&](Region& r) {
        if (box)
            *box = r.bounds();
        kind = r.kind();
    });
    return kind;
}

int OffsetRgn(HRGN region, int dx, int dy) {
    int kind = RGN_ERROR;
    withRegion(region, [&](Region& r) {
        r.offset(dx, dy);
        kind = r.kind();
    });
    return kind;
}

BOOL PtInRegion(HRGN region, int x, int y) {
    bool in = false;
    withRegion(region, [&](Region& r) { in = r.contains(x, y); });
    return in ? 1 : 0;
}

BOOL EqualRgn(HRGN a, HRGN b) {
    Region ra, rb;
    if (!copyRegion(a, ra) || !copyRegion(b, rb))
        return 0;
    return ra == rb ? 1 : 0;
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    return withRegion(region,
                      [&](Region& r) {
                          r = Region(RECT{std::min(left, right), std::min(top, bottom), std::max(left, right),
                                          std::max(top, bottom)});
                      })
               ? 1
               : 0;
}

std::vector<RECT> GetRegionRects(HRGN region) {
    std::vector<RECT> out;
    // An unknown handle yields an empty list, just as an empty region does.
    withRegion(region, [&](Region& r) { out = r.rects(); });
    return out;
}

BOOL DeleteRgn(HRGN region) {
    std::lock_guard<std::mutex> g(objects().lock);
    // Returns 0 for a region already given to SetWindowRgn, because its handle left the table
    // then.
    return objects().regions.erase(reinterpret_cast<uintptr_t>(region)) ? 1 : 0;
}

// ---- rectangles ----

BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
    if (!r)
        return 0;
    *r = RECT{left, top, right, bottom};
    return 1;
}

BOOL IsRectEmpty(const RECT* r) {
    // A null pointer counts as an empty rectangle.
    return !r || rectEmpty(*r) ? 1 : 0;
}

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b)
        return 0;
    *out = intersectRects(*a, *b);
    return rectEmpty(*out) ? 0 : 1;
}

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b)
        return 0;
    // An empty rectangle adds nothing, wherever it lies. Joining (0,0)-(0,0) with (10,10)-(20,20)
    // gives (10,10)-(20,20), not a box stretched to the origin; accumulated dirty areas depend on
    // this.
    if (rectEmpty(*a))
        *out = *b;
    else if (rectEmpty(*b))
        *out = *a;
    else
        *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                    std::max(a->bottom, b->bottom)};
    return rectEmpty(*out) ? 0 : 1;
}

BOOL OffsetRect(RECT* r, int dx, int dy) {
    if (!r)
        return 0;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return 1;
}

BOOL PtInRect(const RECT* r, POINT p) {
    // Left and top edges are inside, right and bottom are not: a rectangle from 0 to 10 holds 9
    // but not 10, so adjoining rectangles never share a point.
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom ? 1 : 0;
}

// ---- opacity and shape ----

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
    bool top = false;
    {
        std::unique_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w || w->root || !(w->exStyle & WS_EX_LAYERED)) {
            SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (flags & LWA_ALPHA)
            w->alpha = alpha;
        if (flags & LWA_COLORKEY)
            w->colorKey = key;
        // The flags are replaced, not merged. Setting LWA_COLORKEY and later LWA_ALPHA alone
        // leaves just alpha in force, though the stored key value remains.
        w->layeredFlags = flags & (LWA_ALPHA | LWA_COLORKEY);
        // The presenter hears only about top-level windows. The answer is saved here so it can be
        // called after the lock is released.
        top = w->parent == &tree().desktop;
    }
    if (top)
        GetWindowPresenter()->windowChanged(hwnd, windowOpacityChanged);
    return 1;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
    std::shared_lock<std::shared_mutex> g(tree().lock);
    WindowObj* w = lookupLocked(hwnd);
    if (!w || w->root || !(w->exStyle & WS_EX_LAYERED))
        return 0;
    if (key)
        *key = w->colorKey;
    if (alpha)
        *alpha = w->alpha;
    if (flags)
        *flags = w->layeredFlags;
    return 1;
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
    std::unique_ptr<Region> shape;
    if (region) {
        std::lock_guard<std::mutex> g(objects().lock);
        auto it = objects().regions.find(reinterpret_cast<uintptr_t>(region));
        if (it == objects().regions.end())
            return 0;
        // From here the caller's handle is dead and must not be used or deleted. A null region
        // skips this block and so removes the window's shape.
        shape = std::move(it->second); // the window owns it now
        objects().regions.erase(it);
    }
    bool top = false;
    {
        std::vector<ThreadQueue*> wake;
        std::unique_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w || w->root) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        w->shape = std::move(shape);
        top = w->parent == &tree().desktop;
        // The new shape is already in place, so a repaint is clipped to it by visibleClientLocked.
        if (redraw)
            invalidateLocked(w, Region(clientRectLocked(w)), true, wake);
        // Unlocked by hand because the guard's scope also covers the signalling below.
        g.unlock();
        for (ThreadQueue* q : wake)
            q->signal();
    }
    if (top)
        GetWindowPresenter()->windowChanged(hwnd, windowShapeChanged);
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region) {
    Region copy;
    {
        std::shared_lock<std::shared_mutex> g(tree().lock);
        WindowObj* w = lookupLocked(hwnd);
        if (!w || !w->shape)
            return RGN_ERROR;
        // The caller gets a copy in its own region, and changing that doesn't affect the window's
        // shape.
        copy = *w->shape;
    }
    int kind = copy.kind();
    if (!withRegion(region, [&](Region& r) { r = std::move(copy); }))
        return RGN_ERROR;
    return kind;
}
