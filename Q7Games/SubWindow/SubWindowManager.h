// What the three sub-window managers (tabbed, game and payment windows)
// share: opening an address for the client's current login, the creation
// steps of a new window, the set of open windows with one reference each,
// request contexts for their browsers, and closing them all when the main
// window goes. Each manager decides in doCreateWindow whether a request
// opens a new window or reuses one.
//
// Used on the UI thread; OnWindowCreated and CloseAllWindows post
// themselves there when called elsewhere.
#pragma once

#include "App/CBusinessFacade.h"
#include "BrowserEngine.h"
#include "BrowserManager/BrowserWindowManager.h"
#include "BrowserManager/MainContext.h"
#include "BrowserManager/RefPtrOrder.h"
#include "BrowserManager/SubWindowCloser.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "SubWindow/SubWindow.h"
#include "windows.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace Browser {

template <class T>
class SubWindowManager : public SubWindow::Delegate, public SubWindowCloser {
public:
    // Creates a window for `url` with that login, or reuses one, as the
    // manager decides. An empty address opens nothing.
    virtual void doCreateWindow(CFacadeBase* registry, HWND mainWindow, const std::wstring& url,
                                const std::wstring& loginId, const std::wstring& cookieText) = 0;

    // Opens `url` for the client's current login (the login facade's).
    virtual void createWindow(CFacadeBase* registry, HWND mainWindow, const std::wstring& url) {
        auto* login = FacadeOf<CLoginFacade>(registry);
        if (login == nullptr) {
            LOG_WARN(CLogger::getOutPutMsg("Create Window Failed, LoginFacade is NULL"), "SUB_WIN");
            return;
        }
        doCreateWindow(registry, mainWindow, url, login->GetLoginId(), login->GetUserLoginCookie());
    }

    // The same with the registry and main window of the browser context.
    virtual void createWindow(const CefString& url) {
        MainContext* context = MainContext::Get();
        if (context == nullptr) {
            LOG_WARN(CLogger::getOutPutMsg("Create Window Failed, MainContext is NULL"), "SUB_WIN");
            return;
        }
        if (context->mainWindow == nullptr) {
            LOG_WARN(CLogger::getOutPutMsg("Create Window Failed, m_hWnd is NULL"), "SUB_WIN");
            return;
        }
        if (context->registry == nullptr) {
            LOG_WARN(CLogger::getOutPutMsg("Create Window Failed, BusinessFacade is NULL"), "SUB_WIN");
            return;
        }
        createWindow(context->registry, context->mainWindow, url.ToWString());
    }

    // SubWindow::Delegate: the root window manager's context (shared, or one
    // per browser with "request-context-per-browser"); null without one.
    void GetRequestContext(CefRefPtr<CefRequestContext>& context) override {
        MainContext* main = MainContext::Get();
        BrowserWindowManager* root = main ? main->GetRootWindowManager() : nullptr;
        context = root ? root->GetRequestContext() : nullptr;
    }

    // Lets go of a window whose both halves are gone, here and in the root
    // window manager; the last reference deletes it on the UI thread.
    void OnWindowDestroyed(SubWindow* window) override {
        CefRefPtr<SubWindow> keep(window);  // the set may hold the last reference
        bool recorded = false;
        for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
            if (it->get() == window) {
                m_windows.erase(it);
                recorded = true;
                break;
            }
        }
        // A window that never made it into the set (its native window could
        // not be made) was never reported to the root window manager either.
        if (!recorded)
            return;
        if (BrowserWindowManager* root = RootWindowManager())
            root->OnSubWindowDestroyed(window);
    }

    // Records a new window (on the UI thread; posted there from elsewhere).
    // A window that is already closed (its native window could not be
    // made) is not recorded.
    void OnWindowCreated(CefRefPtr<T> window) {
        if (!CefCurrentlyOn(TID_UI)) {
            CefPostTask(TID_UI, [this, window] { OnWindowCreated(window); });
            return;
        }
        if (!window || window->IsClosed())
            return;
        m_windows.insert(window);
        if (BrowserWindowManager* root = RootWindowManager())
            root->OnSubWindowCreated(window.get());
    }

    // Closes the native window of every open window with the close result
    // `force` (1 when forced), on the UI thread. The windows leave the set
    // only when they report themselves destroyed.
    void CloseAllWindows(bool force) override {
        if (!CefCurrentlyOn(TID_UI)) {
            CefPostTask(TID_UI, [this, force] { CloseAllWindows(force); });
            return;
        }
        // Over a copy: a window may leave the set while it is being closed.
        std::vector<CefRefPtr<T>> windows(m_windows.begin(), m_windows.end());
        for (const CefRefPtr<T>& window : windows) {
            if (::IsWindow(window->GetHWND()))
                window->Close(force ? 1 : 0);
        }
    }

    // The open windows, oldest reference order not guaranteed (UI thread).
    std::vector<CefRefPtr<T>> GetWindows() const { return {m_windows.begin(), m_windows.end()}; }
    size_t GetWindowCount() const { return m_windows.size(); }

protected:
    SubWindowManager() = default;
    ~SubWindowManager() override = default;

    // The creation steps of a new window: browser settings from the browser
    // context, construction with the registry, `prepare` for the subclass's
    // own fields, Init with this manager as delegate, `afterInit` (the game
    // manager's configuration), then OnWindowCreated and centring.
    CefRefPtr<T> NewWindow(CFacadeBase* registry, HWND mainWindow, const std::wstring& url,
                           const std::wstring& loginId, const std::wstring& cookieText,
                           const std::function<void(T&)>& prepare = {},
                           const std::function<void()>& afterInit = {}) {
        CefBrowserSettings settings;
        if (MainContext* context = MainContext::Get())
            context->PopulateBrowserSettings(&settings);
        CefRefPtr<T> window(new T(registry));
        if (prepare)
            prepare(*window);
        window->Init(this, mainWindow, settings, url, loginId, cookieText);
        if (afterInit)
            afterInit();
        OnWindowCreated(window);
        if (CefCurrentlyOn(TID_UI) && ::IsWindow(window->GetHWND()))
            window->CenterWindow();
        return window;
    }

    static BrowserWindowManager* RootWindowManager() {
        MainContext* context = MainContext::Get();
        return context ? context->GetRootWindowManager() : nullptr;
    }

    std::set<CefRefPtr<T>, RefPtrOrder> m_windows;
};

}  // namespace Browser
