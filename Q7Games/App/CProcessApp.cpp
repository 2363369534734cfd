#include "App/CProcessApp.h"

#include "App/CBusinessFacade.h"
#include "App/CCommandParam.h"
#include "App/CUpdateRecovery.h"
#include "BrowserManager/BrowserWindowManager.h"
#include "BrowserManager/ClientApp.h"
#include "BrowserManager/ClientAppBrowser.h"
#include "BrowserManager/ClientAppOther.h"
#include "BrowserManager/ClientAppRenderer.h"
#include "BrowserManager/MainContext.h"
#include "CHttpThreadBase.h"
#include "CLogHelper.h"
#include "CLogger.h"
#include "CResourceFacade.h"
#include "CSettingsConfig.h"
#include "CShellFolder.h"
#include "FileOps.h"
#include "ProgramFiles.h"
#include "GameCenter/CGamesMainFacade.h"
#include "GamesMainWindow/CClickHorizontalLayoutUI.h"
#include "GamesMainWindow/CListContainerElementExUI.h"
#include "GamesMainWindow/CGamesManagerWindow.h"
#include "LanguageManager.h"
#include "ObjBase.h"
#include "Q7DownConfigUtils.h"
#include "Q7GameManager.h"
#include "Shlwapi.h"
#include "SubWindow/SubWindowRegistration.h"
#include "UIlib.h"
#include "WinResource.h"
#include "WinUser.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

constexpr int kSkinZipResourceId = 135;
// Longest wait at exit for web requests still running: their own time-out
// (5 s by default) and some room.
constexpr DWORD kRequestDrainMs = 10000;

// Logs an exception that ended the start-up through the registry's file
// logger, when there is one.
void ReportException(const char* what) {
    CBusinessFacade* registry = CBusinessFacade::Current();
    auto* log = FacadeOf<CLogHelper>(registry);
    if (log == nullptr)
        return;
    if (what != nullptr)
        log->Error(L"Catch Error", L"CProcessApp::RunApp %s", what);
    else
        log->Error(L"Catch Error", L"Unknown exception");
}

// Ctrl+C, a terminal that goes away and the end of the session close the
// client as the user would: the console handler (on a thread of its own)
// posts to a message-only window of the UI thread, which closes the main
// window, or before there is one the window in front (the login window).
// The start sequence then ends as after that close, with the whole
// tear-down. The posted request waits in the queue while the UI thread is
// between two windows, so it always finds the window to close.
class InterruptCloser {
public:
    InterruptCloser() {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &InterruptCloser::Proc;
        windowClass.lpszClassName = kClassName;
        ::RegisterClassExW(&windowClass);
        m_hWnd = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (m_hWnd == nullptr) {
            LOG_WARN(CLogger::getOutPutMsg("no interrupt window: Ctrl+C ends the client without its tear-down"),
                     "CProcessApp");
            return;
        }
        s_window.store(m_hWnd);
        ::SetConsoleCtrlHandler(&InterruptCloser::OnControl, TRUE);
    }
    ~InterruptCloser() {
        if (m_hWnd == nullptr)
            return;
        ::SetConsoleCtrlHandler(&InterruptCloser::OnControl, FALSE);
        s_window.store(nullptr);
        ::DestroyWindow(m_hWnd);
    }
    InterruptCloser(const InterruptCloser&) = delete;
    InterruptCloser& operator=(const InterruptCloser&) = delete;

private:
    static constexpr const wchar_t* kClassName = L"JOVCInterruptCloser";
    static constexpr UINT kCloseRequest = WM_APP + 1;

    // An event that comes while the client is already past its windows is
    // taken all the same: the client is closing.
    static BOOL WINAPI OnControl(DWORD event) {
        if (HWND window = s_window.load())
            ::PostMessageW(window, kCloseRequest, event, 0);
        return TRUE;
    }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message != kCloseRequest)
            return ::DefWindowProcW(hwnd, message, wParam, lParam);
        LOG_INFO(CLogger::getOutPutMsg("console event {}: the client closes"), "CProcessApp",
                 static_cast<unsigned>(wParam));
        Browser::MainContext* context = Browser::MainContext::Get();
        HWND mainWindow = context != nullptr ? context->mainWindow : nullptr;
        if (mainWindow != nullptr && ::IsWindow(mainWindow)) {
            ::PostMessageW(mainWindow, WM_CLOSE, 0, 0);
            return 0;
        }
        // Before the main window: the visible windows of this thread.
        ::EnumWindows(
            [](HWND window, LPARAM self) -> BOOL {
                if (window != reinterpret_cast<HWND>(self) && ::IsWindowVisible(window) &&
                    ::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId())
                    ::PostMessageW(window, WM_CLOSE, 0, 0);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }

    static inline std::atomic<HWND> s_window{nullptr};
    HWND m_hWnd = nullptr;
};

}  // namespace

