// A web browser control. Headless: a navigation is recorded (address,
// history) and its events are reported to the event handler in order
// (BeforeNavigate2, NavigateComplete2, DocumentComplete); what a page does
// by itself (ask for a new window, change its title) is driven through the
// Page* calls, as a page would.
#pragma once

#include "CControlUI.h"
#include "CWebBrowserEventHandler.h"

#include <vector>

namespace DuiLib {

class DUILIB_API CWebBrowserUI : public CControlUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    void SetWebBrowserEventHandler(CWebBrowserEventHandler* pEventHandler) { m_pEventHandler = pEventHandler; }
    CWebBrowserEventHandler* GetWebBrowserEventHandler() const { return m_pEventHandler; }
    void SetDelayCreate(bool bDelayCreate = true);
    bool IsDelayCreate() const { return m_bDelayCreate; }
    bool IsCreated() const { return m_bCreated; }
    // False for an empty address or a navigation the handler cancelled.
    bool Navigate2(LPCTSTR lpszUrl);
    void Refresh();
    bool GoBack();
    bool GoForward();
    CDuiString GetUrl() const { return m_sUrl; }
    CDuiString GetTitle() const { return m_sTitle; }
    void SetHomePage(LPCTSTR lpszUrl) { m_sHomePage = lpszUrl; }
    CDuiString GetHomePage() const { return m_sHomePage; }
    int GetNavigationCount() const { return m_nNavigations; }

    // Page side: the page asks for a new window; true when not cancelled.
    bool PageRequestNewWindow(LPCTSTR lpszUrl);
    void PageSetTitle(LPCTSTR lpszTitle);
    HRESULT PageContextMenu(POINT pt);
    // Page side: the external object the page's script calls (asked of the
    // event handler each time), or null when there is none.
    IDispatch* PageGetExternal();

    void DoInit() override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    CWebBrowserEventHandler* m_pEventHandler = nullptr;
    bool m_bDelayCreate = true;
    bool m_bCreated = false;
    bool m_bAutoNavigate = false;
    CDuiString m_sHomePage;
    CDuiString m_sUrl;
    CDuiString m_sTitle;
    std::vector<std::wstring> m_history;
    int m_iHistory = -1;
    int m_nNavigations = 0;
};

}  // namespace DuiLib
