/*
 * Builds, switches and closes web tabs, tying each tab button to its page and browser through a
 * record whose pointer sits in the button's tag. Adding a tab fills that record, puts the button
 * in the bar and then asks for a browser; later operations read the record back to find what to
 * show, reload, mute or close. The current tab is kept as a plain pointer, so closing has to move
 * it off a button before that button goes. The drop list holds pointers to the same buttons and
 * passes its clicks back to the bar, which does the work.
 */
#include "GamesMainWindow/CWebTabBar.h"

#include "BrowserManager/BrowserWindow.h"
#include "BrowserManager/CBrowserFacade.h"
#include "BrowserManager/GamePages.h"
#include "CFacadeBase.h"
#include "CLogger.h"
#include "CLoginFacade.h"
#include "CWebDataSend.h"
#include "WinUser.h"

#include <algorithm>

using namespace DuiLib;

namespace Browser {

namespace WebTabLayout {

// The first tab is taken off the width, and integer division drops a tab that fits only in part:
// 391 pixels give (391 - 97) / 147 + 1 = 3 tabs, and 390 give 2. The result is capped at `count`.
int VisibleTabs(int width, int count) {
    if (count <= 0 || width < kFirstTab) return 0;
    return std::min(count, (width - kFirstTab) / kTab + 1);
}

int HiddenTabs(int width, int count) { return count <= 0 ? 0 : count - VisibleTabs(width, count); }

// Three entries give 3 * 25 + 29 = 104. Seven give 204, which is already the cap, so the height
// does not jump at the eighth.
int DropListHeight(int hidden) {
    if (hidden <= 0) return 0;
    // Past 7 entries the list scrolls; the product below cannot overflow.
    return hidden >= 8 ? kListMost : hidden * kListEntry + kListFrame;
}

std::wstring ShownText(const std::wstring& text) {
    return text.size() <= kMostShown ? text : text.substr(0, kMostShown);
}

}  // namespace WebTabLayout

namespace {

// Gives null for a null button or one whose skin has no "moption", so callers test the result
// before use.
COptionUI* OptionOf(CControlUI* button) {
    auto* item = dynamic_cast<CContainerUI*>(button);
    return item ? dynamic_cast<COptionUI*>(item->FindSubControl(_T("moption"))) : nullptr;
}

}  // namespace

CWebTabBar::CWebTabBar(CFacadeBase* host, CPaintManagerUI* manager) : m_pHost(host), m_pManager(manager) {}

// The records are freed here because the base class, which holds the buttons, knows nothing of
// what their tags point to. The buttons are still in the container at this point.
CWebTabBar::~CWebTabBar() {
    for (int i = 0; i < GetCount(); ++i) delete RecordOf(GetItemAt(i));
}

// The cast is unchecked: pass only buttons made by AddTab, whose tag is a record. Null gives null,
// so the result of GetItemAt can be passed straight in.
WebTabInfo* CWebTabBar::RecordOf(CControlUI* button) {
    return button ? reinterpret_cast<WebTabInfo*>(button->GetTag()) : nullptr;
}

CControlUI* CWebTabBar::AddTab(CControlUI* page, const std::wstring& address, const std::wstring& account,
                               const std::wstring& title, HWND owner, const std::wstring* display,
                               const std::wstring& kind, int browserId, CefRefPtr<CefRequestContext> context) {
    // The skin file is parsed for the first tab only; later tabs are built from the markup the
    // builder keeps.
    CControlUI* button = m_builder.GetMarkup()->IsValid() ? m_builder.Create(nullptr, m_pManager)
                                                          : m_builder.Create(kItemSkin, nullptr, nullptr, m_pManager);
    if (button == nullptr) return nullptr;
    auto* record = new WebTabInfo;
    record->account = account;
    record->title = title;
    record->address = address;
    record->kind = kind;
    record->page = page;
    // External tabs count up from 1 on their own, so such a number can equal an embedded browser's
    // id; check `kind` before looking a browser up by it.
    record->browserId = kind == L"IE" ? ++m_nExternalTabs : browserId;
    button->SetTag(reinterpret_cast<UINT_PTR>(record));
    // An empty bar takes the button at 0, any other at 1, so the first tab keeps its place. If the
    // insert fails, the record and button are freed here, while `page` is left as it was.
    if (!AddAt(button, std::min(1, GetCount()))) {
        delete record;
        delete button;
        return nullptr;
    }
    // Only the current pointer and the button's look change here; the page container is not
    // switched.
    m_pCurrent = button;
    const std::wstring shown = WebTabLayout::ShownText(display ? *display : address);
    if (COptionUI* option = OptionOf(button)) {
        option->Selected(true, false);
        option->SetText(shown.c_str());
        option->SetToolTip(shown.c_str());
    }
    if (auto* item = dynamic_cast<CContainerUI*>(button)) {
        if (CControlUI* close = item->FindSubControl(_T("bclosebtn"))) {
            close->SetVisible(true);
            // The close button carries its tab button as its tag, so a click on it can be traced
            // to the tab to close.
            close->SetTag(reinterpret_cast<UINT_PTR>(button));
        }
    }
    auto* browsers = FacadeOf<CBrowserFacade>(m_pHost);
    if (kind == L"IE") {
        // The external browser takes the address through its waiting window.
        HWND external = browsers ? browsers->GetHandOffWindow() : nullptr;
        // The window is cleared once read, so the next external tab cannot take the same one.
        if (browsers) browsers->SetHandOffWindow(nullptr);
        if (external) {
            CWebDataSend::SendAcheWebUrl(external, address.c_str(), title.c_str(), L"WEB",
                                         std::to_wstring(record->browserId).c_str(), L"IE");
        }
    } else if (browsers) {
        browsers->CreateChildBrowser(CefString(address), 0, owner, browsers->GetLoginCookie(), context);
    }
    return button;
}

// Goes by the bar's fixed width, not its laid-out size; a fixed width under 97 counts every tab as
// hidden.
int CWebTabBar::GetHiddenTabCount() const {
    return WebTabLayout::HiddenTabs(GetFixedWidth(), GetCount());
}

// Without a record, a page or a page container nothing changes, and the former tab stays current.
void CWebTabBar::ShowPageOf(CControlUI* button) {
    WebTabInfo* record = RecordOf(button);
    if (record == nullptr || record->page == nullptr || m_pPages == nullptr) return;
    m_pCurrent = button;
    m_pPages->SelectItem(record->page);
}

void CWebTabBar::SelectTab(int index) {
    CControlUI* button = GetItemAt(index);
    if (button == nullptr) return;
    // The false argument holds back the option's selection event, so the page is switched by the
    // direct call that follows.
    if (COptionUI* option = OptionOf(button)) option->Selected(true, false);
    ShowPageOf(button);
}

namespace {

// External tabs are turned away before the lookup, since their running number could match an
// unrelated embedded browser.
CefRefPtr<CefBrowser> EmbeddedBrowserOf(CFacadeBase* host, const WebTabInfo* record) {
    if (record == nullptr || record->kind == L"IE") return nullptr;
    auto* browsers = FacadeOf<CBrowserFacade>(host);
    BrowserWindow* window = browsers ? browsers->GetMainBrowserWindow() : nullptr;
    return window ? window->GetBrowserById(record->browserId) : nullptr;
}

}  // namespace

bool CWebTabBar::ReloadCurrent() {
    const WebTabInfo* record = RecordOf(m_pCurrent);
    if (record == nullptr) return false;
    if (record->kind == L"IE") {
        // True means only that the message was queued, not that the page has reloaded.
        return record->window && ::PostMessageW(record->window, kExternalCommandMessage, kExternalReload, 0);
    }
    CefRefPtr<CefBrowser> browser = EmbeddedBrowserOf(m_pHost, record);
    if (!browser) return false;
    browser->Reload();
    return true;
}

bool CWebTabBar::ToggleMuteCurrent() {
    CefRefPtr<CefBrowser> browser = EmbeddedBrowserOf(m_pHost, RecordOf(m_pCurrent));
    CefRefPtr<CefBrowserHost> host = browser ? browser->GetHost() : nullptr;
    if (!host) return false;
    host->SetAudioMuted(!host->IsAudioMuted());
    return true;
}

// Finds the tab by comparing each button's inner option with the sender. Beyond showing the page,
// it sets the login id to the tab's account when the page has a "browserui" control, and shows
// "gametool" only for game page addresses.
void CWebTabBar::OnOptionSelected(CControlUI* option) {
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* button = GetItemAt(i);
        if (OptionOf(button) != option) continue;
        ShowPageOf(button);
        WebTabInfo* record = RecordOf(button);
        auto* page = record ? dynamic_cast<CContainerUI*>(record->page) : nullptr;
        if (CControlUI* browserUi = page ? page->FindSubControl(_T("browserui")) : nullptr) {
            if (auto* browsers = FacadeOf<CBrowserFacade>(m_pHost)) browsers->SetLoginId(record->account);
            browserUi->SetVisible(true);
        }
        if (m_pManager) {
            if (CControlUI* gameTool = m_pManager->FindControl(_T("gametool")))
                gameTool->SetVisible(record && IsGamePageUrl(record->address));
        }
        return;
    }
}

