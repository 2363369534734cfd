// The main window as a skin that declares the tab strip would make it: the
// title bar "windowhead", a tool bar "toolbar" holding the strip "webtabbar"
// and the home view's option "store_btn", the page container "tabcontainer"
// and the browser area. The shipped skin declares neither strip nor tool
// bar; with them the tab-dependent requests and hot keys can be seen.
#pragma once

#include "GamesMainWindow/CGamesManagerWindow.h"
#include "GamesMainWindow/CWebTabBar.h"
#include "Q7ServerManager.h"
#include "ShellAPI.h"
#include "MainWindowTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace jov::client::testing {

class StripMainWindow : public Browser::CGamesManagerWindow {
public:
    using CGamesManagerWindow::CGamesManagerWindow;
    DuiLib::CDuiString GetSkinFile() override {
        return L"<Window size=\"1200,760\" caption=\"0,0,0,50\">"
               L"<VerticalLayout name=\"root\">"
               L"<VerticalLayout name=\"windowhead\" height=\"50\"><HorizontalLayout>"
               L"<Button name=\"minbtn\" width=\"30\"/><Button name=\"maxbtn\" width=\"30\"/>"
               L"<Button name=\"restorebtn\" width=\"30\" visible=\"false\"/><Button name=\"closebtn\" width=\"30\"/>"
               L"</HorizontalLayout></VerticalLayout>"
               L"<HorizontalLayout name=\"toolbar\" height=\"35\">"
               L"<WebTabBar name=\"webtabbar\" width=\"1000\"/><Option name=\"store_btn\" group=\"home\" width=\"40\"/>"
               L"</HorizontalLayout>"
               L"<WebTab name=\"tabcontainer\"/>"
               L"<VerticalLayout name=\"browserui\" visible=\"false\"/>"
               L"</VerticalLayout></Window>";
    }
};

class MainWindowStripTest : public MainWindowFixture {
protected:
    // The store page on the stand-in.
    std::string ExtraSettings() const override { return "StorePage=" + base_ + "platform/store/\n"; }

    void SetUp() override {
        MainWindowFixture::SetUp();
        std::string texts = SubWindowTexts();
        texts.insert(texts.rfind("</Res>"), "<Text id=\"id_store\" value=\"Store\"/>");
        ASSERT_TRUE(DuiLib::CResourceManager::GetInstance().LoadLanguageFromMemory(texts.data(), texts.size(), L"test"));
        Q7ServerManager::ResetForTesting();
        ServePage("/platform/store/", "store");
    }
    void TearDown() override {
        CloseWindow();
        Q7ServerManager::ResetForTesting();
        MainWindowFixture::TearDown();
    }

    // The main window (with the strip unless `shippedSkin`), once its main
    // browser has loaded; null otherwise.
    Browser::CGamesManagerWindow* Open(bool shippedSkin = false) {
        if (!MainWindowFixture::Open(shippedSkin ? nullptr : new StripMainWindow(&registry_)) || !MainPage())
            return nullptr;
        return window_.get();
    }
    void CloseWindow() {
        HWND hwnd = window_ ? window_->GetHWND() : nullptr;
        if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
        // The tray icon the window added is not the next window's.
        for (const JovTrayIcon& icon : JovTrayIcons()) {
            if (hwnd == nullptr || icon.hWnd != hwnd) continue;
            NOTIFYICONDATAW data{};
            data.cbSize = sizeof data;
            data.hWnd = icon.hWnd;
            data.uID = icon.id;
            Shell_NotifyIconW(NIM_DELETE, &data);
        }
        Forget();
    }

    // A web tab of the strip on `url`, selected, once its page has loaded;
    // its record (null when it did not come).
    Browser::WebTabInfo* OpenTab(const std::wstring& url) {
        window_->OpenWebTab(url, L"alice", L"tab", L"");
        Browser::CWebTabBar* bar = window_->GetWebTabBar();
        Browser::WebTabInfo* record = bar ? Browser::CWebTabBar::RecordOf(bar->GetCurrentTab()) : nullptr;
        if (record == nullptr || record->address != url || !TabPage(record)) return nullptr;
        return record;
    }
    CefRefPtr<CefTestPage> TabPage(const Browser::WebTabInfo* record) {
        Browser::BrowserWindow* browsers = window_->GetBrowserWindow();
        if (!browsers || !WaitFor([&] { return browsers->GetBrowserById(record->browserId) != nullptr; })) return nullptr;
        return LoadedPage(browsers->GetBrowserById(record->browserId));
    }
};

}  // namespace jov::client::testing