CProcessApp::CProcessApp(HINSTANCE instance, UINT32 gdiplusVersion) : m_hInstance(instance) {
    m_gdiplusInput.GdiplusVersion = gdiplusVersion;
}

CProcessApp::~CProcessApp() = default;

int CProcessApp::RunApp(CCommandParam* param) {
    // Programs started by the engine get a shell that does nothing.
    wchar_t programPath[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, programPath, MAX_PATH);
    ::PathRemoveFileSpecW(programPath);
    ::SetEnvironmentVariableW(L"ComSpec", (std::wstring(programPath) + L"\\dummy_cmd.exe").c_str());

    CefSettings settings;
    settings.no_sandbox = 1;

    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    const wchar_t* processLine = ::GetCommandLineW();
    if (processLine != nullptr && *processLine != L'\0')
        commandLine->InitFromString(processLine);

    CefRefPtr<CefApp> app;
    HANDLE instanceMutex = nullptr;
    const Browser::ClientApp::ProcessType kind = Browser::ClientApp::GetProcessType(commandLine);
    if (kind == Browser::ClientApp::BrowserProcess) {
        CUpdateRecovery::LogRecoveredStart();
        instanceMutex = ::CreateMutexW(nullptr, TRUE, kInstanceMutexName);
        if (instanceMutex != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS) {
            Q7GameManager::getInstance().UpdateMiniClienOverOpenStatus(true);
            param->autoLogin = false;
        }
        if (!InitApp(m_hInstance))
            return kExitSystemInitFailed;
        LoadGameTable();
        app = new Browser::ClientAppBrowser();
    } else if (kind == Browser::ClientApp::RendererProcess) {
        app = new Browser::ClientAppRenderer();
    } else {
        app = new Browser::ClientAppOther();
    }

    CefMainArgs mainArgs(m_hInstance);
    const int subProcessCode = CefExecuteProcess(mainArgs, app, nullptr);
    if (subProcessCode >= 0)
        return subProcessCode;

    // Closes the client at an interrupt for as long as it runs; gone before
    // UnInit closes the window framework.
    auto closer = std::make_unique<InterruptCloser>();
    std::shared_ptr<Browser::MainContext> context;
    int exitCode = kExitOk;
    bool engineFailed = false;
    try {
        context = std::make_shared<Browser::MainContext>(commandLine, nullptr, true);
        m_pContext = context.get();
        context->SetToExeGameId(param->toExeGameId);

        context->PopulateSettings(&settings);
        SelectRootCachePath(&settings);
        settings.user_agent = kUserAgent;
        settings.log_severity = LOGSEVERITY_DISABLE;

        CBusinessFacade* registry = CBusinessFacade::GetInstance();
        registry->SetInstanceHandle(m_hInstance);
        registry->Initialize();

        auto* resources = FacadeOf<CResourceFacade>(registry);
        HMODULE resourceModule = resources ? resources->GetResourceHandle() : nullptr;
        if (resourceModule == nullptr) {
            registry->Release();
            closer.reset();
            UnInit();
            m_pContext = nullptr;
            return kExitNoResources;
        }
        DuiLib::CPaintManagerUI::SetResourceDll(reinterpret_cast<HINSTANCE>(resourceModule));

        Browser::MainContext* ctx = context.get();
        CefRefPtr<CefApp> browserApp = app;
        HINSTANCE instance = m_hInstance;
        // Runs on the UI thread after a successful login; valid while RunApp runs.
        auto startEngine = [ctx, browserApp, instance, &settings, &engineFailed]() {
            // The renderer side runs inside this process here: pages get
            // their "cefQuery" only through it.
            CefRegisterRendererApp(new Browser::ClientAppRenderer());
            if (!CefInitialize(CefMainArgs(instance), settings, browserApp, nullptr)) {
                engineFailed = true;
                LOG_ERROR(CLogger::getOutPutMsg("the browser engine could not be started"), "CProcessApp::RunApp");
                // The start sequence finds no window manager and ends.
                ::MessageBoxW(nullptr, L"The browser engine could not be started.", L"Error", MB_ICONINFORMATION);
                return;
            }
            delete ctx->rootWindowManager;
            ctx->rootWindowManager = new Browser::BrowserWindowManager(ctx->registry, ctx->GetCloseQuits());
            ctx->initialized = true;
        };

        if (auto* games = FacadeOf<CGamesMainFacade>(registry))
            games->Run(instanceMutex, 0, startEngine, param->autoLogin);

        ShutDown(context.get());
        if (engineFailed)
            exitCode = kExitEngineFailed;
    } catch (const std::exception& e) {
        ReportException(e.what());
        exitCode = kExitException;
    } catch (...) {
        ReportException(nullptr);
        exitCode = kExitException;
    }
    if (exitCode == kExitException) {
        // What was started is still ended, so the process does not exit
        // under the engine's or a request's threads.
        try {
            ShutDown(context.get());
        } catch (...) {
        }
    }

    closer.reset();
    UnInit();
    m_pContext = nullptr;
    context.reset();
    return exitCode;
}