void CWebTabBar::CloseTab(CControlUI* button) {
    // A button that is no longer in the bar (already closed) is not touched.
    const int index = GetItemIndex(button);
    if (index < 0) return;
    WebTabInfo* record = RecordOf(button);
    if (record == nullptr) return;
    COptionUI* option = OptionOf(button);
    // Either sign of being current is enough, as the option's state and the pointer are set
    // separately.
    if ((option && option->IsSelected()) || m_pCurrent == button) {
        SelectTab(0);
        if (m_pPages) m_pPages->SelectItem(0);
    }
    // Still true when tab 0 itself is closing, or when the first tab had no page to switch to. The
    // pointer must not outlive the button, so it becomes null or the first tab.
    if (m_pCurrent == button) m_pCurrent = index == 0 ? nullptr : GetItemAt(0);
    if (auto* login = FacadeOf<CLoginFacade>(m_pHost))
        login->CloseSmallGameTab(record->account.c_str(), record->address.c_str());
    if (record->window && ::IsWindow(record->window)) ::ShowWindow(record->window, SW_HIDE);
    if (record->kind != L"IE") {
        auto* browsers = FacadeOf<CBrowserFacade>(m_pHost);
        BrowserWindow* window = browsers ? browsers->GetMainBrowserWindow() : nullptr;
        if (CefRefPtr<CefBrowser> browser = window ? window->GetBrowserById(record->browserId) : nullptr) {
            // False lets the page run its unload handlers, so the browser may close later than
            // this call.
            if (CefRefPtr<CefBrowserHost> host = browser->GetHost()) host->CloseBrowser(false);
        }
    }
    if (m_pPages && record->page) m_pPages->Remove(record->page);
    // The record goes only after its account, window, browser id and page have been used, and the
    // button last, since it is the way to the record.
    delete record;
    Remove(button);
    if (m_hMainWnd) ::PostMessageW(m_hMainWnd, kTabClosedMessage, 0, 0);
}

