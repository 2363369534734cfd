// Test support shared by the main-window tests: the window made as the root
// window manager makes it, held by an owner that lets it go when told the
// window is gone, and its end between tests.
#pragma once

#include "GamesMainWindow/CGamesManagerWindow.h"
#include "SubWindowTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace jov::client::testing {

class MainWindowFixture : public SubWindowTest {
protected:
    // The root window manager's side: holds the window until it is told the
    // window is gone, as the real manager does.
    class HoldingOwner : public Browser::CMainWindow::Delegate {
    public:
        CefRefPtr<CefRequestContext> GetRequestContext() override { return nullptr; }
        void OnWindowDestroyed(Browser::CMainWindow* window) override {
            ++told;
            if (held.get() == window) held = nullptr;
        }
        CefRefPtr<Browser::CMainWindow> held;
        int told = 0;
    };

    void TearDown() override {
        Forget();
        SubWindowTest::TearDown();
    }

    // `window` (a shipped-skin main window when null) made as the root
    // window manager makes it, once its main browser exists; null otherwise.
    Browser::CGamesManagerWindow* Open(Browser::CGamesManagerWindow* window = nullptr) {
        window_ = window ? window : new Browser::CGamesManagerWindow(&registry_);
        owner_.held = window_.get();
        window_->Init(&owner_, false, false, CefRect(0, 0, 1000, 700), CefBrowserSettings(), L"about:blank");
        if (!WaitFor([&] { return window_->GetBrowserId() != 0; })) return nullptr;
        return window_.get();
    }
    // Destroys the window (if still there) and drops its quit message, which
    // is not for the next test's loop.
    void Forget() {
        if (window_ && window_->GetHWND() && IsWindow(window_->GetHWND())) DestroyWindow(window_->GetHWND());
        owner_.held = nullptr;
        window_ = nullptr;
        MSG quit{};
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    HWND Hwnd() const { return window_->GetHWND(); }

    // The shipped English texts, in place of the sub-window test texts.
    static bool LoadEnglishTexts() {
        std::ifstream in(std::string(SKIN_SOURCE_DIR) + "/Language/lan_en.xml", std::ios::binary);
        const std::string texts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return DuiLib::CResourceManager::GetInstance().LoadLanguageFromMemory(texts.data(), texts.size(), L"en");
    }
    // The stand-in's account "10001" logged in as kLoginId: the current
    // login, with its auth text, session cookie and token.
    void LogInTheStandInAccount() {
        _RESULTDATA login;
        login.userId = L"10001";
        login.username = kLoginId;
        login.auth = L"auth-10001";
        login.cookies = L"{\"JSESSIONID\":\"session-10001\"}";
        login.token = L"tok-1";
        loginFacade_.SetLoginSuccessResult(true, &login);
    }
    // The test page of the main browser once it has loaded (null otherwise).
    CefRefPtr<CefTestPage> MainPage() {
        Browser::BrowserWindow* browsers = window_->GetBrowserWindow();
        return browsers ? LoadedPage(browsers->GetBrowserById(window_->GetBrowserId())) : nullptr;
    }

    HoldingOwner owner_;
    CefRefPtr<Browser::CGamesManagerWindow> window_;
};

}  // namespace jov::client::testing