void CProcessApp::ShutDown(Browser::MainContext* context) {
    if (context != nullptr) {
        delete context->rootWindowManager;
        context->rootWindowManager = nullptr;
        // A declined update or login never started the engine.
        if (context->initialized) {
            CefShutdown();
            context->initialized = false;
        }
        context->shutdown = true;
        if (context->cacheMutex != nullptr) {
            ::ReleaseMutex(context->cacheMutex);
            ::CloseHandle(context->cacheMutex);
            context->cacheMutex = nullptr;
        }
    }
    // Event reports and other web requests still on their way finish (each
    // within its own time-out) while the facades they may report to still
    // exist, and before the process ends under them.
    if (!CHttpThreadBase::WaitForAllRequests(kRequestDrainMs))
        LOG_WARN(CLogger::getOutPutMsg("web requests still running at exit"), "CProcessApp::RunApp");
    if (CBusinessFacade* registry = CBusinessFacade::Current())
        registry->Release();
}

void CProcessApp::LoadGameTable() {
    Q7GameManager& games = Q7GameManager::getInstance();
    // Only the first client repairs what an earlier run left half done
    // (downloads, updates and unpacking that were cut off): in a second one,
    // those states may be another client's work in progress.
    if (games.CanShowClientGameTab())
        games.InitGameData();
    else
        games.UpdateAllGameConfigModel(Q7DownConfigUtils::GetAllGameConfigArray());
}

bool CProcessApp::InitApp(HINSTANCE instance) {
    DuiLib::CPaintManagerUI::SetInstance(instance);
    const DuiLib::CDuiString instancePath = DuiLib::CPaintManagerUI::GetInstancePath();
    DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_ZIPRESOURCE);

    HINSTANCE resourceModule = DuiLib::CPaintManagerUI::GetResourceDll();
    HRSRC skin = ::FindResourceW(resourceModule, MAKEINTRESOURCEW(kSkinZipResourceId), L"ZIPRES");
    if (skin != nullptr) {
        HGLOBAL data = ::LoadResource(resourceModule, skin);
        DWORD size = ::SizeofResource(resourceModule, skin);
        if (data != nullptr && size != 0) {
            DuiLib::CPaintManagerUI::SetResourceZip(::LockResource(data), size);
            ::FreeResource(data);
            DuiLib::CPaintManagerUI::SetResourcePath(instancePath);
        }
    }

    DuiLib::CControlFactory::GetInstance()->RegistControl(CClickHorizontalLayoutUI::kClassName,
                                                         &CClickHorizontalLayoutUI::CreateControl);
    DuiLib::CControlFactory::GetInstance()->RegistControl(CListContainerElementExUI::kClassName,
                                                         &CListContainerElementExUI::CreateControl);
    Browser::CGamesManagerWindow::Register();
    Browser::RegisterSubWindowManagers();

    LanguageManager::GetInstance().Init();

    m_hRichEdit = ::LoadLibraryW(L"Riched20.dll");

    if (FAILED(::CoInitialize(nullptr)))
        return false;
    m_comInitialized = true;
    if (FAILED(::OleInitialize(nullptr)))
        return false;
    m_oleInitialized = true;

    Gdiplus::GdiplusStartup(&m_gdiplusToken, &m_gdiplusInput, nullptr);
    UpdateShortcut();
    return true;
}