// With 6 tabs and a width of 391, three are visible and `last` is 2: the tab at 5 moves to 2 and
// the one from 2 goes to 5.
void CWebTabBar::ShowHiddenTab(CControlUI* button) {
    const int last = WebTabLayout::VisibleTabs(GetFixedWidth(), GetCount()) - 1;
    const int from = GetItemIndex(button);
    if (last < 0 || from < 0) return;
    // The two trade places; the tabs between them keep theirs.
    if (from != last) {
        // Fetched before the first move, which shifts the positions.
        CControlUI* other = GetItemAt(last);
        SetItemIndex(button, last);
        if (other) SetItemIndex(other, from);
    }
    if (COptionUI* option = OptionOf(button)) option->Selected(true, false);
    ShowPageOf(button);
}

void CWebTabBar::CloseAllButFirst() {
    // Runs backwards because each removal shifts the later tabs down. Each tab closed posts 1133
    // itself, and one more follows at the end, even when there was only one tab.
    for (int i = GetCount() - 1; i >= 1; --i) CloseTab(GetItemAt(i));
    SelectTab(0);
    WebTabInfo* first = RecordOf(GetItemAt(0));
    // SelectTab does not set the login id, so the first tab's account is put back here.
    if (auto* browsers = FacadeOf<CBrowserFacade>(m_pHost); browsers && first) browsers->SetLoginId(first->account);
    if (m_hMainWnd) ::PostMessageW(m_hMainWnd, kTabClosedMessage, 0, 0);
}

