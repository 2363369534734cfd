/*
 * Turns clicks on menu items into numbered messages for the owner window. Notify looks the item's
 * name up with CommandOf and posts the index found, while focus changes switch the item's look
 * through MenuItemLook.
 */
#include "CTrayMenu.h"

#include "MenuItemLook.h"

using namespace DuiLib;

CTrayMenu::CTrayMenu(HWND owner, CFacadeBase* host) : m_hOwner(owner), m_pHost(host) {}

int CTrayMenu::CommandOf(const std::wstring& itemName) {
    // The position is the number the owner receives, so inserting or reordering names would
    // renumber the commands after them.
    static const wchar_t* const kItems[] = {L"systemsetting", L"checkupdate", L"feedback", L"visitwebsite",
                                            L"aboutq7",       L"mainexit",    L"clearcache"};
    for (int i = 0; i < static_cast<int>(std::size(kItems)); ++i)
        if (itemName == kItems[i]) return i;
    return -1;
}

bool CTrayMenu::Init(CMenuElementUI* pOwner, STRINGorID xml, POINT point, CPaintManagerUI* pMainPaintManager,
                     std::map<CDuiString, bool>* pMenuCheckInfo, DWORD dwAlignment) {
    // A failed build has already freed the object.
    if (!CMenuWnd::Init(pOwner, xml, point, pMainPaintManager, pMenuCheckInfo, dwAlignment)) return false;
    // These lookups need the controls that the base Init builds from the skin.
    m_pSetting = m_pm.FindControl(_T("systemsetting"));
    m_pUpdate = m_pm.FindControl(_T("checkupdate"));
    m_pAbout = m_pm.FindControl(_T("aboutq7"));
    m_pExit = m_pm.FindControl(_T("mainexit"));
    return true;
}

void CTrayMenu::Notify(TNotifyUI& msg) {
    // Without a sender the name is empty, which CommandOf maps to -1, so nothing is posted.
    const std::wstring name = msg.pSender ? msg.pSender->GetName().GetData() : std::wstring();
    if (msg.sType == DUI_MSGTYPE_ITEMCLICK) {
        const int command = CommandOf(name);
        if (command >= 0) {
            ::PostMessageW(m_hOwner, kCommandMessage, static_cast<WPARAM>(command), 1);
            // The menu is gone before the owner starts to exit or clear.
            if (command == 5 || command == 6) Close(IDOK);
        }
    } else if (msg.sType == DUI_MSGTYPE_SETFOCUS) {
        MenuItemLook::Apply(msg.pSender, true);
    } else if (msg.sType == DUI_MSGTYPE_KILLFOCUS) {
        MenuItemLook::Apply(msg.pSender, false);
    }
    CMenuWnd::Notify(msg);
}
