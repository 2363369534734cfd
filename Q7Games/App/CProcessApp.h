// The life of every process started from the client's executable.
//
// The browser engine starts its sub-processes from the same executable, so
// RunApp first tells the kinds apart: a sub-process only runs the engine's
// sub-process entry. The main process takes the instance mutex, prepares
// the window framework, COM, OLE and GDI+, the engine settings and its own
// cache folder, builds and initialises the facade registry, and hands over
// to the games facade's start sequence, which starts the engine through a
// function object made here. When that returns, everything is torn down in
// a fixed order.
#pragma once

#include "BrowserEngine.h"
#include "gdiplus.h"
#include "windows.h"

#include <string>

class CCommandParam;
namespace Browser {
class MainContext;
}

class CProcessApp {
public:
    static constexpr const wchar_t* kInstanceMutexName = L"JOVGAMES202412";
    static constexpr const wchar_t* kCacheMutexPrefix = L"JOVGAMESCEFROOTCACHEPATH";
    static constexpr int kMaxCacheNumber = 99;
    static constexpr const char* kUserAgent =
        "Mozilla/5.0(WindowsNT 10.0; Win64;) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/73.0.3683 Q7Client/1.2";

    // Exit codes of RunApp (an engine sub-process returns the engine's own).
    enum ExitCode {
        kExitOk = 0,
        kExitSystemInitFailed = 2,     // COM or OLE
        kExitNoResources = 3,          // the resource facade has no module
        kExitEngineFailed = 4,         // the browser engine did not start
        kExitException = 5,            // an exception ended the start-up
    };

    CProcessApp(HINSTANCE instance, UINT32 gdiplusVersion);
    ~CProcessApp();
    CProcessApp(const CProcessApp&) = delete;
    CProcessApp& operator=(const CProcessApp&) = delete;

    // The whole life of the process; its exit code.
    int RunApp(CCommandParam* param);
    // Window framework and system set-up; false only when COM or OLE cannot
    // be initialised.
    bool InitApp(HINSTANCE instance);
    // Chooses the instance's cache folder ("Cache/<n>" of the program folder,
    // n the first of 1 to 99 whose named mutex is new, else "Cache/0") and
    // keeps that mutex in the browser context.
    void SelectRootCachePath(CefSettings* settings);
    // The one-time rename of the desktop shortcut that "JOVCSettings.fig" asks for.
    void UpdateShortcut();
    // The closing steps: rich-edit module, GDI+, OLE, COM, window framework.
    void UnInit();

    // The cache root SelectRootCachePath chose (empty before).
    const std::wstring& GetRootCachePath() const { return m_rootCachePath; }

private:
    // Fills the game manager's table from the shared game list, once, before
    // any window asks for it; the first client also repairs interrupted
    // states (InitGameData).
    void LoadGameTable();
    // The main process's tear-down after the start sequence: window manager,
    // engine (when it was started), cache mutex, running web requests, registry.
    void ShutDown(Browser::MainContext* context);

    HINSTANCE m_hInstance;
    HMODULE m_hRichEdit = nullptr;
    Gdiplus::GdiplusStartupInput m_gdiplusInput;
    ULONG_PTR m_gdiplusToken = 0;
    bool m_comInitialized = false;
    bool m_oleInitialized = false;
    // The browser context while RunApp's main-process part runs.
    Browser::MainContext* m_pContext = nullptr;
    std::wstring m_rootCachePath;
};
