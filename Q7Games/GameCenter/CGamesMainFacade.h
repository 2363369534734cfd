// Entry 4 of the facade registry: the visible start-up sequence of the
// client (Run) and the game-centre data the main window and the game-centre
// workers share (the detail list, the image map, the user's information),
// kept in a locked store that hands out copies.
//
// Run reports the start, shows the update guidance window and the login
// window, starts the browser engine through the function object the process
// start-up hands it, opens the main window on the platform's start page and
// runs the engine's message loop until the client quits.
#pragma once

#include "CObserverBase.h"
#include "GameCenter/GameCentreStore.h"
#include "GameCenter/GameCentreTypes.h"
#include "GameCenter/UserInfoRecord.h"
#include "windows.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CFacadeBase;
class CPacket;

class CGamesMainFacade : public CObserverBase {
public:
    explicit CGamesMainFacade(CFacadeBase* registry);
    ~CGamesMainFacade() override;
    CGamesMainFacade(const CGamesMainFacade&) = delete;
    CGamesMainFacade& operator=(const CGamesMainFacade&) = delete;

    // The whole visible sequence, on the UI thread; returns once the
    // engine's message loop has ended, or at once when the update or the
    // login step ends the program (the quit message is then posted and the
    // engine is never started). `instanceMutex` is kept open from then on;
    // `reserved` is stored only. `startEngine` starts the engine and creates
    // the browser window manager.
    void Run(HANDLE instanceMutex, int reserved, const std::function<void()>& startEngine, bool autoLogin);

    // Nothing is ever delivered to the games facade.
    void Process(CPacket* packet) override;

    // The platform's start page with "?ct=client".
    static std::wstring StartAddress();

    CFacadeBase* GetRegistry() const { return m_pRegistry; }
    HINSTANCE GetInstanceHandle() const { return m_hInstance; }
    void SetInstanceHandle(HINSTANCE instance) { m_hInstance = instance; }
    HANDLE GetInstanceMutex() const { return m_hInstanceMutex; }
    // A restart closes the handle first; a failed one takes it again.
    void SetInstanceMutex(HANDLE mutex) { m_hInstanceMutex = mutex; }

    // ---- game-centre data (any thread; see GameCentreStore)
    // The store itself, for workers that must keep it alive.
    std::shared_ptr<GameCentreStore> Store() const { return m_store; }
    std::vector<GameDetailParams> GetGameDetailList() const { return m_store->GetGameDetailList(); }
    void SetGameDetailList(std::vector<GameDetailParams> list) { m_store->SetGameDetailList(std::move(list)); }
    void EditGameDetailList(const std::function<void(std::vector<GameDetailParams>&)>& edit) {
        m_store->EditGameDetailList(edit);
    }
    // The user's information: a copy; set on the UI thread.
    UserInfoRecord GetUserInfo() const { return m_store->GetUserInfo(); }
    void SetUserInfo(const UserInfoRecord& record) { m_store->SetUserInfo(record); }
    // A game's pictures by the id text exactly as the details spell it
    // ("0123" does not find "123"); null when there is no entry.
    const GameImageInfo* FindGameDetail(std::string gameId) const { return m_store->FindGameImagesEntry(gameId); }
    std::optional<GameImageInfo> FindGameImages(const std::string& gameId) const {
        return m_store->FindGameImages(gameId);
    }

    // Fetches the pictures of a copy of `details` into the image map on a
    // worker of its own (GetGameImgThread) and returns at once; the main
    // window (the browser context's) gets 1172 when they are ready: lParam
    // the game's id with `notifyOne` and a single game, 0 without it.
    void InitGameImgByGameDetail(std::vector<GameDetailParams> details, bool notifyOne);
    // The same, 1172 going to `notifyWindow`.
    void InitGameImgByGameDetail(std::vector<GameDetailParams> details, bool notifyOne, HWND notifyWindow);

private:
    CFacadeBase* m_pRegistry;
    HANDLE m_hInstanceMutex = nullptr;
    int m_reserved = 0;
    HINSTANCE m_hInstance = nullptr;
    std::shared_ptr<GameCentreStore> m_store = std::make_shared<GameCentreStore>();
};
