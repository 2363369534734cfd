/*
 * Drives the facade registry through creation, initialisation and release, and compares the steps
 * it reports with two fixed lists. The fixture installs a step hook before a test runs; the hook
 * records the step's name, calls an optional callback and answers true for the step that is to
 * fail. Tests take the registry from GetInstance, call Initialize and then Release, after which
 * Current returns null. The registry is shared by the whole process, so TearDown releases one that
 * a test has left behind. The two hand-off tests use a real window and look in the thread's
 * message queue for WM_CLOSE.
 */
#include "App/CBusinessFacade.h"

#include "BrowserManager/CBrowserFacade.h"
#include "GameCenter/CGamesMainFacade.h"
#include "WinUser.h"

#include "CResourceFacade.h"
#include "CSettings.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <string>
#include <vector>

namespace {

// Positions matter here: the failure test uses an index into this list both to pick the failing
// step and to cut the expected prefix.
const std::vector<std::string> kInitialisationOrder = {
    "LogHelper",   "ResourceFacade",   "BrowserInstance", "NetWorkManager",  "UserOperateLogFacade",
    "UsersFacade", "MessageBoxFacade", "LoginFacade",     "GamesMainFacade", "UpdateFacade"};

// This is not the reverse of the initialisation order: LoginFacade comes up eighth but goes first.
// The list holds for a partly initialised registry too.
const std::vector<std::string> kReleaseOrder = {
    "Release:LoginFacade",      "Release:UsersFacade",          "Release:GamesMainFacade",
    "Release:UpdateFacade",     "Release:MessageBoxFacade",     "Release:UserOperateLogFacade",
    "Release:BrowserFacade",    "Release:NetWorkManager",       "Release:ResourceFacade",
    "Release:LogHelper"};

// Records every step and fails the one named.
class BusinessFacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        JovClearMessageBoxRecords();
        // The hook captures this fixture, so it must not outlive it. The step is recorded before
        // the callback runs and before the result is known, which is why a failing step also
        // appears in steps.
        CBusinessFacade::SetStepHookForTesting([this](const std::string& step) {
            steps.push_back(step);
            if (onStep)
                onStep(step);
            return step == failing;
        });
    }
    // The hook goes first, so this Release is neither recorded nor made to fail. Current is asked
    // instead of GetInstance, which would create a registry just to release it.
    void TearDown() override {
        CBusinessFacade::SetStepHookForTesting(nullptr);
        if (CBusinessFacade* left = CBusinessFacade::Current())
            left->Release();
    }

    // rfind with position 0 is a prefix test: "Release:LogHelper" gives 0 and is left out,
    // "LogHelper" gives npos and is kept.
    std::vector<std::string> InitialisationSteps() const {
        std::vector<std::string> out;
        for (const auto& s : steps)
            if (s.rfind("Release:", 0) != 0)
                out.push_back(s);
        return out;
    }
    std::vector<std::string> ReleaseSteps() const {
        std::vector<std::string> out;
        for (const auto& s : steps)
            if (s.rfind("Release:", 0) == 0)
                out.push_back(s);
        return out;
    }

    // Compared with the whole step name, so "LoginFacade" fails the initialisation but leaves
    // "Release:LoginFacade" alone.
    std::string failing;
    // May capture a test's locals by reference: TearDown removes the hook before it releases a
    // registry, when those locals are already gone.
    std::function<void(const std::string&)> onStep;
    std::vector<std::string> steps;
};

TEST_F(BusinessFacadeTest, HandsOutTenDistinctFacadesByIdAndNothingElse) {
    CBusinessFacade* registry = CBusinessFacade::GetInstance();
    EXPECT_EQ(registry, CBusinessFacade::Current());
    EXPECT_EQ(registry, CBusinessFacade::GetInstance()) << "one registry per process";

    std::set<void*> seen;
    for (int id = 0; id <= 9; ++id) {
        void* facade = registry->GetFacade(id);
        EXPECT_NE(nullptr, facade) << id;
        seen.insert(facade);
    }
    EXPECT_EQ(10u, seen.size());
    // -1 and 10 lie just outside the valid range 0 to 9; the other two are far from it.
    for (int id : {-1, 10, 1000, INT32_MIN})
        EXPECT_EQ(nullptr, registry->GetFacade(id)) << id;

    // The class of each id, as the typed accessor sees it (the numbers are
    // the fixed ones of GetFacade).
    const std::vector<std::pair<int, void*>> typed = {
        {0, FacadeOf<CNetWorkManager>(registry)},   {1, FacadeOf<CLoginFacade>(registry)},
        {2, FacadeOf<CMessageBoxFacade>(registry)}, {3, FacadeOf<CLogHelper>(registry)},
        {4, FacadeOf<CGamesMainFacade>(registry)},  {5, FacadeOf<CUsersFacade>(registry)},
        {6, FacadeOf<CUpdateFacade>(registry)},     {7, FacadeOf<CResourceFacade>(registry)},
        {8, FacadeOf<CUserOperateLogFacade>(registry)}, {9, FacadeOf<CBrowserFacade>(registry)}};
    for (const auto& [id, facade] : typed)
        EXPECT_EQ(registry->GetFacade(id), facade) << id;

    auto* browser = FacadeOf<CBrowserFacade>(registry);
    EXPECT_EQ(static_cast<CFacadeBase*>(registry), browser->GetRegistry());
    EXPECT_EQ(static_cast<CFacadeBase*>(registry), FacadeOf<CGamesMainFacade>(registry)->GetRegistry());
}

