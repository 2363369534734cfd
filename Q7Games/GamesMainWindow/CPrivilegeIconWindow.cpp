/*
 * Shows a small popup with the user's level, progress, perks and badges, filled in by two requests
 * made one after the other. Open creates and shapes the window, and InitWindow starts the level
 * request. The level message fills in the labels and starts the icon request, whose message
 * enables perks and reveals badges. Both handlers read their reply from the same login facade, so
 * the level reply is taken before the second request starts. The window closes when it loses the
 * focus and deletes itself on its final message.
 */
#include "GamesMainWindow/CPrivilegeIconWindow.h"

#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CResponseParams.h"
#include "GameCenter/CGameCenterRequest.h"
#include "GameCenter/CGetLevelThread.h"
#include "GameCenter/CGetPrivilegeIconThread.h"
#include "WinGDI.h"
#include "WinUser.h"

using namespace DuiLib;

namespace Browser {

namespace {

constexpr const char* kTag = "CPrivilegeIconWindow";
// The order matters: a reply's perk count enables that many names from the front, so a count of 2
// enables "pursebtn" and "chathor".
constexpr const wchar_t* kPerkNames[CPrivilegeIconWindow::kPerks] = {L"pursebtn", L"chathor", L"outtesthor",
                                                                      L"intesthor", L"actdatehor"};
constexpr const wchar_t* kBadgeNames[CPrivilegeIconWindow::kBadges] = {
    L"privilegeone", L"privilegetwo", L"privilegethree", L"privilegefour",
    L"privilegefive", L"privilegesix", L"privilegeseven"};

// Either sign is enough: the success flag or a code of 200.
bool Succeeded(const CResponseParams& reply) { return reply.success || reply.code == 200; }

}  // namespace

CPrivilegeIconWindow::CPrivilegeIconWindow(CFacadeBase* host, POINT clientPoint) : m_pHost(host), m_point(clientPoint) {}

LPCTSTR CPrivilegeIconWindow::GetWindowClassName() const { return kClassName; }

CDuiString CPrivilegeIconWindow::GetSkinFile() { return kSkinFile; }

std::wstring CPrivilegeIconWindow::LevelText(int level) { return L"Lvl. " + std::to_wstring(level); }

// Allows 7 for each character plus 12 of fixed room: "Lvl. 12" has 7 characters and gives 61.
int CPrivilegeIconWindow::LevelStripWidth(const std::wstring& levelText) {
    return 7 * static_cast<int>(levelText.size()) + 12;
}

int CPrivilegeIconWindow::EnabledCount(const CResponseParams& reply, const char* key, int most) {
    int count = 0;
    if (!CResponseParams::GetDataValue(reply.data, key, count)) return 0;
    // A count out of range becomes 0 and is not cut down to the limit: with most at 5, 5 stays 5
    // but 6 gives 0. Callers use the result to index the name arrays, so it must never exceed
    // most.
    return count >= 1 && count <= most ? count : 0;
}

bool CPrivilegeIconWindow::Open(HWND owner) {
    m_hOwner = owner;
    if (Create(owner, kTitle, WS_POPUP, WS_EX_WINDOWEDGE) == nullptr) return false;
    // m_point is relative to the owner's client area, while a popup is placed in screen
    // coordinates, so a copy is converted.
    POINT screen = m_point;
    ::ClientToScreen(owner, &screen);
    ::MoveWindow(GetHWND(), screen.x, screen.y, kWidth, kHeight, TRUE);
    // A box with a notch pointing up at the level label.
    const POINT shape[] = {{0, 12}, {25, 12}, {34, 0}, {43, 12}, {kWidth, 12}, {kWidth, kHeight}, {0, kHeight}};
    // Once SetWindowRgn succeeds the system owns the region, so it must not be deleted or used
    // here afterwards.
    if (HRGN region = ::CreatePolygonRgn(shape, 7, WINDING)) ::SetWindowRgn(GetHWND(), region, TRUE);
    ShowWindow(true, true);
    return true;
}

void CPrivilegeIconWindow::InitWindow() {
    auto* login = FacadeOf<CLoginFacade>(m_pHost);
    if (!login) return;
    // Kept in a member because the icon request in OnLevelReply needs the same value later.
    m_auth = login->GetAuth();
    (new CGetLevelThread(m_pHost, GetHWND(), m_auth))->Start(true);
}

LRESULT CPrivilegeIconWindow::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == kLevelMessage) {
        OnLevelReply();
        return 0;
    }
    if (uMsg == kIconsMessage) {
        OnIconsReply();
        return 0;
    }
    return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

