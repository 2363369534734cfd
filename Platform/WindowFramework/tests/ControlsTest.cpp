// Window framework: caption buttons and system commands, hosted native windows
// and the web browser control.
#include "WindowFrameworkTestSupport.h"

using namespace wftest;

namespace {

// ---- caption buttons and system commands ----------------------------------------------------

TEST_F(WindowFramework, CaptionButtonsMinimiseMaximiseRestoreAndClose) {
    TestWindow w(L"WfMain", L"SkinXml/Main.xml");
    HWND hwnd = w.Create(nullptr, L"Main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);
    // The pointer over a button and off it again.
    EXPECT_EQ(Auto::Hover(hwnd, L"maxbtn"), Auto::Result::Done);
    EXPECT_TRUE(static_cast<CButtonUI*>(w.Find(L"maxbtn"))->IsHot());
    EXPECT_EQ(Auto::Hover(hwnd, L"nameedit"), Auto::Result::Done);
    EXPECT_FALSE(static_cast<CButtonUI*>(w.Find(L"maxbtn"))->IsHot());
    // One hover on and one off must give exactly one event each; a repeated enter or leave would
    // fail here even though the hot state is right.
    EXPECT_EQ(w.Count(L"mouseenter", L"maxbtn"), 1);
    EXPECT_EQ(w.Count(L"mouseleave", L"maxbtn"), 1);
    EXPECT_EQ(Auto::Click(hwnd, L"maxbtn"), Auto::Result::Done);
    EXPECT_TRUE(IsZoomed(hwnd));
    // The two buttons take turns: maxbtn shows while the window is not maximised, restorebtn while
    // it is.
    EXPECT_FALSE(Auto::GetState(hwnd, L"maxbtn").visible);
    EXPECT_TRUE(Auto::GetState(hwnd, L"restorebtn").visible);
    // Minimising a maximised window keeps the buttons as they are.
    EXPECT_EQ(Auto::Click(hwnd, L"minbtn"), Auto::Result::Done);
    EXPECT_TRUE(IsIconic(hwnd));
    EXPECT_TRUE(Auto::GetState(hwnd, L"restorebtn").visible);
    // Brings the minimised window back maximised, so the restorebtn click that follows has a
    // maximised state to undo. SendMessageW returns after the command is handled, so no pumping is
    // needed in between.
    SendMessageW(hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_EQ(Auto::Click(hwnd, L"restorebtn"), Auto::Result::Done);
    EXPECT_FALSE(IsZoomed(hwnd));
    EXPECT_TRUE(Auto::GetState(hwnd, L"maxbtn").visible);
    EXPECT_FALSE(Auto::GetState(hwnd, L"restorebtn").visible);
    // The close button posts the close; the window goes with its next messages.
    EXPECT_EQ(Auto::Click(hwnd, L"closebtn"), Auto::Result::Done);
    // This thread owns the window, so it has to dispatch the posted close itself; a plain wait
    // would never see the window go.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
    EXPECT_EQ(w.finalCalls, 1);
    EXPECT_EQ(Auto::Click(hwnd, L"closebtn"), Auto::Result::Failed);  // gone
}

// ---- hosted native windows and the web browser control ------------------------------------------

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

TEST_F(WindowFramework, HostedWindowFollowsItsControlAndItsTabPage) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &PlainProc;
    wc.lpszClassName = L"WfHosted";
    RegisterClassExW(&wc);
    TestWindow w(L"WfAllControls", L"SkinXml/AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0);
    ASSERT_NE(hwnd, nullptr);
    // Created without WS_VISIBLE and at 10 by 10, so the size and visibility checked below can
    // only come from the control it is attached to. The parent has to be visible as well, since
    // IsWindowVisible also looks at the ancestors.
    HWND hosted = CreateWindowExW(0, L"WfHosted", L"", WS_CHILD, 0, 0, 10, 10, hwnd, nullptr, nullptr, nullptr);
    ASSERT_NE(hosted, nullptr);

    // Without a hosted window the control behaves like any other.
    auto* host = static_cast<HostWindowUI*>(w.Find(L"windowui"));
    host->SetPos(RECT{1, 2, 3, 4});
    host->SetVisible(false);
    host->SetVisible(true);

    host->Attach(hosted);
    host->SetPos(RECT{20, 30, 220, 130});
    RECT rc{};
    GetWindowRect(hosted, &rc);
    // GetWindowRect answers in screen coordinates, so this equals the control's own left edge only
    // while the parent's client area starts at screen x 0. The size does not depend on that: 220 -
    // 20 = 200 wide, 130 - 30 = 100 high.
    EXPECT_EQ(rc.left, 20);
    EXPECT_EQ(rc.right - rc.left, 200);
    EXPECT_EQ(rc.bottom - rc.top, 100);
    auto* pages = static_cast<CTabLayoutUI*>(w.Find(L"pages"));
    pages->SelectItem(2);
    EXPECT_TRUE(IsWindowVisible(hosted));
    pages->SelectItem(0);  // hiding the page hides the hosted window
    EXPECT_FALSE(IsWindowVisible(hosted));
    pages->SelectItem(2);
    EXPECT_TRUE(IsWindowVisible(hosted));
    // The page is still selected here, so this shows that the control's own visibility is enough
    // to hide the window.
    host->SetVisible(false);
    EXPECT_FALSE(IsWindowVisible(hosted));
    // The control does not own the window.
    pages->Remove(w.Find(L"page2"));
    EXPECT_TRUE(IsWindow(hosted));
    EXPECT_EQ(w.Find(L"windowui"), nullptr);
    // Page 2 was selected and last, so the selection falls back to index 1, the page that holds
    // opt_a.
    EXPECT_EQ(pages->GetCurSel(), 1);
    EXPECT_TRUE(w.Find(L"opt_a")->IsVisible());
    pages->SelectItem(0);
    pages->RemoveAt(0);  // the shown page goes: the next one is shown in its place
    // The index stays 0 but now means another page: opt_a's page moved down from 1, and nameedit
    // went with the removed one.
    EXPECT_EQ(pages->GetCurSel(), 0);
    EXPECT_TRUE(w.Find(L"opt_a")->IsVisible());
    EXPECT_EQ(w.Find(L"nameedit"), nullptr);
    DestroyWindow(hwnd);
    EXPECT_FALSE(IsWindow(hosted));  // a child goes with its parent window
}

// Writes each callback into one log in the order of arrival, so a test can compare the whole
// sequence, including callbacks that must not come.
class RecordingHandler : public CWebBrowserEventHandler {
public:
    void BeforeNavigate2(LPCTSTR url, bool& cancel) override {
        log.push_back(std::wstring(L"before:") + url);
        // Assigned on every call, so it also clears a cancel set earlier. A URL containing
        // "blocked" is logged first and then refused, which leaves a "before:" entry with no
        // "complete:" after it.
        cancel = std::wstring(url).find(L"blocked") != std::wstring::npos;
    }
    void NavigateComplete2(LPCTSTR url) override { log.push_back(std::wstring(L"complete:") + url); }
    void DocumentComplete(LPCTSTR url) override { log.push_back(std::wstring(L"document:") + url); }
    // Leaves cancel as the caller set it, so the result of the page's request rests on the
    // control's default.
    void NewWindow3(bool& cancel, DWORD, LPCTSTR context, LPCTSTR url) override {
        log.push_back(std::wstring(L"newwindow:") + context + L">" + url);
    }
    HRESULT GetExternal(IDispatch** ppDispatch) override {
        *ppDispatch = external;
        return external ? S_OK : E_NOTIMPL;
    }
    std::vector<std::wstring> log;
    IDispatch* external = nullptr;
};

TEST_F(WindowFramework, WebBrowserReportsNavigationsAndPageRequests) {
    TestWindow w(L"WfAllControls", L"SkinXml/AllControls.xml");
    HWND hwnd = w.Create(nullptr, L"All", WS_OVERLAPPEDWINDOW, 0);
    ASSERT_NE(hwnd, nullptr);
    auto* web = static_cast<CWebBrowserUI*>(w.Find(L"web"));
    EXPECT_TRUE(web->IsCreated());
    // This navigation ran during Create, before a handler was set, so it is missing from the log
    // compared at the end.
    EXPECT_EQ(web->GetUrl(), L"about:home");  // autonavi, once
    EXPECT_EQ(web->GetNavigationCount(), 1);
    RecordingHandler handler;
    web->SetWebBrowserEventHandler(&handler);
    // An empty URL is turned down before the handler is asked: the log has no "before:" entry for
    // it.
    EXPECT_FALSE(web->Navigate2(L""));
    EXPECT_FALSE(web->Navigate2(L"https://example.test/blocked"));
    EXPECT_TRUE(web->Navigate2(L"https://example.test/a"));
    EXPECT_TRUE(web->PageRequestNewWindow(L"https://example.test/popup"));
    // Going back reports only "complete:about:home", with neither a "before:" nor a "document:"
    // entry.
    EXPECT_TRUE(web->GoBack());
    EXPECT_EQ(web->GetUrl(), L"about:home");
    EXPECT_EQ(web->PageContextMenu(POINT{1, 1}), E_NOTIMPL);
    // The page's external object is the handler's, asked for each time.
    EXPECT_EQ(web->PageGetExternal(), nullptr);
    int dispatchStandIn = 0;
    // Only the address matters. There is no COM object behind it, so the control must hand the
    // pointer on without calling through it.
    handler.external = reinterpret_cast<IDispatch*>(&dispatchStandIn);
    EXPECT_EQ(web->PageGetExternal(), handler.external);
    // handler.external is still set, so the null result shows that the control keeps no copy from
    // the earlier call.
    web->SetWebBrowserEventHandler(nullptr);
    EXPECT_EQ(web->PageGetExternal(), nullptr);
    web->SetWebBrowserEventHandler(&handler);
    EXPECT_EQ(handler.log, (std::vector<std::wstring>{
                               L"before:https://example.test/blocked",
                               L"before:https://example.test/a",
                               L"complete:https://example.test/a",
                               L"document:https://example.test/a",
                               L"newwindow:https://example.test/a>https://example.test/popup",
                               L"complete:about:home",
                           }));
    // The handler is declared after w and so is destroyed before it; ending the window here keeps
    // the handler alive for as long as the window exists.
    DestroyWindow(hwnd);
}

}  // namespace
