/*
 * Fills a popup menu with one entry per remembered user who has a stored password, and acts on a
 * pick or a close click. Open creates the window first, because the entries are built inside its
 * paint manager, and then sizes it from the number of entries added. The user id travels in the
 * user data of an entry's "username" label, while the close button's tag points back to the whole
 * entry. Removal takes two steps: the entry is hidden during the click and freed later by a
 * message the window posts to itself.
 */
#include "CLoginedUsersListWindow.h"

#include "CFacadeBase.h"
#include "CLogHelper.h"
#include "CLoginWindow.h"
#include "CLogger.h"
#include "CUsersFacade.h"
#include "FileOps.h"
#include "LoginUserId.h"
#include "tagUserSetting.h"

#include <exception>

using namespace DuiLib;

namespace {

// The user id an entry carries in its "username" label.
std::wstring UserIdOf(CPaintManagerUI& pm, CControlUI* element) {
    // A missing entry or label gives an empty id, which Notify takes as no user picked.
    CControlUI* label = element ? pm.FindSubControlByName(element, _T("username")) : nullptr;
    return label ? std::wstring(label->GetUserData().GetData()) : std::wstring();
}

}  // namespace

CLoginedUsersListWindow::CLoginedUsersListWindow(CFacadeBase* registry, CLoginWindow* owner)
    : m_pRegistry(registry), m_pOwner(owner) {}

bool CLoginedUsersListWindow::Open(CControlUI* frame) {
    CPaintManagerUI* ownerManager = m_pOwner ? m_pOwner->GetPaintManager() : nullptr;
    RECT frameRect = frame ? frame->GetPos() : RECT{};
    // The frame's position is relative to its window, so the window's screen corner is added. With
    // the window at (100, 50) and a frame whose left is 20 and bottom 80, the list opens at (120,
    // 130).
    RECT windowRect{};
    if (ownerManager) ::GetWindowRect(ownerManager->GetPaintWindow(), &windowRect);
    // Windows have no frame here: the client area starts at the window's corner.
    POINT point{windowRect.left + frameRect.left, windowRect.top + frameRect.bottom};
    // After a failed Init the object is gone, so nothing here may touch a member before returning.
    if (!Init(nullptr, _T("SkinXml\\VYLLogin\\LoginedUsersList.xml"), point, ownerManager, nullptr,
              eMenuAlignment_Left | eMenuAlignment_Top))
        return false;  // the menu freed itself
    AddLoginedUsers();
    if (m_nItems == 0) return false;

    auto* menu = static_cast<CContainerUI*>(m_pm.FindControl(_T("usersmenu")));
    if (menu != nullptr) {
        if (CScrollBarUI* bar = menu->GetVerticalScrollBar()) {
            bar->SetShowButton1(false);
            bar->SetShowButton2(false);
            bar->SetFixedWidth(10);
        }
    }
    ::SetForegroundWindow(m_hWnd);
    const int width = frameRect.right - frameRect.left;
    // Up to five entries set the height: three give 3 * 25 + 5 = 80 and five give 130. From six on
    // it stays at 130 and the rest is reached by scrolling.
    const int height = m_nItems <= 5 ? m_nItems * kItemHeight + 5 : 130;
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, point.x, point.y - 1, width, height, SWP_SHOWWINDOW);
    return true;
}

void CLoginedUsersListWindow::AddLoginedUsers() {
    CUsersFacade* users = FacadeOf<CUsersFacade>(m_pRegistry);
    if (users == nullptr) return;
    for (const std::wstring& userId : CLoginWindow::GetLoginedUserFolders()) {
        tagUserSetting setting;
        // The plain-id test stands first, so a folder name that fails it is never passed on to the
        // settings lookup.
        if (!LoginUserId::IsPlain(userId) || !users->GetUserSetting(userId.c_str(), &setting)) continue;
        if (setting.Password[0] == L'\0') continue;
        AddItem(userId, setting.UserName);
    }
}