TEST_F(BusinessFacadeTest, InitialisesEveryFacadeInOrderWithoutAMessageBox) {
    CBusinessFacade* registry = CBusinessFacade::GetInstance();
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x1234);
    registry->SetInstanceHandle(instance);
    EXPECT_EQ(1, registry->Initialize());
    EXPECT_EQ(kInitialisationOrder, InitialisationSteps());
    EXPECT_TRUE(JovMessageBoxRecords().empty());
    auto* browser = FacadeOf<CBrowserFacade>(registry);
    EXPECT_EQ(instance, browser->GetInstance());
    // The resource facade's addresses come from the site settings.
    auto* resources = FacadeOf<CResourceFacade>(registry);
    resources->ChangeLanguageUrl();
    std::wstring platform = CSettings::GetW(L"PlatformSite");
    while (!platform.empty() && platform.back() == L'/') platform.pop_back();
    std::wstring account = CSettings::GetW(L"WebSiteBase");
    while (!account.empty() && account.back() == L'/') account.pop_back();
    EXPECT_EQ(platform + L"/games/", resources->GetUrl(2));
    EXPECT_EQ(account, resources->GetUrl(5));

    // Released here and not left to TearDown, because the hook must still be recording.
    registry->Release();
    EXPECT_EQ(kReleaseOrder, ReleaseSteps());
    EXPECT_EQ(nullptr, CBusinessFacade::Current());
}

TEST_F(BusinessFacadeTest, TheFirstFailureIsNamedAndTheLaterFacadesStayUninitialised) {
    for (size_t failAt = 0; failAt < kInitialisationOrder.size(); ++failAt) {
        if (kInitialisationOrder[failAt] == "BrowserInstance")
            continue;  // cannot fail
        SCOPED_TRACE(kInitialisationOrder[failAt]);
        // One fixture serves all the rounds, so the steps and boxes of the round before have to
        // go.
        steps.clear();
        JovClearMessageBoxRecords();
        failing = kInitialisationOrder[failAt];

        CBusinessFacade* registry = CBusinessFacade::GetInstance();
        HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x1234);
        registry->SetInstanceHandle(instance);
        EXPECT_EQ(0, registry->Initialize());

        // The failing step is itself recorded, hence the + 1: failAt 3 expects the four names from
        // LogHelper to NetWorkManager.
        std::vector<std::string> expected(kInitialisationOrder.begin(), kInitialisationOrder.begin() + failAt + 1);
        EXPECT_EQ(expected, InitialisationSteps());

        auto boxes = JovMessageBoxRecords();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(std::wstring(failing.begin(), failing.end()) + L" initialize fail\uFF01", boxes[0].text);
        EXPECT_EQ(L"Error", boxes[0].caption);
        EXPECT_EQ(static_cast<UINT>(MB_ICONINFORMATION), boxes[0].type);
        EXPECT_EQ(nullptr, boxes[0].owner);

        // The browser facade learns the instance only past the resources.
        auto* browser = FacadeOf<CBrowserFacade>(registry);
        // Indexes 0 and 1 are LogHelper and ResourceFacade; a failure at either leaves the handle
        // null, one at 3 or later finds it set.
        EXPECT_EQ(failAt <= 1 ? nullptr : instance, browser->GetInstance());

        // Every facade is still released and deleted.
        registry->Release();
        EXPECT_EQ(kReleaseOrder, ReleaseSteps());
        EXPECT_EQ(nullptr, CBusinessFacade::Current());
    }
}

struct ClosedWindows {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        // WM_CLOSE is counted and swallowed. DefWindowProcW would destroy the window, and the test
        // still needs its handle.
        if (message == WM_CLOSE) {
            ++closes;
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    static inline int closes = 0;
};

HWND MakeHandOffWindow() {
    // Two tests call this in one process. The second registration fails because the class exists,
    // and the window is then made from the first one.
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &ClosedWindows::Proc;
    windowClass.lpszClassName = L"HandOffWindowForTest";
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, L"HandOffWindowForTest", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
}

TEST_F(BusinessFacadeTest, ReleaseAsksTheHandOffWindowToCloseBeforeTheConnectionsClose) {
    HWND handOff = MakeHandOffWindow();
    ASSERT_NE(nullptr, handOff);

    CBusinessFacade* registry = CBusinessFacade::GetInstance();
    ASSERT_EQ(1, registry->Initialize());
    FacadeOf<CBrowserFacade>(registry)->SetHandOffWindow(handOff);

    bool closeQueuedBeforeNetwork = false;
    onStep = [&](const std::string& step) {
        if (step == "Release:NetWorkManager") {
            MSG msg;
            // PM_NOREMOVE leaves the message queued for the loop below. A posted WM_CLOSE shows up
            // here, whereas a sent one would go straight to Proc.
            closeQueuedBeforeNetwork = PeekMessageW(&msg, handOff, WM_CLOSE, WM_CLOSE, PM_NOREMOVE) != FALSE;
        }
    };
    ClosedWindows::closes = 0;
    registry->Release();
    EXPECT_TRUE(closeQueuedBeforeNetwork);

    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(1, ClosedWindows::closes);
    DestroyWindow(handOff);
}

TEST_F(BusinessFacadeTest, AHandOffWindowThatIsGoneIsNotPosted) {
    HWND gone = MakeHandOffWindow();
    ASSERT_NE(nullptr, gone);
    CBusinessFacade* registry = CBusinessFacade::GetInstance();
    // Initialize is not called: the window can be set, and the registry released, without it.
    FacadeOf<CBrowserFacade>(registry)->SetHandOffWindow(gone);
    DestroyWindow(gone);
    registry->Release();
    MSG msg;
    // A null window handle makes the search cover the windows of this thread and its thread
    // messages, so a post to any of them would be found.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
}

}  // namespace
