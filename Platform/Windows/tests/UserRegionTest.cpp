// Regions: their shapes, their handles, and the ownership a window takes of
// the region it is given (freed on replacement and on destruction).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND CreatePlain(HWND parent = nullptr, DWORD style = WS_POPUP) {
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = L"UserRegionTestWindow";
        RegisterClassExW(&wc);
        return true;
    }();
    (void)registered;
    return CreateWindowExW(0, L"UserRegionTestWindow", L"", style, 0, 0, 300, 200, parent, nullptr,
                           nullptr, nullptr);
}

bool IsLiveRegion(HRGN region) { return GetObjectType(region) == OBJ_REGION; }

std::string Box(HRGN region) {
    RECT r{};
    int kind = GetRgnBox(region, &r);
    return std::to_string(kind) + ":" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
           std::to_string(r.right) + "," + std::to_string(r.bottom);
}

// ---- shapes ------------------------------------------------------------------------

TEST(UserRegion, RectanglesIncludeTheirTopLeftEdgesOnly) {
    HRGN r = CreateRectRgn(30, 40, 10, 20);  // corners in any order
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Box(r), "2:10,20,30,40");
    struct Probe {
        int x, y;
        bool inside;
    } probes[] = {{10, 20, true}, {29, 39, true}, {30, 39, false}, {29, 40, false}, {9, 25, false},
                  {20, 19, false}};
    for (const auto& p : probes) EXPECT_EQ(PtInRegion(r, p.x, p.y) != FALSE, p.inside) << p.x << "," << p.y;

    EXPECT_EQ(OffsetRgn(r, 5, -20), SIMPLEREGION);
    EXPECT_EQ(Box(r), "2:15,0,35,20");
    EXPECT_TRUE(PtInRegion(r, 15, 0));
    EXPECT_FALSE(PtInRegion(r, 10, 20));
    EXPECT_TRUE(DeleteObject(r));

    // Rectangles without area are empty regions, wherever they are.
    for (RECT empty : {RECT{5, 5, 5, 50}, RECT{5, 5, 50, 5}}) {
        HRGN e = CreateRectRgnIndirect(&empty);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(Box(e), "1:0,0,0,0");
        EXPECT_FALSE(PtInRegion(e, 5, 5));
        EXPECT_TRUE(DeleteObject(e));
    }
    SetLastError(0);
    EXPECT_EQ(CreateRectRgnIndirect(nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(UserRegion, RoundRectanglesCutTheirCornersOnly) {
    HRGN r = CreateRoundRectRgn(0, 0, 100, 60, 20, 20);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Box(r), "3:0,0,100,60");
    // Corners are cut...
    EXPECT_FALSE(PtInRegion(r, 0, 0));
    EXPECT_FALSE(PtInRegion(r, 99, 0));
    EXPECT_FALSE(PtInRegion(r, 0, 59));
    EXPECT_FALSE(PtInRegion(r, 99, 59));
    EXPECT_FALSE(PtInRegion(r, 2, 2));
    // ...the middle of each side and the inside are not.
    EXPECT_TRUE(PtInRegion(r, 50, 0));
    EXPECT_TRUE(PtInRegion(r, 0, 30));
    EXPECT_TRUE(PtInRegion(r, 99, 30));
    EXPECT_TRUE(PtInRegion(r, 50, 59));
    EXPECT_TRUE(PtInRegion(r, 5, 5));  // inside the corner's arc
    EXPECT_FALSE(PtInRegion(r, 100, 30));
    EXPECT_TRUE(DeleteObject(r));

    // No rounding is a plain rectangle; rounding larger than the box is clamped.
    HRGN square = CreateRoundRectRgn(0, 0, 10, 10, 0, 0);
    EXPECT_EQ(Box(square), "2:0,0,10,10");
    EXPECT_TRUE(PtInRegion(square, 0, 0));
    HRGN ellipse = CreateRoundRectRgn(0, 0, 40, 40, 400, 400);
    EXPECT_EQ(Box(ellipse), "3:0,0,40,40");
    EXPECT_TRUE(PtInRegion(ellipse, 20, 0));
    EXPECT_TRUE(PtInRegion(ellipse, 20, 20));
    EXPECT_FALSE(PtInRegion(ellipse, 4, 4));
    EXPECT_TRUE(DeleteObject(square));
    EXPECT_TRUE(DeleteObject(ellipse));
}

TEST(UserRegion, PolygonsFillByTheirFillMode) {
    const POINT triangle[] = {{0, 0}, {100, 0}, {0, 100}};
    HRGN t = CreatePolygonRgn(triangle, 3, ALTERNATE);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Box(t), "3:0,0,100,100");
    EXPECT_TRUE(PtInRegion(t, 10, 10));
    EXPECT_TRUE(PtInRegion(t, 48, 50));
    EXPECT_FALSE(PtInRegion(t, 50, 50));
    EXPECT_FALSE(PtInRegion(t, 90, 90));
    EXPECT_EQ(OffsetRgn(t, 100, 0), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(t, 110, 10));
    EXPECT_FALSE(PtInRegion(t, 10, 10));
    EXPECT_TRUE(DeleteObject(t));

    // A five-pointed star drawn in one stroke: its centre is enclosed twice,
    // so even-odd leaves it out and non-zero winding fills it.
    const POINT star[] = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
    HRGN alternate = CreatePolygonRgn(star, 5, ALTERNATE);
    HRGN winding = CreatePolygonRgn(star, 5, WINDING);
    ASSERT_NE(alternate, nullptr);
    ASSERT_NE(winding, nullptr);
    EXPECT_FALSE(PtInRegion(alternate, 50, 50));
    EXPECT_TRUE(PtInRegion(winding, 50, 50));
    EXPECT_TRUE(PtInRegion(alternate, 50, 10));  // a point of the star: once enclosed
    EXPECT_TRUE(PtInRegion(winding, 50, 10));
    EXPECT_TRUE(DeleteObject(alternate));
    EXPECT_TRUE(DeleteObject(winding));

    // A line encloses nothing.
    const POINT line[] = {{0, 0}, {50, 50}, {100, 100}};
    HRGN flat = CreatePolygonRgn(line, 3, ALTERNATE);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(Box(flat), "1:0,0,0,0");
    EXPECT_TRUE(DeleteObject(flat));

    struct Bad {
        const POINT* points;
        int count;
        int mode;
    } bad[] = {{nullptr, 3, ALTERNATE}, {triangle, 1, ALTERNATE}, {triangle, 0, WINDING},
               {triangle, -3, WINDING}, {triangle, 3, 0},          {triangle, 3, 3}};
    for (const auto& b : bad) {
        SetLastError(0);
        EXPECT_EQ(CreatePolygonRgn(b.points, b.count, b.mode), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(UserRegion, DeletedHandlesAreRefusedAndNeverReused) {
    HRGN first = CreateRectRgn(0, 0, 10, 10);
    ASSERT_TRUE(IsLiveRegion(first));
    ASSERT_TRUE(DeleteObject(first));
    EXPECT_FALSE(IsLiveRegion(first));
    SetLastError(0);
    EXPECT_FALSE(DeleteObject(first));  // a second delete is an error, not a double free
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    RECT r{};
    EXPECT_EQ(GetRgnBox(first, &r), RGN_ERROR);
    EXPECT_FALSE(PtInRegion(first, 1, 1));
    EXPECT_EQ(OffsetRgn(first, 1, 1), RGN_ERROR);
    EXPECT_FALSE(DeleteObject(nullptr));

    HRGN second = CreateRectRgn(0, 0, 10, 10);
    EXPECT_NE(second, first);
    EXPECT_TRUE(DeleteObject(second));
}

// ---- window regions ------------------------------------------------------------------

TEST(UserRegion, WindowOwnsItsRegionUntilReplacedOrDestroyed) {
    HWND hwnd = CreatePlain();
    ASSERT_NE(hwnd, nullptr);
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(hwnd, copy), RGN_ERROR);  // none yet

    HRGN round = CreateRoundRectRgn(0, 0, 300, 200, 16, 16);
    ASSERT_EQ(SetWindowRgn(hwnd, round, TRUE), 1);
    // The window's now: its former owner cannot delete it.
    SetLastError(0);
    EXPECT_FALSE(DeleteObject(round));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(IsLiveRegion(round));
    // Nor give it to a second window.
    HWND other = CreatePlain();
    EXPECT_EQ(SetWindowRgn(other, round, TRUE), 0);
    EXPECT_EQ(GetWindowRgn(other, copy), RGN_ERROR);
    ASSERT_TRUE(DestroyWindow(other));
    EXPECT_TRUE(IsLiveRegion(round));

    // GetWindowRgn copies the shape into the caller's region.
    EXPECT_EQ(GetWindowRgn(hwnd, copy), COMPLEXREGION);
    EXPECT_EQ(Box(copy), "3:0,0,300,200");
    EXPECT_FALSE(PtInRegion(copy, 0, 0));
    EXPECT_TRUE(PtInRegion(copy, 150, 0));
    EXPECT_EQ(GetWindowRgn(hwnd, round), RGN_ERROR);  // not the caller's to write into
    EXPECT_EQ(GetWindowRgn(hwnd, nullptr), RGN_ERROR);

    // Giving the same region again keeps it.
    EXPECT_EQ(SetWindowRgn(hwnd, round, FALSE), 1);
    EXPECT_TRUE(IsLiveRegion(round));

    // A new region frees the previous one.
    HRGN rect = CreateRectRgn(10, 10, 50, 50);
    ASSERT_EQ(SetWindowRgn(hwnd, rect, TRUE), 1);
    EXPECT_FALSE(IsLiveRegion(round));
    EXPECT_TRUE(IsLiveRegion(rect));
    EXPECT_EQ(GetWindowRgn(hwnd, copy), SIMPLEREGION);
    EXPECT_EQ(Box(copy), "2:10,10,50,50");

    // Destroying the window frees the one it holds.
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(IsLiveRegion(rect));
    // The caller's copy is the caller's.
    EXPECT_TRUE(IsLiveRegion(copy));
    EXPECT_TRUE(DeleteObject(copy));
}

TEST(UserRegion, NullRegionRemovesAndFreesTheWindowsRegion) {
    HWND hwnd = CreatePlain();
    HRGN region = CreateRectRgn(0, 0, 5, 5);
    ASSERT_EQ(SetWindowRgn(hwnd, region, TRUE), 1);
    EXPECT_EQ(SetWindowRgn(hwnd, nullptr, TRUE), 1);
    EXPECT_FALSE(IsLiveRegion(region));
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(hwnd, copy), RGN_ERROR);
    EXPECT_TRUE(DeleteObject(copy));
    ASSERT_TRUE(DestroyWindow(hwnd));
}

TEST(UserRegion, FailedSetWindowRgnLeavesEverythingAsItWas) {
    HWND hwnd = CreatePlain();
    HRGN kept = CreateRectRgn(0, 0, 20, 20);
    ASSERT_EQ(SetWindowRgn(hwnd, kept, TRUE), 1);

    // Not a window: the caller still owns the region it offered.
    HWND gone = CreatePlain();
    ASSERT_TRUE(DestroyWindow(gone));
    HRGN offered = CreateRectRgn(0, 0, 1, 1);
    SetLastError(0);
    EXPECT_EQ(SetWindowRgn(gone, offered, TRUE), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_TRUE(DeleteObject(offered));

    // Not a region (here a deleted one): the window keeps the one it had.
    SetLastError(0);
    EXPECT_EQ(SetWindowRgn(hwnd, offered, TRUE), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(IsLiveRegion(kept));
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(hwnd, copy), SIMPLEREGION);
    EXPECT_EQ(Box(copy), "2:0,0,20,20");
    EXPECT_TRUE(DeleteObject(copy));
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(IsLiveRegion(kept));
}

TEST(UserRegion, RegionsOfChildWindowsAndOfEndedThreadsAreFreed) {
    HWND parent = CreatePlain();
    HWND child = CreatePlain(parent, WS_CHILD);
    ASSERT_NE(child, nullptr);
    HRGN parentRegion = CreateRectRgn(0, 0, 10, 10);
    HRGN childRegion = CreateRoundRectRgn(0, 0, 10, 10, 4, 4);
    ASSERT_EQ(SetWindowRgn(parent, parentRegion, TRUE), 1);
    ASSERT_EQ(SetWindowRgn(child, childRegion, TRUE), 1);
    ASSERT_TRUE(DestroyWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsLiveRegion(parentRegion));
    EXPECT_FALSE(IsLiveRegion(childRegion));

    // A thread that ends without destroying its window takes the window and
    // its region with it.
    HWND orphan = nullptr;
    HRGN orphanRegion = nullptr;
    std::thread worker([&] {
        orphan = CreatePlain();
        orphanRegion = CreateRectRgn(0, 0, 3, 3);
        SetWindowRgn(orphan, orphanRegion, TRUE);
    });
    worker.join();
    ASSERT_NE(orphanRegion, nullptr);
    EXPECT_FALSE(IsWindow(orphan));
    EXPECT_FALSE(IsLiveRegion(orphanRegion));
}

}  // namespace
