/*
 * Builds the client's ten service objects, hands them out by id, starts them and takes them down
 * again. GetInstance constructs the registry under a lock, and eight of the objects receive it as
 * their owner. SetInstanceHandle has to come before Initialize, which passes the handle on. Since
 * each step tests its pointer first, Release also works after a start that stopped halfway.
 * Release ends by deleting the registry, after which GetInstance would build a new one.
 */
#include "App/CBusinessFacade.h"

#include "BrowserManager/CBrowserFacade.h"
#include "GameCenter/CGamesMainFacade.h"
#include "CLogHelper.h"
#include "CLoginFacade.h"
#include "CMessageBoxFacade.h"
#include "CNetWorkManager.h"
#include "CResourceFacade.h"
#include "CSettings.h"
#include "CUpdateFacade.h"
#include "CUserOperateLogFacade.h"
#include "CUsersFacade.h"
#include "WinUser.h"

#include <memory>
#include <mutex>

namespace {

// The log channel server the facades of this process listen to.
constexpr int kFacadeServerId = 1;

// Guards the pointer g_registry, not the object behind it: Initialize, GetFacade and Release run
// without this lock.
std::mutex g_registryLock;
CBusinessFacade* g_registry = nullptr;

// Separate from the registry lock, so steps can consult the hook without touching the registry's.
std::mutex g_hookLock;
CBusinessFacade::StepHook g_stepHook;

}  // namespace

// The lock is held while the constructor runs and is not recursive, so no facade constructor may
// call GetInstance or Current. If construction throws, the pointer stays null and the next call
// tries again.
CBusinessFacade* CBusinessFacade::GetInstance() {
    std::lock_guard<std::mutex> lock(g_registryLock);
    if (g_registry == nullptr)
        g_registry = new CBusinessFacade();
    return g_registry;
}

// Lets callers such as exit paths ask for the registry without creating one by accident. The
// pointer is valid only until Release.
CBusinessFacade* CBusinessFacade::Current() {
    std::lock_guard<std::mutex> lock(g_registryLock);
    return g_registry;
}

void CBusinessFacade::SetStepHookForTesting(StepHook hook) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_stepHook = std::move(hook);
}

bool CBusinessFacade::StepFails(const std::string& step) {
    StepHook hook;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        // Copies the hook and calls it after the lock is gone, so a hook may replace itself
        // through SetStepHookForTesting without a deadlock.
        hook = g_stepHook;
    }
    return hook && hook(step);
}

// Announces a step that cannot be made to fail: the hook's answer is dropped and the step runs
// anyway.
void CBusinessFacade::NoteStep(const std::string& step) { StepFails(step); }

// The message box is modal, so Initialize does not return to its caller until the user has closed
// it.
int CBusinessFacade::Fail(const wchar_t* text) {
    ::MessageBoxW(nullptr, text, L"Error", MB_ICONINFORMATION);
    return 0;
}

CBusinessFacade::CBusinessFacade() {
    // Built in this order; when one constructor throws, the ones built so
    // far are deleted again before the error goes on.
    std::unique_ptr<CLogHelper> logHelper(new CLogHelper());
    std::unique_ptr<CNetWorkManager> netWorkManager(new CNetWorkManager());
    std::unique_ptr<CLoginFacade> login(new CLoginFacade(this));
    std::unique_ptr<CMessageBoxFacade> messageBox(new CMessageBoxFacade(this));
    std::unique_ptr<CGamesMainFacade> games(new CGamesMainFacade(this));
    std::unique_ptr<CUsersFacade> users(new CUsersFacade(this));
    std::unique_ptr<CUpdateFacade> update(new CUpdateFacade(this));
    std::unique_ptr<CResourceFacade> resources(new CResourceFacade(this));
    std::unique_ptr<CUserOperateLogFacade> operateLog(new CUserOperateLogFacade(this));
    std::unique_ptr<CBrowserFacade> browser(new CBrowserFacade(this));

    // Ownership moves to the raw fields only after all ten constructors have succeeded. Nothing
    // from here on throws, so the fields are never filled in part. From now on Release has to
    // delete the objects, as the destructor does not.
    m_pLogHelper = logHelper.release();
    m_pNetWorkManager = netWorkManager.release();
    m_pLoginFacade = login.release();
    m_pMessageBoxFacade = messageBox.release();
    m_pGamesMainFacade = games.release();
    m_pUsersFacade = users.release();
    m_pUpdateFacade = update.release();
    m_pResourceFacade = resources.release();
    m_pUserOperateLogFacade = operateLog.release();
    m_pBrowserFacade = browser.release();
}

