// The main window's web tabs and the routing of pages that ask for a new tab.
#include "GamesMainWindow/CGamesManagerWindow.h"

#include "BrowserManager/CBrowserFacade.h"
#include "BrowserManager/GamePages.h"
#include "BrowserManager/ReleasedKeys.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CUsersFacade.h"
#include "GamesMainWindow/MainWindowText.h"
#include "SubWindow/CWindowUI.h"
#include "SubWindow/CommonTabWindowManager.h"
#include "SubWindow/GameWindowManager.h"
#include "WinUser.h"
#include "tagUserSetting.h"

#include <algorithm>

using namespace DuiLib;

namespace Browser {

namespace {

constexpr const char* kTag = "CGamesManagerWindow";
constexpr const wchar_t* kTabPageSkin = L"SkinXml\\GamesMainWindow\\WebTabItem.xml";
constexpr const wchar_t* kGoogle = L"GOOGLE";

// The user's browser kind, "GOOGLE" when the settings cannot be read.
std::wstring BrowserKind(CFacadeBase* registry) {
    auto* users = FacadeOf<CUsersFacade>(registry);
    tagUserSetting setting;
    if (users == nullptr || !users->GetUserSetting(users->GetUserUId(), &setting) || setting.BrowerType[0] == 0)
        return kGoogle;
    return setting.BrowerType;
}

}  // namespace

CGamesManagerWindow::NewTabTarget CGamesManagerWindow::NewTabTargetOf(const std::wstring& url) {
    return IsGamePageUrl(url) ? NewTabTarget::GameWindow : NewTabTarget::TabbedWindow;
}

void CGamesManagerWindow::OnNewTab(CefRefPtr<CefBrowser>, const CefString& url) {
    // The address may carry the login's auth text: only its loggable part is written.
    const std::string shown = LoggableAddress(url.ToString());
    if (NewTabTargetOf(url.ToWString()) == NewTabTarget::GameWindow) {
        LOG_INFO(CLogger::getOutPutMsg("Open game window: {}"), kTag, shown);
        if (GameWindowManager* games = GameWindowManager::GetInstance()) games->createWindow(url);
        return;
    }
    LOG_INFO(CLogger::getOutPutMsg("Open common window: {}"), kTag, shown);
    // The main window's own tab strip is not used for pages.
    if (CommonTabWindowManager* tabs = CommonTabWindowManager::GetInstance()) tabs->createWindow(url);
}

void CGamesManagerWindow::OnBrowserKeyEvent(CefRefPtr<CefBrowser>, const CefKeyEvent& event) {
    // The hot keys act on a released key, as on the window's own keys: a
    // press also reports its key-down (and characters), which would run a
    // toggling action twice.
    const auto key = static_cast<WPARAM>(event.windows_key_code);
    if (event.type == KEYEVENT_RAWKEYDOWN) m_pageKeyChords.Pressed(key, ModifiersOf(event));
    if (event.type != KEYEVENT_KEYUP) return;
    const KeyModifiers held = m_pageKeyChords.Released(key, ModifiersOf(event));
    if (HWND hwnd = GetHWND()) ::PostMessageW(hwnd, kBrowserKey, key, PageKeyParam(event, held));
}

void CGamesManagerWindow::OpenWebTab(const std::wstring& url, const std::wstring& account, const std::wstring& title,
                                     const std::wstring& display) {
    const std::wstring kind = BrowserKind(GetRegistry());
    if (!m_browserWindow) return;
    // The next browser of the main browser window gets the next identifier:
    // one past the latest it made (a tab's, after the first tab), not past
    // the main browser's.
    AddWebTab(url, account, title, display, kind, std::max(m_browserId, m_lastBrowserId) + 1);
}

void CGamesManagerWindow::AddWebTab(const std::wstring& url, const std::wstring& account, const std::wstring& title,
                                    const std::wstring& display, const std::wstring& kind, int browserId) {
    CWebTabBar* bar = GetWebTabBar();
    CWebTab* pages = bar ? dynamic_cast<CWebTab*>(m_pm.FindControl(_T("tabcontainer"))) : nullptr;
    if (bar == nullptr || pages == nullptr) return;
    bar->SetPages(pages);
    bar->SetMainWindow(GetHWND());
    for (int i = 0; i < bar->GetCount(); ++i) {
        CControlUI* button = bar->GetItemAt(i);
        WebTabInfo* record = CWebTabBar::RecordOf(button);
        if (record == nullptr || record->page == nullptr || record->address != url || record->account != account)
            continue;
        if (auto* item = dynamic_cast<CContainerUI*>(button)) {
            if (auto* option = dynamic_cast<COptionUI*>(item->FindSubControl(_T("moption")))) option->Selected(true);
        }
        pages->SelectItem(record->page);
        return;
    }
    CControlUI* page = pages->GetBuilder().GetMarkup()->IsValid()
                           ? pages->GetBuilder().Create(this, &m_pm)
                           : pages->GetBuilder().Create(kTabPageSkin, nullptr, this, &m_pm);
    if (page == nullptr) return;
    if (auto* page_ = dynamic_cast<CContainerUI*>(page)) {
        if (auto* browserUi = dynamic_cast<CContainerUI*>(page_->FindSubControl(_T("browserui")))) {
            auto* host = new CWindowUI();
            host->SetName(_T("windowui"));
            browserUi->Add(host);
            browserUi->SetVisible(false);
        }
    }
    pages->Add(page);
    pages->SelectItem(page);
    CefRefPtr<CefRequestContext> context = delegate ? delegate->GetRequestContext() : nullptr;
    bar->AddTab(page, url, account, title, GetHWND(), display.empty() ? nullptr : &display, kind, browserId, context);
}

void CGamesManagerWindow::LoadUrlInCurrentTab(const std::wstring& url) {
    auto* browsers = FacadeOf<CBrowserFacade>(GetRegistry());
    if (browsers == nullptr) return;
    CWebTabBar* bar = GetWebTabBar();
    WebTabInfo* record = bar ? CWebTabBar::RecordOf(bar->GetCurrentTab()) : nullptr;
    browsers->LoadUrl(url, record && record->kind == kGoogle ? record->browserId : 0);
}

void CGamesManagerWindow::ShowTabDropList() {
    CWebTabBar* bar = GetWebTabBar();
    if (bar == nullptr) return;
    const int count = bar->GetCount();
    const int hidden = WebTabLayout::HiddenTabs(bar->GetFixedWidth(), count);
    if (hidden <= 0) return;
    RECT client{};
    ::GetClientRect(GetHWND(), &client);
    POINT point{client.right - WebTabLayout::kListWidth, 70};
    ::ClientToScreen(GetHWND(), &point);
    auto* list = new CDropWebListWindow(bar);
    // A list that cannot be built frees itself.
    if (!list->Init(nullptr, CDropWebListWindow::kSkin, point, &m_pm)) return;
    for (int i = count - hidden; i < count; ++i) {
        CControlUI* button = bar->GetItemAt(i);
        const WebTabInfo* record = CWebTabBar::RecordOf(button);
        if (record) list->AddItem(record->address + L" | " + record->account, button);
    }
    list->Place(point.x, point.y, WebTabLayout::kListWidth, WebTabLayout::DropListHeight(hidden));
}

}  // namespace Browser
