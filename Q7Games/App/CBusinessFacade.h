// The client's registry of facades: one object per library service, each
// reachable by its fixed id (FacadeId, beside CFacadeBase) and so by its
// class through FacadeOf.
// The registry creates them all, initialises them in a fixed order, and at
// the end releases and deletes them in another fixed order; facades never
// delete each other. One registry per process, created on first need and
// deleted by Release.
//
// The fields do not change between Initialize and Release, so GetFacade
// takes no lock (facades are reached from worker threads only where their
// own classes say so).
#pragma once

#include "CFacadeBase.h"
#include "windows.h"

#include <functional>
#include <string>

class CNetWorkManager;
class CLoginFacade;
class CLogHelper;
class CGamesMainFacade;
class CMessageBoxFacade;
class CUsersFacade;
class CUpdateFacade;
class CResourceFacade;
class CUserOperateLogFacade;
class CBrowserFacade;

class CBusinessFacade : public CFacadeBase {
public:
    // The process-wide registry, created (with all its facades) on the first call.
    static CBusinessFacade* GetInstance();
    // The process-wide registry, or null when none exists.
    static CBusinessFacade* Current();

    // The object registered under `id`, or null for an id outside 0 to 9.
    void* GetFacade(int id) override;

    // Initialises the facades in order; at the first failure shows
    // "<Name> initialize fail！" (caption "Error") and returns 0, leaving
    // the later facades uninitialised. 1 when all succeeded.
    int Initialize();
    // Releases and deletes every facade, then the registry itself.
    void Release();

    HINSTANCE GetInstanceHandle() const { return m_hInstance; }
    void SetInstanceHandle(HINSTANCE instance) { m_hInstance = instance; }

    // For tests: called with the name of each initialisation step before it
    // runs ("LogHelper", "ResourceFacade", "BrowserInstance",
    // "NetWorkManager", "UserOperateLogFacade", "UsersFacade",
    // "MessageBoxFacade", "LoginFacade", "GamesMainFacade", "UpdateFacade")
    // and each release step ("Release:<Name>"); returning true makes an
    // initialisation step fail without running it. Empty: no hook.
    using StepHook = std::function<bool(const std::string& step)>;
    static void SetStepHookForTesting(StepHook hook);

private:
    CBusinessFacade();
    ~CBusinessFacade() override;
    CBusinessFacade(const CBusinessFacade&) = delete;
    CBusinessFacade& operator=(const CBusinessFacade&) = delete;

    // The hook's verdict for `step` (false without a hook).
    static bool StepFails(const std::string& step);
    static void NoteStep(const std::string& step);
    // The failure's message box; always 0, the result Initialize returns.
    static int Fail(const wchar_t* text);

    HINSTANCE m_hInstance = nullptr;
    CNetWorkManager* m_pNetWorkManager = nullptr;
    CLoginFacade* m_pLoginFacade = nullptr;
    CLogHelper* m_pLogHelper = nullptr;
    CGamesMainFacade* m_pGamesMainFacade = nullptr;
    CMessageBoxFacade* m_pMessageBoxFacade = nullptr;
    CUsersFacade* m_pUsersFacade = nullptr;
    CUpdateFacade* m_pUpdateFacade = nullptr;
    CResourceFacade* m_pResourceFacade = nullptr;
    CUserOperateLogFacade* m_pUserOperateLogFacade = nullptr;
    CBrowserFacade* m_pBrowserFacade = nullptr;
};