// Runs from the delete at the end of Release, when the facades are already gone. It takes the
// registry lock itself, so Release must not be called with that lock held.
CBusinessFacade::~CBusinessFacade() {
    std::lock_guard<std::mutex> lock(g_registryLock);
    if (g_registry == this)
        g_registry = nullptr;
}

void* CBusinessFacade::GetFacade(int id) {
    // Each field answers the id of its own class, so that the field and the
    // class FacadeOf converts to cannot disagree.
    void* found = nullptr;
    // The field's static type picks the id, and the pointer is stored as void* from exactly that
    // type. A caller must cast it back to the same class, since a cast to a base class could give
    // a wrong address. A field already cleared by Release yields null.
    auto offer = [&]<class Facade>(Facade* facade) {
        if (id == static_cast<int>(FacadeIdOf<Facade>::value)) found = facade;
    };
    offer(m_pNetWorkManager);
    offer(m_pLoginFacade);
    offer(m_pMessageBoxFacade);
    offer(m_pLogHelper);
    offer(m_pGamesMainFacade);
    offer(m_pUsersFacade);
    offer(m_pUpdateFacade);
    offer(m_pResourceFacade);
    offer(m_pUserOperateLogFacade);
    offer(m_pBrowserFacade);
    return found;
}

// The facades signal success differently: some return a truth value, some must return exactly 1
// and others anything but 0, so each check has to fit its own class. The hook is asked first, and
// the short circuit then skips the real call. A failure does not undo the earlier steps; they stay
// up until Release.
int CBusinessFacade::Initialize() {
    if (m_pLogHelper) {
        if (StepFails("LogHelper") || !m_pLogHelper->Initialize(nullptr))
            return Fail(L"LogHelper initialize fail\uFF01");
    }
    if (m_pResourceFacade) {
        if (StepFails("ResourceFacade") || m_pResourceFacade->Initialize() == 0)
            return Fail(L"ResourceFacade initialize fail\uFF01");
        // The resource library reads no settings: the site roots come from here.
        m_pResourceFacade->SetSiteAddresses(CSettings::GetW(L"PlatformSite"), CSettings::GetW(L"WebSiteBase"),
                                            CSettings::GetW(L"PaySite"));
    }
    if (m_pBrowserFacade) {
        NoteStep("BrowserInstance");
        m_pBrowserFacade->SetInstance(m_hInstance);
    }
    if (m_pNetWorkManager) {
        if (StepFails("NetWorkManager") || m_pNetWorkManager->Initialize() != 1)
            return Fail(L"NetWorkManager initialize fail\uFF01");
    }
    if (m_pUserOperateLogFacade) {
        if (StepFails("UserOperateLogFacade") || m_pUserOperateLogFacade->Initialize() != 1)
            return Fail(L"UserOperateLogFacade initialize fail\uFF01");
    }
    if (m_pUsersFacade) {
        if (StepFails("UsersFacade") || !m_pUsersFacade->Initialize())
            return Fail(L"UsersFacade initialize fail\uFF01");
    }
    if (m_pMessageBoxFacade) {
        if (StepFails("MessageBoxFacade") || m_pMessageBoxFacade->Initialize() == 0)
            return Fail(L"MessageBoxFacade initialize fail\uFF01");
    }
    if (m_pLoginFacade) {
        if (StepFails("LoginFacade") || m_pLoginFacade->Initialize() == 0)
            return Fail(L"LoginFacade initialize fail\uFF01");
    }
    if (m_pGamesMainFacade) {
        // This facade has no Initialize call of its own here. Its start consists of being attached
        // to the network manager, found through the facade's own registry; without a network
        // manager the step counts as failed.
        CFacadeBase* owner = m_pGamesMainFacade->GetRegistry();
        auto* network = FacadeOf<CNetWorkManager>(owner);
        if (StepFails("GamesMainFacade") || network == nullptr)
            return Fail(L"GamesMainFacade initialize fail\uFF01");
        network->AttachModule(m_pGamesMainFacade, kFacadeServerId);
        m_pGamesMainFacade->SetInstanceHandle(m_hInstance);
    }
    if (m_pUpdateFacade) {
        if (StepFails("UpdateFacade") || m_pUpdateFacade->Initialize() == 0)
            return Fail(L"UpdateFacade initialize fail\uFF01");
    }
    return 1;
}

