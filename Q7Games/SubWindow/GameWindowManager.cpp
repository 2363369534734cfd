#include "SubWindow/GameWindowManager.h"

#include "ClientConfigManager.h"

namespace Browser {

GameWindowManager* GameWindowManager::GetInstance() {
    // Never deleted: windows and queued tasks may still reach it while the
    // process ends.
    static GameWindowManager* const instance = new GameWindowManager();
    return instance;
}

void GameWindowManager::doCreateWindow(CFacadeBase* registry, HWND mainWindow, const std::wstring& url,
                                       const std::wstring& loginId, const std::wstring& cookieText) {
    if (url.empty())
        return;
    if (CefRefPtr<GameWindow> open = FindGameWindow(url, loginId)) {
        open->BringToFront();
        return;
    }
    NewWindow(
        registry, mainWindow, url, loginId, cookieText,
        [this](GameWindow& window) { window.SetGameWindowDelegate(this); },
        [] {
            // Only a newly opened game counts as the last one played.
            ClientConfigManager& config = ClientConfigManager::GetInstance();
            config.SaveConfig(std::wstring(L"LastGameType"), std::wstring(L"Web"));
            config.SaveConfig(std::wstring(L"LastGameId"), std::wstring(L"-1"));
        });
}

void GameWindowManager::OpenGameWithAccount(CFacadeBase* registry, HWND mainWindow, const std::wstring& url,
                                            const std::wstring& userName, const std::wstring& cookieText) {
    doCreateWindow(registry, mainWindow, url, userName, cookieText);
}

CefRefPtr<GameWindow> GameWindowManager::FindGameWindow(const std::wstring& url, const std::wstring& loginId) const {
    // A closing window does not count: the game opens again in a new one.
    for (const CefRefPtr<GameWindow>& window : m_windows) {
        if (!window->IsClosing() && window->GetStartUrl() == url && window->GetLoginId() == loginId)
            return window;
    }
    return nullptr;
}

}  // namespace Browser
