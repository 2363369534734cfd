// What the root window manager needs of the client's main window. The main
// window itself (its skin, its browser window, its messages) is built on top
// of this class: it implements Init and CreateBrowserWindow and registers a
// factory with SetFactory, through which the window manager creates it.
//
// The object carries a thread-safe reference count; the last release deletes
// it on the engine's UI thread.
#pragma once

#include "BrowserEngine.h"

#include <functional>
#include <string>

class CFacadeBase;

namespace Browser {

class CMainWindow : public CefRefCountedThreadSafe<CMainWindow, CefDeleteOnUIThread> {
public:
    // The main window's owner, that is the root window manager.
    class Delegate {
    public:
        // The request context for each browser the window makes.
        virtual CefRefPtr<CefRequestContext> GetRequestContext() = 0;
        // The window's native window has been destroyed.
        virtual void OnWindowDestroyed(CMainWindow* window) = 0;

    protected:
        virtual ~Delegate() = default;
    };

    // Public for the engine's deleter; only the last release deletes a window.
    virtual ~CMainWindow() = default;

    using Factory = std::function<CMainWindow*(CFacadeBase* registry)>;

    // A new main window object (not yet a native window) through the
    // registered factory; null when no factory is registered.
    static CefRefPtr<CMainWindow> Create(CFacadeBase* registry);
    // Registers the factory (an empty one removes it).
    static void SetFactory(Factory factory);

    // Stores the delegate and a copy of the settings, turns the bounds into
    // left/top/right/bottom, creates its browser window on `url` and, on the
    // UI thread, its top-level window.
    virtual void Init(Delegate* delegate, bool withControls, bool withOsr, const CefRect& bounds,
                      const CefBrowserSettings& settings, const std::wstring& url) = 0;
    // Creates the window's browser window on `url`.
    virtual void CreateBrowserWindow(const std::wstring& url) = 0;

    CFacadeBase* GetRegistry() const { return registry_; }

    // Popup fields, set by the window manager's popup variant.
    Delegate* delegate = nullptr;
    bool windowless = false;
    bool popup = false;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool initialized = false;

protected:
    explicit CMainWindow(CFacadeBase* registry) : registry_(registry) {}

private:
    CFacadeBase* registry_;
};

}  // namespace Browser
