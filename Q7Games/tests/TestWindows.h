// Test stand-ins for the windows the root window manager keeps: a main
// window made through the registered factory, a sub-window, and a sub-window
// manager that closes its windows the way the real ones do (later, on the UI
// thread, one task per window).
#pragma once

#include "BrowserManager/BrowserWindowManager.h"
#include "BrowserManager/CMainWindow.h"
#include "SubWindow/SubWindow.h"
#include "BrowserManager/SubWindowCloser.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace jov::client::testing {

// A WM_QUIT waits in the UI thread's queue (on the UI thread).
inline bool QuitPending() {
    MSG msg;
    return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

class FakeMainWindow : public Browser::CMainWindow {
public:
    FakeMainWindow(CFacadeBase* registry, std::shared_ptr<std::atomic<int>> deleted)
        : CMainWindow(registry), deleted_(std::move(deleted)) {}
    ~FakeMainWindow() override { ++*deleted_; }

    void Init(Delegate* d, bool withControls, bool withOsr, const CefRect& b, const CefBrowserSettings& settings,
              const std::wstring& url) override {
        delegate = d;
        bounds = b;
        frameRate = settings.windowless_frame_rate;
        initUrl = url;
        ++inits;
        initialized = true;
    }
    void CreateBrowserWindow(const std::wstring& url) override { browserWindowUrls.push_back(url); }

    // What the real main window does when its native window is gone.
    void NativeWindowDestroyed() {
        delegate->OnWindowDestroyed(this);
        // Still usable here: the manager lets go of it only later.
        ++afterDestroyedCalls;
    }

    CefRect bounds;
    int frameRate = -1;
    std::wstring initUrl;
    int inits = 0;
    int afterDestroyedCalls = 0;
    std::vector<std::wstring> browserWindowUrls;

private:
    std::shared_ptr<std::atomic<int>> deleted_;
};

class FakeSubWindow : public Browser::SubWindow {
public:
    explicit FakeSubWindow(std::shared_ptr<std::atomic<int>> deleted)
        : SubWindow(nullptr), deleted_(std::move(deleted)) {}
    ~FakeSubWindow() override { ++*deleted_; }

    // Never shown: no native window is made for it.
    LPCTSTR GetWindowClassName() const override { return L"FakeSubWindow"; }
    DuiLib::CDuiString GetSkinFile() override { return DuiLib::CDuiString(); }

private:
    std::shared_ptr<std::atomic<int>> deleted_;
};

// A sub-window manager: CloseAllWindows reports each of its windows
// destroyed from a task of its own, in order.
class FakeSubWindowManager : public Browser::SubWindowCloser {
public:
    FakeSubWindowManager(std::string name, std::shared_ptr<std::vector<std::string>> journal)
        : name_(std::move(name)), journal_(std::move(journal)) {}

    void Add(Browser::BrowserWindowManager* root, CefRefPtr<Browser::SubWindow> window) {
        root_ = root;
        windows_.push_back(window);
        root->OnSubWindowCreated(window.get());
    }

    void CloseAllWindows(bool force) override {
        journal_->push_back(name_ + (force ? " forced" : " normal"));
        for (CefRefPtr<Browser::SubWindow> window : windows_) {
            auto journal = journal_;
            Browser::BrowserWindowManager* root = root_;
            CefPostTask(TID_UI, [root, window, journal] {
                root->OnSubWindowDestroyed(window.get());
                journal->push_back(QuitPending() ? "destroyed, quit" : "destroyed");
            });
        }
        windows_.clear();
    }

private:
    std::string name_;
    std::shared_ptr<std::vector<std::string>> journal_;
    Browser::BrowserWindowManager* root_ = nullptr;
    std::vector<CefRefPtr<Browser::SubWindow>> windows_;
};

}  // namespace jov::client::testing
