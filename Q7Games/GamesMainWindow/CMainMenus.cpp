/*
 * Turns clicks on named menu items into numbered commands posted to the owner window. Both menus
 * look the sender's name up through IndexIn, and a name outside the table gives -1, so nothing is
 * posted. Focus changes go to MenuItemLook, and every notification is then passed on to CMenuWnd.
 * The title menu also fills in a count badge during Init and hides it again when the messages item
 * is clicked.
 */
#include "GamesMainWindow/CMainMenus.h"

#include "MenuItemLook.h"

#include <cwctype>
#include <iterator>

using namespace DuiLib;

namespace Browser {

namespace {

// Matches the whole name, case included, and returns the entry at the same position in commands,
// not the position itself. Both arrays must hold at least count entries.
int IndexIn(const std::wstring& name, const wchar_t* const* names, size_t count, const int* commands) {
    for (size_t i = 0; i < count; ++i)
        if (name == names[i]) return commands[i];
    return -1;
}

}  // namespace

// ---- the title menu ----------------------------------------------------------------------

CTitleMenu::CTitleMenu(HWND owner, std::wstring messageCount, CFacadeBase* host)
    : m_hOwner(owner), m_strMessageCount(std::move(messageCount)), m_pHost(host) {}

std::wstring CTitleMenu::BadgeText(const std::wstring& count) {
    // Digits only, at most a sign in front: anything else is no number.
    size_t i = 0;
    while (i < count.size() && std::iswspace(count[i])) ++i;
    bool negative = false;
    if (i < count.size() && (count[i] == L'+' || count[i] == L'-')) negative = count[i++] == L'-';
    size_t digits = 0;
    bool large = false;
    long value = 0;
    for (; i < count.size() && count[i] >= L'0' && count[i] <= L'9'; ++i, ++digits) {
        // Adding stops once the value passes 99, so a digit string of any length cannot overflow
        // the long. The loop still runs over the remaining digits, so "1000" gives "..." while
        // "1000x" is refused as no number.
        if (!large) value = value * 10 + (count[i] - L'0');
        if (value > 99) large = true;
    }
    while (i < count.size() && std::iswspace(count[i])) ++i;
    // The whole string must be used up: an empty text, a lone sign or trailing characters give no
    // badge.
    if (digits == 0 || i != count.size() || negative) return std::wstring();
    if (large) return L"...";
    if (value < 1) return std::wstring();
    return count;
}

int CTitleMenu::CommandOf(const std::wstring& itemName) {
    static const wchar_t* const kNames[] = {L"titlemenuaccount", L"titlemenumessage", L"titlemenuorder",
                                            L"titlemenuexit"};
    // Paired by position with kNames: a new item needs an entry at the same place in both arrays.
    static const int kCommands[] = {0, 1, 2, 3};
    return IndexIn(itemName, kNames, std::size(kNames), kCommands);
}

bool CTitleMenu::Init(CMenuElementUI* pOwner, STRINGorID xml, POINT point, CPaintManagerUI* pMainPaintManager,
                      std::map<CDuiString, bool>* pMenuCheckInfo, DWORD dwAlignment) {
    // A failed build has already freed the object.
    if (!CMenuWnd::Init(pOwner, xml, point, pMainPaintManager, pMenuCheckInfo, dwAlignment)) return false;
    // Looked up only after the base Init has succeeded; it stays null if the skin has no such
    // control, hence the checks before each use.
    m_pBadge = m_pm.FindControl(_T("messagecount"));
    const std::wstring badge = BadgeText(m_strMessageCount);
    if (m_pBadge && !badge.empty()) {
        m_pBadge->SetText(badge.c_str());
        m_pBadge->SetVisible(true);
    }
    return true;
}

void CTitleMenu::Notify(TNotifyUI& msg) {
    const std::wstring name = msg.pSender ? msg.pSender->GetName().GetData() : std::wstring();
    if (msg.sType == DUI_MSGTYPE_ITEMCLICK) {
        const int command = CommandOf(name);
        if (command == 1 && m_pBadge) m_pBadge->SetVisible(false);
        // Posted, not sent, so the owner handles the command from its message queue after this
        // call has gone on.
        if (command >= 0) ::PostMessageW(m_hOwner, kCommandMessage, static_cast<WPARAM>(command), 0);
        // The menu is gone before the main window starts to exit.
        if (command == 3) Close(IDOK);
    } else if (msg.sType == DUI_MSGTYPE_SETFOCUS) {
        MenuItemLook::Apply(msg.pSender, true);
    } else if (msg.sType == DUI_MSGTYPE_KILLFOCUS) {
        MenuItemLook::Apply(msg.pSender, false);
    }
    CMenuWnd::Notify(msg);
}

// ---- the main menu -----------------------------------------------------------------------

CMainWindowMenu::CMainWindowMenu(HWND owner, CFacadeBase* host) : m_hOwner(owner), m_pHost(host) {}

int CMainWindowMenu::CommandOf(const std::wstring& itemName) {
    static const wchar_t* const kNames[] = {L"systemsetting", L"checkupdate", L"feedback", L"visitwebsite",
                                            L"aboutq7",       L"clearcache",  L"logout"};
    // The numbers skip 5, so position and command differ at the end: "clearcache" is at position 5
    // but gives 6, and "logout" at 6 gives 7.
    static const int kCommands[] = {0, 1, 2, 3, 4, 6, 7};
    return IndexIn(itemName, kNames, std::size(kNames), kCommands);
}

void CMainWindowMenu::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_ITEMCLICK) {
        // A notification without a sender becomes an empty name, which matches no item and gives
        // -1.
        const int command = CommandOf(msg.pSender ? msg.pSender->GetName().GetData() : std::wstring());
        if (command >= 0) ::PostMessageW(m_hOwner, kCommandMessage, static_cast<WPARAM>(command), 0);
    } else if (msg.sType == DUI_MSGTYPE_SETFOCUS) {
        MenuItemLook::Apply(msg.pSender, true);
    } else if (msg.sType == DUI_MSGTYPE_KILLFOCUS) {
        MenuItemLook::Apply(msg.pSender, false);
    }
    CMenuWnd::Notify(msg);
}

}  // namespace Browser