void CPrivilegeIconWindow::OnLevelReply() {
    // The main window shows the level on its title bar too.
    if (m_hOwner && ::IsWindow(m_hOwner)) ::SendMessageW(m_hOwner, kLevelMessage, 0, 0);
    auto* login = FacadeOf<CLoginFacade>(m_pHost);
    if (!login || !GetHWND()) return;
    // Read only after the SendMessageW above has returned, so the main window has finished
    // handling the level message by then. The reply is copied into a local before the icon request
    // below is started.
    const CResponseParams reply = login->GetHttpResponse();
    // A failed level reply only skips the labels and the bar; the icons are still requested.
    if (Succeeded(reply)) {
        int level = 0;
        CResponseParams::GetDataValue(reply.data, "level", level);
        const std::wstring text = LevelText(level);
        if (CControlUI* label = m_pm.FindControl(_T("levelinfo"))) label->SetText(text.c_str());
        if (CControlUI* strip = m_pm.FindControl(_T("horlayoutlevel"))) strip->SetFixedWidth(LevelStripWidth(text));
        std::wstring next;
        if (CResponseParams::GetDataValue(reply.data, "nextLv", next)) {
            if (CControlUI* label = m_pm.FindControl(_T("updateinfo"))) label->SetText(next.c_str());
        }
        double percent = 0;
        if (CResponseParams::GetDataValue(reply.data, "percent", percent)) {
            // The cast gives null if the control is missing or is no progress bar, and the bar is
            // then left alone. The fraction is cut off, so 56.9 shows as 56.
            if (auto* bar = dynamic_cast<CProgressUI*>(m_pm.FindControl(_T("progessinfo"))))
                bar->SetValue(static_cast<int>(percent));
        }
    }
    (new CGetPrivilegeIconThread(m_pHost, m_auth, CGameCenterRequest::GameCentreAddress("miniClient", "myPrivilegeIcon"),
                                 GetHWND()))
        ->Start(true);
}

void CPrivilegeIconWindow::OnIconsReply() {
    auto* login = FacadeOf<CLoginFacade>(m_pHost);
    if (!login) return;
    const CResponseParams reply = login->GetHttpResponse();
    // On failure the perks and badges keep the state they already have.
    if (!Succeeded(reply)) return;
    const int perks = EnabledCount(reply, "privilege", kPerks);
    // Controls are only switched on here, never off, and a name the skin lacks is skipped.
    for (int i = 0; i < perks; ++i) {
        if (CControlUI* perk = m_pm.FindControl(kPerkNames[i])) perk->SetEnabled(true);
    }
    const int badges = EnabledCount(reply, "badge", kBadges);
    for (int i = 0; i < badges; ++i) {
        if (CControlUI* badge = m_pm.FindControl(kBadgeNames[i])) badge->SetVisible(true);
    }
    LOG_INFO(CLogger::getOutPutMsg("privileges shown: {} perks, {} badges"), kTag, perks, badges);
}

void CPrivilegeIconWindow::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && m_hOwner) {
        const CDuiString name = msg.pSender->GetName();
        if (name == _T("perksbtn")) ::PostMessageW(m_hOwner, kMenuMessage, 0, 0);
        // The same control is the first entry of kPerkNames, so the icons reply enables it as soon
        // as there is one perk. The wParam tells the two buttons apart: 0 for "perksbtn", 1 for
        // this one.
        if (name == _T("pursebtn")) ::PostMessageW(m_hOwner, kMenuMessage, 1, 0);
    }
    WindowImplBase::Notify(msg);
}

LRESULT CPrivilegeIconWindow::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    // Left unhandled so that the normal processing of the focus loss still takes place.
    bHandled = FALSE;
    // The focus can be lost again while the window is going away; the flag keeps Close to a single
    // call.
    if (!m_closing) {
        m_closing = true;
        Close();
    }
    return 0;
}

void CPrivilegeIconWindow::OnFinalMessage(HWND hWnd) {
    WindowImplBase::OnFinalMessage(hWnd);
    // The object must therefore have been made with new, and its owner must not delete it or use
    // it after the window is gone. The base call comes first because it still needs the object.
    delete this;
}

}  // namespace Browser
