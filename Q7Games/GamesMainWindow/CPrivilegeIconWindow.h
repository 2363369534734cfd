// The bubble under the title bar's level label: the user's level, the way
// to the next one, the perks the level unlocks and the privilege badges.
// It asks for its data itself when it opens: the level first (its reply,
// 1141, is passed on to the main window, which shows the level too), then
// the privilege icons (1140). "perksbtn" and "pursebtn" post 1142 (0 and 1)
// to the main window. One window per opening; it closes when it loses the
// keyboard focus and frees itself. A reply that comes after it closed is
// dropped with its window.
#pragma once

#include "UIlib.h"
#include "windows.h"

#include <string>

class CFacadeBase;
class CResponseParams;

namespace Browser {

class CPrivilegeIconWindow : public DuiLib::WindowImplBase {
public:
    static constexpr const wchar_t* kClassName = L"CPrivilegeIconWindow";
    static constexpr const wchar_t* kTitle = L"PrivilegeIconWindow";
    static constexpr const wchar_t* kSkinFile = L"SkinXml\\GamesMainWindow\\PrivilegeIconWindow.xml";
    static constexpr UINT kIconsMessage = 1140;
    static constexpr UINT kLevelMessage = 1141;
    static constexpr UINT kMenuMessage = 1142;
    static constexpr int kWidth = 330;
    static constexpr int kHeight = 160;
    static constexpr int kPerks = 5;
    static constexpr int kBadges = 7;

    // `clientPoint`: the window's top-left corner in the owner's client area.
    CPrivilegeIconWindow(CFacadeBase* host, POINT clientPoint);

    // Creates the popup over `owner`, places and shapes it and shows it;
    // false when it cannot be created (the caller then frees it).
    bool Open(HWND owner);

    // "Lvl. <level>" and the level strip's width for it (7 per character + 12).
    static std::wstring LevelText(int level);
    static int LevelStripWidth(const std::wstring& levelText);
    // How many of `most` items a reply's count turns on: 1 to `most`, else 0.
    static int EnabledCount(const CResponseParams& reply, const char* key, int most);

    LPCTSTR GetWindowClassName() const override;
    DuiLib::CDuiString GetSkinFile() override;
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    void OnLevelReply();
    void OnIconsReply();

    CFacadeBase* m_pHost;
    POINT m_point;
    HWND m_hOwner = nullptr;
    std::wstring m_auth;
    bool m_closing = false;
};

}  // namespace Browser
