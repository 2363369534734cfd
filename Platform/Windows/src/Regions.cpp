// Regions (rectangles, rounded rectangles, polygons) and window regions.
//
// A region keeps its exact shape rather than a pixel mask: hit tests are
// answered for the centre of the pixel asked about, as a rasteriser would
// fill it. One mutex guards the object table; it is only ever taken after the
// window table's mutex, never before it.
#include "GdiObjects.h"
#include "UserState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Serves region handles out of one process-wide table: the creation calls build a shape and insert
// it, and later calls look the handle up under the table's lock to read, move, copy or erase it.
// Hit tests and kinds look at the bounding box before the shape, so an all-zero box marks an empty
// region whatever shape it has. Giving a region to a window passes ownership along: DeleteObject
// and CopyRegion then refuse to erase or overwrite it, and it is erased when the window's region
// is replaced or cleared.
struct Region {
    enum class Shape { Rect, RoundRect, Polygon };
    Shape shape = Shape::Rect;
    RECT box{};                // bounding box, right/bottom exclusive; all 0 when empty
    int ellipseW = 0;          // RoundRect: corner ellipse, clamped to the box
    int ellipseH = 0;
    std::vector<POINT> points;  // Polygon
    int fillMode = ALTERNATE;
    bool ownedByWindow = false;
};

// Handles are the keys themselves, not pointers, so a stale or made-up handle fails the lookup
// instead of being dereferenced.
struct Table {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<Region>> objects;
    uintptr_t next = 0x00A00010;  // never reused
};

Table& GetTable() {
    static Table* table = new Table;  // outlives every static destructor
    return *table;
}

bool IsEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// A corner ellipse under 2 wide or high cuts no pixel: at width 1 the radius is 0.5, exactly the
// distance from the edge to the first pixel centre, so the region is still a plain rectangle.
int KindOf(const Region& r) {
    if (IsEmpty(r.box)) return NULLREGION;
    if (r.shape == Region::Shape::Rect) return SIMPLEREGION;
    if (r.shape == Region::Shape::RoundRect && (r.ellipseW < 2 || r.ellipseH < 2)) return SIMPLEREGION;
    return COMPLEXREGION;
}

// Corners may come in any order. Zero width or height collapses to the one empty form, so (10, 0,
// 10, 5) becomes all zeros.
RECT Normalized(int left, int top, int right, int bottom) {
    RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    if (IsEmpty(r)) r = RECT{0, 0, 0, 0};
    return r;
}

HRGN Insert(std::shared_ptr<Region> region) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    uintptr_t key = t.next;
    t.next += 4;
    t.objects.emplace(key, std::move(region));
    return reinterpret_cast<HRGN>(key);
}

// Callers hold the table mutex.
std::shared_ptr<Region> FindLocked(Table& t, HGDIOBJ object) {
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(object));
    return it == t.objects.end() ? nullptr : it->second;
}

// Casts a ray to the right from the point and counts the edges it crosses, both by parity and by
// direction. The edge from the last point back to the first is included, as j starts at n - 1.
bool InPolygon(const Region& r, double px, double py) {
    int winding = 0;
    bool odd = false;
    size_t n = r.points.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        double xi = r.points[i].x, yi = r.points[i].y;
        double xj = r.points[j].x, yj = r.points[j].y;
        // Horizontal edges are skipped here too, which keeps the division below from having a zero
        // divisor.
        if ((yi > py) == (yj > py)) continue;  // edge does not cross this scan line
        double crossX = xj + (py - yj) * (xi - xj) / (yi - yj);
        if (px < crossX) {
            odd = !odd;
            winding += yi > yj ? 1 : -1;
        }
    }
    // A point circled twice in the same direction has winding 2 but an even number of crossings:
    // inside for WINDING, outside for ALTERNATE.
    return r.fillMode == WINDING ? winding != 0 : odd;
}

bool InRoundRect(const Region& r, double px, double py) {
    double a = r.ellipseW / 2.0, b = r.ellipseH / 2.0;
    // A zero radius means square corners, and must leave before the divisions by a and b.
    if (a <= 0 || b <= 0) return true;
    // Moves the point to the nearest corner ellipse's centre; along the straight parts the offset
    // is zero. With a box from 0 to 10 and a 4 by 4 ellipse, pixel (0, 0) has offsets of -0.75 in
    // both directions, sum 1.125, and is outside; pixel (1, 0) gives 0.625 and is inside.
    double cx = px < r.box.left + a ? r.box.left + a : (px > r.box.right - a ? r.box.right - a : px);
    double cy = py < r.box.top + b ? r.box.top + b : (py > r.box.bottom - b ? r.box.bottom - b : py);
    double dx = (px - cx) / a, dy = (py - cy) / b;
    return dx * dx + dy * dy <= 1.0;
}

bool Contains(const Region& r, int x, int y) {
    if (IsEmpty(r.box) || x < r.box.left || x >= r.box.right || y < r.box.top || y >= r.box.bottom)
        return false;
    double px = x + 0.5, py = y + 0.5;  // the pixel's centre
    switch (r.shape) {
        case Region::Shape::Rect:
            return true;
        case Region::Shape::RoundRect:
            return InRoundRect(r, px, py);
        case Region::Shape::Polygon:
            return InPolygon(r, px, py);
    }
    return false;
}

}  // namespace

namespace platform_gdi {

// Fails for a region that already belongs to a window, so two windows never share one and erase it
// twice.
bool AdoptRegion(HRGN region) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto r = FindLocked(t, region);
    if (!r || r->ownedByWindow) return false;
    r->ownedByWindow = true;
    return true;
}

