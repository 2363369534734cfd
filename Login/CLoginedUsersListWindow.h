// The drop-down of the users remembered on this machine, opened by the
// login window's "usersbtn" under "userframe": one entry per folder of
// "Users/" whose settings have a non-empty "Password" (users who logged in
// by account and password), showing the settings' "UserName". Picking an
// entry fills the login window from that user's settings; an entry's close
// button forgets the user by deleting the user's folder (only a folder
// directly under "Users/" whose name passes the plain-id rule).
//
// A menu window of the framework: it frees itself when its window is
// destroyed (a pick, Escape, the focus going elsewhere).
#pragma once

#include "LoginExport.h"

#include <UIlib.h>

#include <string>

class CFacadeBase;
class CLoginWindow;

class LOGIN_API CLoginedUsersListWindow : public DuiLib::CMenuWnd {
public:
    static constexpr int kItemHeight = 25;

    CLoginedUsersListWindow(CFacadeBase* registry, CLoginWindow* owner);

    // Builds and shows the list under `frame` of the owner's window; false
    // when no entry was added (the menu then stays as the framework made it).
    bool Open(DuiLib::CControlUI* frame);
    // One entry; false without "usersmenu".
    bool AddItem(const std::wstring& userId, const std::wstring& displayName);
    int GetItemCount() const { return m_nItems; }

    void Notify(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    // Posted to itself: the entry (lParam) goes once its close button's
    // click has been handled to the end.
    static constexpr UINT kRemoveEntry = WM_USER + 301;

    void AddLoginedUsers();
    void DeleteUserItem(DuiLib::CControlUI* closeButton);

    CFacadeBase* m_pRegistry;
    DuiLib::CDialogBuilder m_builder;
    bool m_bBuilderLoaded = false;
    CLoginWindow* m_pOwner;
    int m_nItems = 0;
};