// ---- the drop list --------------------------------------------------------------------

CDropWebListWindow::CDropWebListWindow(CWebTabBar* bar) : m_pBar(bar) {}

void CDropWebListWindow::AddItem(const std::wstring& text, CControlUI* button) {
    auto* list = dynamic_cast<CContainerUI*>(m_pm.FindControl(_T("webmenulist")));
    if (list == nullptr) return;
    CControlUI* element = m_builder.GetMarkup()->IsValid() ? m_builder.Create(nullptr, &m_pm)
                                                           : m_builder.Create(kItemSkin, nullptr, nullptr, &m_pm);
    auto* item = dynamic_cast<CContainerUI*>(element);
    if (item == nullptr) {
        delete element;
        return;
    }
    if (CControlUI* label = item->FindSubControl(_T("webname"))) label->SetText(WebTabLayout::ShownText(text).c_str());
    // Tags form a chain: the close button points to its row, and the row to the tab button. Notify
    // follows it and recognises rows by the name "webitem".
    if (CControlUI* close = item->FindSubControl(_T("webbtnclose"))) close->SetTag(reinterpret_cast<UINT_PTR>(item));
    item->SetTag(reinterpret_cast<UINT_PTR>(button));
    item->SetName(_T("webitem"));
    list->Add(item);
}

void CDropWebListWindow::Place(int x, int y, int width, int height) {
    if (auto* list = dynamic_cast<CContainerUI*>(m_pm.FindControl(_T("webmenulist")))) {
        if (CScrollBarUI* bar = list->GetVerticalScrollBar()) {
            bar->SetShowButton1(false);
            bar->SetShowButton2(false);
            bar->SetFixedWidth(10);
        }
    }
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, width, height, SWP_SHOWWINDOW);
}

void CDropWebListWindow::Notify(TNotifyUI& msg) {
    // A message may come without a sender; the name is then empty and matches no branch that uses
    // the sender.
    const std::wstring name = msg.pSender ? msg.pSender->GetName().GetData() : std::wstring();
    if (msg.sType == DUI_MSGTYPE_ITEMCLICK) {
        if (name == L"webitem" && m_pBar) m_pBar->ShowHiddenTab(reinterpret_cast<CControlUI*>(msg.pSender->GetTag()));
        if (name == L"allclose" && m_pBar) m_pBar->CloseAllButFirst();
    } else if (msg.sType == DUI_MSGTYPE_CLICK && name == L"webbtnclose") {
        auto* element = reinterpret_cast<CControlUI*>(msg.pSender->GetTag());
        if (element && m_pBar) {
            // The tab button is read from the row's tag before the row is removed. The sender sits
            // inside that row, so this message is not passed on to the base class.
            m_pBar->CloseTab(reinterpret_cast<CControlUI*>(element->GetTag()));
            if (auto* list = dynamic_cast<CContainerUI*>(m_pm.FindControl(_T("webmenulist")))) list->Remove(element);
            ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        }
        return;  // the list stays open
    } else if (msg.sType == DUI_MSGTYPE_SETFOCUS || msg.sType == DUI_MSGTYPE_KILLFOCUS) {
        const bool hot = msg.sType == DUI_MSGTYPE_SETFOCUS;
        if (auto* item = dynamic_cast<CContainerUI*>(msg.pSender)) {
            // The "allclose" row names its label differently from the tab rows. The text turns
            // white with focus and light grey without it.
            CControlUI* label = item->FindSubControl(name == L"allclose" ? _T("menulb") : _T("webname"));
            if (auto* text = dynamic_cast<CLabelUI*>(label)) text->SetTextColor(hot ? 0xFFFFFFFF : 0xFFCFCFCF);
        }
    }
    CMenuWnd::Notify(msg);
}

}  // namespace Browser
