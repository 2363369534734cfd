#include "GameCenter/CGamesMainFacade.h"

#include "BrowserManager/BrowserWindowManager.h"
#include "BrowserManager/CMainWindow.h"
#include "BrowserManager/MainContext.h"
#include "CEventReportThread.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CSettings.h"
#include "CUpdateFacade.h"
#include "GameCenter/GetGameImgThread.h"
#include "WinUser.h"

CGamesMainFacade::CGamesMainFacade(CFacadeBase* registry) : m_pRegistry(registry) {}

CGamesMainFacade::~CGamesMainFacade() {
    // The instance mutex stays held for the life of the process, so that a
    // further client sees it; the system releases it with the process.
}

void CGamesMainFacade::Process(CPacket*) {}

std::wstring CGamesMainFacade::StartAddress() { return CSettings::GetW(L"StartPage") + L"?ct=client"; }

void CGamesMainFacade::Run(HANDLE instanceMutex, int reserved, const std::function<void()>& startEngine,
                           bool autoLogin) {
    m_hInstanceMutex = instanceMutex;
    m_reserved = reserved;

    (new CEventReportThread(L"open", L""))->Start(true);

    auto* update = FacadeOf<CUpdateFacade>(m_pRegistry);
    if (update == nullptr) {
        ::PostQuitMessage(0);
        return;
    }
    update->CreateUpdateGuidanceWindow(nullptr);
    if (!update->GetUpdateResult()) {
        ::PostQuitMessage(0);
        return;
    }

    auto* login = FacadeOf<CLoginFacade>(m_pRegistry);
    if (login == nullptr)
        return;
    login->CreateLoginWindow(autoLogin);
    if (!login->GetLoginResult()) {
        ::PostQuitMessage(0);
        return;
    }

    Browser::MainContext* context = Browser::MainContext::Get();
    std::shared_ptr<int32_t> toExeGameId = login->GetToExeGameId();
    if (toExeGameId && context)
        context->SetToExeGameId(toExeGameId);

    startEngine();

    if (context == nullptr) {
        LOG_ERROR(CLogger::getOutPutMsg("no browser context: the main window cannot open"), "CGamesMainFacade::Run");
        return;
    }
    context->registry = m_pRegistry;
    Browser::BrowserWindowManager* manager = context->GetRootWindowManager();
    if (manager == nullptr) {
        // The engine did not start; the process start-up reports it.
        return;
    }

    CefRefPtr<Browser::CMainWindow> window = manager->CreateMainWindow(CefRect(), StartAddress());
    if (!window) {
        // Without a main window nothing would ever end the loop.
        LOG_ERROR(CLogger::getOutPutMsg("the main window could not be created"), "CGamesMainFacade::Run");
        return;
    }
    CefRunMessageLoop();
    window = nullptr;
}

void CGamesMainFacade::InitGameImgByGameDetail(std::vector<GameDetailParams> details, bool notifyOne) {
    Browser::MainContext* context = Browser::MainContext::Get();
    InitGameImgByGameDetail(std::move(details), notifyOne, context ? context->mainWindow : nullptr);
}

void CGamesMainFacade::InitGameImgByGameDetail(std::vector<GameDetailParams> details, bool notifyOne,
                                               HWND notifyWindow) {
    LOG_DEBUG(CLogger::getOutPutMsg("InitGameImgByGameDetail"), "CGamesMainFacade");
    // Not waited for: the UI thread goes on and learns of the pictures by 1172.
    (new GetGameImgThread(m_pRegistry, std::move(details), m_store, notifyOne, notifyWindow))->Start(true);
}