bool CLoginedUsersListWindow::AddItem(const std::wstring& userId, const std::wstring& displayName) {
    auto* menu = static_cast<CContainerUI*>(m_pm.FindControl(_T("usersmenu")));
    if (menu == nullptr) return false;
    CControlUI* item = nullptr;
    // The first entry parses the skin file, and later ones are created from what the builder
    // already holds. The flag is set only when a control came out, so after a failure the next
    // call loads the file again.
    if (!m_bBuilderLoaded) {
        item = m_builder.Create(_T("SkinXml\\VYLLogin\\LoginedUserItem.xml"), nullptr, nullptr, &m_pm);
        m_bBuilderLoaded = item != nullptr;
    } else {
        item = m_builder.Create(nullptr, &m_pm);
    }
    if (item == nullptr) return false;
    auto* element = new CMenuElementUI;
    if (CControlUI* label = m_pm.FindSubControlByName(item, _T("username"))) {
        label->SetText(displayName.c_str());
        label->SetUserData(userId.c_str());
        label->SetCursor(32649 /* the hand */);
    }
    // The tag holds the outer menu element, not the item inside it, because the outer element is
    // what the menu lists and what must be hidden and removed.
    if (CControlUI* close = m_pm.FindSubControlByName(item, _T("itemclosebtn")))
        close->SetTag(reinterpret_cast<UINT_PTR>(element));
    element->Add(item);
    element->SetFixedHeight(item->GetFixedHeight());
    menu->Add(element);
    ++m_nItems;
    return true;
}

void CLoginedUsersListWindow::DeleteUserItem(CControlUI* closeButton) {
    try {
        auto* element = reinterpret_cast<CControlUI*>(closeButton->GetTag());
        if (element == nullptr) return;
        // The id is read from the label while the entry still exists; the folder goes first, then
        // the entry. An id that fails the test leaves the disk alone, yet the entry still
        // disappears from the list.
        const std::wstring userId = UserIdOf(m_pm, element);
        const std::wstring folder = CLoginWindow::UsersFolder();
        // Only a user's own folder directly under "Users/" is ever deleted.
        if (!folder.empty() && LoginUserId::IsPlain(userId)) {
            const std::wstring path = folder + userId;
            if (FileOps::DirExist(path.c_str())) FileOps::DeleteDirectory(path.c_str(), true);
        }
        // The button's own click is still being handled: hide the entry
        // now, free it from the message loop.
        element->SetVisible(false);
        // The count drops when the entry is hidden, not when it is freed, so GetItemCount is
        // already right before the posted message arrives.
        --m_nItems;
        PostMessage(kRemoveEntry, 0, reinterpret_cast<LPARAM>(element));
    } catch (const std::exception& e) {
        if (CLogHelper* log = FacadeOf<CLogHelper>(m_pRegistry))
            log->Error(L"Catch Error", L"CLoginedUsersListWindow::DeleteUserItem %s", e.what());
    }
}

LRESULT CLoginedUsersListWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == kRemoveEntry) {
        auto* menu = static_cast<CContainerUI*>(m_pm.FindControl(_T("usersmenu")));
        auto* element = reinterpret_cast<CControlUI*>(lParam);
        // Only an entry the menu still holds (the pointer is compared, never followed before).
        if (menu != nullptr && menu->GetItemIndex(element) >= 0) menu->Remove(element);
        return 0;
    }
    return CMenuWnd::HandleMessage(uMsg, wParam, lParam);
}

void CLoginedUsersListWindow::Notify(TNotifyUI& msg) {
    // A close click ends here and does not reach the menu's own handling. A pick does go on to it,
    // but only after the owner has been filled, since the id is read from an entry that belongs to
    // this menu.
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == _T("itemclosebtn")) {
        DeleteUserItem(msg.pSender);
        return;
    }
    if (msg.sType == DUI_MSGTYPE_ITEMCLICK && msg.pSender &&
        std::wstring(msg.pSender->GetClass()) == L"MenuElementUI") {
        const std::wstring userId = UserIdOf(m_pm, msg.pSender);
        if (m_pOwner != nullptr && !userId.empty()) m_pOwner->LoadVYLConfig(userId);
    }
    CMenuWnd::Notify(msg);
}
