// The process-wide browser context of the client's main process: the engine
// command line, the facade registry, the main window's handle, the root
// window manager, the game to open after login and the cache mutex. It also
// turns engine switches into engine settings and browser settings.
//
// At most one context exists; the constructor publishes it (Get) and the
// destructor withdraws it. It is used on the UI thread only. The plain
// fields below are set directly by their writers: the registry by the games
// facade's start sequence, the main window handle by the main window, the
// initialised/shut-down flags and the cache mutex by the start-up.
#pragma once

#include "BrowserEngine.h"
#include "windows.h"

#include <cstdint>
#include <memory>
#include <string>

class CFacadeBase;

namespace Browser {

class BrowserWindowManager;

class MainContext final {
public:
    // Reads the switches and the first-open setting of "JOVCConfig.fig",
    // then publishes the context. `closeQuits`: closing the last window
    // ends the engine's message loop (true in the client).
    MainContext(CefRefPtr<CefCommandLine> commandLine, CFacadeBase* registry, bool closeQuits);
    // Not virtual: the context is always held by a shared owner of this type.
    ~MainContext();

    MainContext(const MainContext&) = delete;
    MainContext& operator=(const MainContext&) = delete;

    // The process-wide context, or null.
    static MainContext* Get();

    virtual uint32_t GetBackgroundColor();
    // multi_threaded_message_loop, cache_path, windowless_rendering_enabled
    // and background_color from the switches of the same names.
    virtual void PopulateSettings(CefSettings* settings);
    // windowless_frame_rate from "off-screen-frame-rate"; otherwise the
    // record is left as it was.
    virtual void PopulateBrowserSettings(CefBrowserSettings* settings);
    // The root window manager, after giving it this context's registry.
    // Null (and a log line) while no manager exists, that is before the
    // engine started or after it failed to start.
    virtual BrowserWindowManager* GetRootWindowManager();

    std::shared_ptr<int32_t> GetToExeGameId() const;
    void SetToExeGameId(std::shared_ptr<int32_t> gameId);

    // The user's Documents folder, "/" and `fileName` (UTF-8). Only the last
    // component of `fileName` is used, so a suggested name cannot reach
    // outside the folder; empty when the folder cannot be had or no usable
    // name remains.
    std::string GetDownloadPath(const std::string& fileName);

    CefRefPtr<CefCommandLine> GetCommandLine() const { return commandLine_; }
    bool GetCloseQuits() const { return closeQuits_; }
    // The value of the switch "url", empty without it.
    const std::wstring& GetStartUrl() const { return startUrl_; }

    // Fields that their writers set directly.
    CFacadeBase* registry = nullptr;
    HWND mainWindow = nullptr;
    bool initialized = false;
    bool shutdown = false;
    // Owned; created by the engine-start step, deleted at shut-down.
    BrowserWindowManager* rootWindowManager = nullptr;
    // True only in the first run after installation.
    bool firstOpen = false;
    // The named mutex of the instance's cache folder, or null.
    HANDLE cacheMutex = nullptr;

private:
    CefRefPtr<CefCommandLine> commandLine_;
    bool closeQuits_;
    std::wstring startUrl_;
    uint32_t backgroundColor_ = 0xFFFFFFFF;
    std::shared_ptr<int32_t> toExeGameId_;
};

}  // namespace Browser