void CProcessApp::SelectRootCachePath(CefSettings* settings) {
    const std::wstring folder = FileOps::GetCurrentDir();
    std::wstring root = folder + L"Cache/0";
    for (int i = 1; i <= kMaxCacheNumber; ++i) {
        const std::wstring name = kCacheMutexPrefix + std::to_wstring(i);
        HANDLE mutex = ::CreateMutexW(nullptr, TRUE, name.c_str());
        if (mutex == nullptr)
            continue;
        if (::GetLastError() == ERROR_ALREADY_EXISTS) {
            ::CloseHandle(mutex);
            continue;
        }
        root = folder + L"Cache/" + std::to_wstring(i);
        if (m_pContext)
            m_pContext->cacheMutex = mutex;
        break;
    }
    m_rootCachePath = root;
    // The browser's cache and cookies are the user's: private folders, also
    // ones an older run left readable.
    if (!FileOps::MakeSurePrivateDirExist((folder + L"Cache/").c_str()) ||
        !FileOps::MakeSurePrivateDirExist((root + L"/").c_str()))
        LOG_WARN(CLogger::getOutPutMsg(L"the cache folder {} could not be made private"), L"CProcessApp", root);
    LOG_INFO(CLogger::getOutPutMsg(L"cache folder {}"), L"CProcessApp::SelectRootCachePath", root);
    settings->root_cache_path = root;
    settings->cache_path = root + L"/Data";
}

void CProcessApp::UpdateShortcut() {
    CSettingsConfig config;
    config.LoadConfig();
    if (!config.UpdateShortcut || config.OldShortcut.empty() || config.NewShortcut.empty())
        return;
    LOG_INFO(CLogger::getOutPutMsg(L"updating the desktop shortcut \"{}\" to \"{}\""), L"CProcessApp::UpdateShortcut",
             config.OldShortcut, config.NewShortcut);

    CShellFolder shell;
    // The new links exist (the desktop one checked) or the flag stays, so
    // the next start tries again.
    auto createNew = [&shell, &config]() {
        if (shell.CreateShortcut2(config.NewShortcut.c_str()) != 1)
            return false;
        const std::wstring desktop = shell.GetDesktopPath2();
        return !desktop.empty() && FileOps::FileExist((desktop + L"/" + config.NewShortcut + kLinkExtension).c_str());
    };
    // The new links first, so a failure never leaves the user without one.
    if (!createNew()) {
        LOG_WARN(CLogger::getOutPutMsg("the new desktop shortcut could not be created"), "CProcessApp::UpdateShortcut");
        return;
    }
    if (config.OldShortcut != config.NewShortcut) {
        shell.DeleteShortcut2(config.OldShortcut.c_str());
        // Deleting the old links also took the uninstaller's Start-menu link
        // that both sets share: make the new set whole again.
        if (!createNew()) {
            LOG_WARN(CLogger::getOutPutMsg("the new desktop shortcut could not be created"),
                     "CProcessApp::UpdateShortcut");
            return;
        }
    }
    config.SaveConfig(L"UpdateShortcut", L"0");
}

void CProcessApp::UnInit() {
    std::fputs("CProcessApp::UnInit\n", stdout);
    std::fflush(stdout);
    if (m_hRichEdit != nullptr) {
        ::FreeLibrary(m_hRichEdit);
        m_hRichEdit = nullptr;
    }
    if (m_gdiplusToken != 0) {
        Gdiplus::GdiplusShutdown(m_gdiplusToken);
        m_gdiplusToken = 0;
    }
    if (m_oleInitialized) {
        ::OleUninitialize();
        m_oleInitialized = false;
    }
    if (m_comInitialized) {
        ::CoUninitialize();
        m_comInitialized = false;
    }
    DuiLib::CPaintManagerUI::Term();
}
