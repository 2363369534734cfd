// The manager of the game windows: one window per game address and login
// id. A request for an address already open for that login brings its
// window to the front; otherwise a new window opens, and the client
// configuration records that a web game was the last one played.
#pragma once

#include "SubWindow/GameWindow.h"
#include "SubWindow/SubWindowManager.h"

namespace Browser {

class GameWindowManager : public SubWindowManager<GameWindow>, public GameWindow::GameWindowDelegate {
public:
    // The process-wide manager, made on first use (thread-safe).
    static GameWindowManager* GetInstance();

    void doCreateWindow(CFacadeBase* registry, HWND mainWindow, const std::wstring& url,
                        const std::wstring& loginId, const std::wstring& cookieText) override;

    // GameWindow::GameWindowDelegate: opens (or brings forward) the game
    // window of `url` for the alternate account `userName`.
    void OpenGameWithAccount(CFacadeBase* registry, HWND mainWindow, const std::wstring& url,
                             const std::wstring& userName, const std::wstring& cookieText) override;

    // The open window whose start address and login id equal these (both
    // compared exactly), or null.
    CefRefPtr<GameWindow> FindGameWindow(const std::wstring& url, const std::wstring& loginId) const;

private:
    GameWindowManager() = default;
    ~GameWindowManager() override = default;
};

}  // namespace Browser