// Erases without looking at the ownership flag, as DeleteObject refuses owned regions. The caller
// must drop its own reference to the handle.
void ReleaseOwnedRegion(HRGN region) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.objects.erase(reinterpret_cast<uintptr_t>(region));
}

int CopyRegion(HRGN from, HRGN to) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto source = FindLocked(t, from);
    auto target = FindLocked(t, to);
    if (!source || !target || target->ownedByWindow) return RGN_ERROR;
    if (source != target) {
        *target = *source;
        // The assignment copied the source's flag too. Without this reset, a copy of a window's
        // region could not be deleted by its holder.
        target->ownedByWindow = false;
    }
    return KindOf(*target);
}

}  // namespace platform_gdi

using namespace platform_user;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto r = std::make_shared<Region>();
    r->box = Normalized(left, top, right, bottom);
    return Insert(std::move(r));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (rect == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
    auto r = std::make_shared<Region>();
    r->shape = Region::Shape::RoundRect;
    r->box = Normalized(left, top, right, bottom);
    // Clamping to the box keeps opposite corners from overlapping: a width of 30 on a box 10 wide
    // becomes 10, a radius of 5 from each side. An empty box gives 0.
    r->ellipseW = std::clamp(std::abs(ellipseWidth), 0, static_cast<int>(r->box.right - r->box.left));
    r->ellipseH = std::clamp(std::abs(ellipseHeight), 0, static_cast<int>(r->box.bottom - r->box.top));
    return Insert(std::move(r));
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
    // Two points pass this check, but their area is zero, so the result is a valid handle to an
    // empty region.
    if (points == nullptr || count < 2 || (fillMode != ALTERNATE && fillMode != WINDING)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto r = std::make_shared<Region>();
    r->shape = Region::Shape::Polygon;
    r->fillMode = fillMode;
    r->points.assign(points, points + count);
    // Twice the signed area: zero for a line or a point, which fill nothing.
    long long area2 = 0;
    LONG minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (int i = 0; i < count; ++i) {
        const POINT& a = points[i];
        const POINT& b = points[(i + 1) % count];
        area2 += static_cast<long long>(a.x) * b.y - static_cast<long long>(b.x) * a.y;
        minX = std::min(minX, a.x);
        maxX = std::max(maxX, a.x);
        minY = std::min(minY, a.y);
        maxY = std::max(maxY, a.y);
    }
    r->box = area2 == 0 ? RECT{0, 0, 0, 0} : Normalized(minX, minY, maxX, maxY);
    return Insert(std::move(r));
}

BOOL DeleteObject(HGDIOBJ object) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto r = FindLocked(t, object);
    if (!r || r->ownedByWindow) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    t.objects.erase(reinterpret_cast<uintptr_t>(object));
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ object) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The table holds nothing but regions, so finding the handle settles its type.
    if (!FindLocked(t, object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return OBJ_REGION;
}

int GetRgnBox(HRGN region, LPRECT rect) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto r = FindLocked(t, region);
    if (!r || rect == nullptr) {
        SetLastError(r ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return RGN_ERROR;
    }
    *rect = r->box;
    return KindOf(*r);
}

BOOL PtInRegion(HRGN region, int x, int y) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto r = FindLocked(t, region);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return Contains(*r, x, y) ? TRUE : FALSE;
}

int OffsetRgn(HRGN region, int dx, int dy) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto r = FindLocked(t, region);
    if (!r) {
        SetLastError(ERROR_INVALID_HANDLE);
        return RGN_ERROR;
    }
    // An empty region keeps its all-zero box. Otherwise box and points must move together, because
    // Contains rejects by the box before it tries the polygon; the corner ellipse is a size and
    // stays.
    if (!IsEmpty(r->box)) {
        r->box = RECT{r->box.left + dx, r->box.top + dy, r->box.right + dx, r->box.bottom + dy};
        for (auto& p : r->points) {
            p.x += dx;
            p.y += dy;
        }
    }
    return KindOf(*r);
}

// ---- window regions ----------------------------------------------------------------

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
    (void)redraw;  // the desktop redraws a reshaped window itself
    State& s = GetState();
    {
        TableWriteLock lock(s.mutex);
        auto w = LiveWindowLocked(s, hwnd);
        if (!w) return 0;
        // Must come before the adoption, which would refuse a region this window already owns.
        // Clearing a window that has no region also ends here, without a change notice.
        if (region == w->region) return 1;  // already its own: nothing to free
        // Adopting first means a bad handle leaves the window with its former region. A null
        // region skips this and clears the shape.
        if (region && !platform_gdi::AdoptRegion(region)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        HRGN previous = w->region;
        w->region = region;
        // Released only once the window names the new region, so it never refers to an erased
        // handle.
        if (previous) platform_gdi::ReleaseOwnedRegion(previous);
    }
    // Called after the window table's lock is released, and only when the region really changed.
    platform_display::ProcessBackend().WindowChanged(hwnd);
    return 1;
}

int GetWindowRgn(HWND hwnd, HRGN region) {
    State& s = GetState();
    TableWriteLock lock(s.mutex);
    auto w = LiveWindowLocked(s, hwnd);
    if (!w || !w->region) return RGN_ERROR;
    // Copies into a region the caller already created; the window keeps its own. A target that is
    // unknown or owned by a window gives RGN_ERROR.
    int kind = platform_gdi::CopyRegion(w->region, region);
    if (kind == RGN_ERROR) SetLastError(ERROR_INVALID_HANDLE);
    return kind;
}