// Each pointer is cleared right after its delete, so a facade that looks up another during the
// teardown gets null for one already gone. The log helper goes last, which keeps logging available
// to the others.
void CBusinessFacade::Release() {
    if (m_pLoginFacade) {
        NoteStep("Release:LoginFacade");
        m_pLoginFacade->Release();
        delete m_pLoginFacade;
        m_pLoginFacade = nullptr;
    }
    if (m_pUsersFacade) {
        NoteStep("Release:UsersFacade");
        delete m_pUsersFacade;
        m_pUsersFacade = nullptr;
    }
    if (m_pGamesMainFacade) {
        NoteStep("Release:GamesMainFacade");
        CFacadeBase* owner = m_pGamesMainFacade->GetRegistry();
        // Mirrors AttachModule with the same pointer and server id, and must run while both
        // objects exist. This is why the network manager is deleted further down. It also runs
        // when Initialize stopped before attaching.
        if (auto* network = FacadeOf<CNetWorkManager>(owner))
            network->DetachModule(m_pGamesMainFacade, kFacadeServerId);
        delete m_pGamesMainFacade;
        m_pGamesMainFacade = nullptr;
    }
    if (m_pUpdateFacade) {
        NoteStep("Release:UpdateFacade");
        m_pUpdateFacade->Release();
        delete m_pUpdateFacade;
        m_pUpdateFacade = nullptr;
    }
    if (m_pMessageBoxFacade) {
        NoteStep("Release:MessageBoxFacade");
        m_pMessageBoxFacade->Release();
        delete m_pMessageBoxFacade;
        m_pMessageBoxFacade = nullptr;
    }
    if (m_pUserOperateLogFacade) {
        NoteStep("Release:UserOperateLogFacade");
        m_pUserOperateLogFacade->Release();
        delete m_pUserOperateLogFacade;
        m_pUserOperateLogFacade = nullptr;
    }
    if (m_pBrowserFacade) {
        NoteStep("Release:BrowserFacade");
        // The handle is fetched before the facade is deleted. The close is posted and not sent, so
        // Release does not wait for that window to handle it.
        HWND handOff = m_pBrowserFacade->GetHandOffWindow();
        if (handOff != nullptr && ::IsWindow(handOff))
            ::PostMessageW(handOff, WM_CLOSE, 0, 0);
        delete m_pBrowserFacade;
        m_pBrowserFacade = nullptr;
    }
    if (m_pNetWorkManager) {
        NoteStep("Release:NetWorkManager");
        m_pNetWorkManager->Close();
        delete m_pNetWorkManager;
        m_pNetWorkManager = nullptr;
    }
    if (m_pResourceFacade) {
        NoteStep("Release:ResourceFacade");
        m_pResourceFacade->Release();
        delete m_pResourceFacade;
        m_pResourceFacade = nullptr;
    }
    if (m_pLogHelper) {
        NoteStep("Release:LogHelper");
        delete m_pLogHelper;
        m_pLogHelper = nullptr;
    }
    // Must stay the last statement, as no member may be touched afterwards. The caller's pointer
    // is invalid once Release returns.
    delete this;
}
