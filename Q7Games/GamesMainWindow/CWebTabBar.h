// The main window's tab strip for web pages: a row of tab buttons
// (CWebTabBar), a page container with one page per tab (CWebTab) and a
// drop-down list of the tabs that do not fit in the row
// (CDropWebListWindow). A skin that declares the controls "WebTabBar" and
// "WebTab" switches it on; the shipped main window skin declares neither,
// so the main window finds no strip and its tab operations do nothing.
//
// UI thread only.
#pragma once

#include "BrowserEngine.h"
#include "UIlib.h"
#include "windows.h"

#include <memory>
#include <string>

class CFacadeBase;

namespace Browser {

// Where the tabs go: a first tab of 97 pixels, then whole tabs of 147, and a
// list of 25 pixels per hidden tab plus 29, at most 204 high. No result is
// ever negative, whatever the width or count.
namespace WebTabLayout {
constexpr int kFirstTab = 97;
constexpr int kTab = 147;
constexpr int kListWidth = 200;
constexpr int kListEntry = 25;
constexpr int kListFrame = 29;
constexpr int kListMost = 204;

// Tabs of `count` that fit a bar `width` pixels wide (a bar narrower than
// the first tab holds none).
int VisibleTabs(int width, int count);
int HiddenTabs(int width, int count);
// Height of the drop list for `hidden` entries.
int DropListHeight(int hidden);
// Addresses and titles come from pages: a tab or list entry shows at most
// kMostShown characters of one.
constexpr size_t kMostShown = 512;
std::wstring ShownText(const std::wstring& text);
}  // namespace WebTabLayout

// One tab's record, the tag of its tab button (owned by the bar).
struct WebTabInfo {
    std::wstring account;
    HWND window = nullptr;
    std::wstring title;
    std::wstring address;
    std::wstring category = L"WEB";
    int browserId = 0;
    std::wstring kind = L"GOOGLE";  // "GOOGLE": embedded browser; "IE": the external browser
    DuiLib::CControlUI* page = nullptr;
};

class CWebTab;

class CWebTabBar : public DuiLib::CHorizontalLayoutUI {
public:
    static constexpr const wchar_t* kClassName = L"WebTabBar";
    static constexpr const wchar_t* kItemSkin = L"SkinXml\\GamesMainWindow\\WebBarItem.xml";
    static constexpr UINT kTabClosedMessage = 1133;  // WM_USER + 109
    static constexpr UINT kExternalCommandMessage = 1144;  // WM_USER + 120, to an "IE" tab's window
    static constexpr WPARAM kExternalReload = 3;

    CWebTabBar(CFacadeBase* host, DuiLib::CPaintManagerUI* manager);
    ~CWebTabBar() override;

    LPCTSTR GetClass() const override { return _T("WebTabBarUI"); }

    void SetPages(CWebTab* pages) { m_pPages = pages; }
    CWebTab* GetPages() const { return m_pPages; }
    void SetMainWindow(HWND window) { m_hMainWnd = window; }

    // Builds a tab button for `page` and inserts it at position 1 (after
    // the first tab), selected and current; "IE" tabs take the bar's own
    // running number as their browser id. Then an embedded tab asks the
    // browser facade for a child browser of `owner`. The new button, or null
    // when its skin cannot be built.
    DuiLib::CControlUI* AddTab(DuiLib::CControlUI* page, const std::wstring& address, const std::wstring& account,
                               const std::wstring& title, HWND owner, const std::wstring* display,
                               const std::wstring& kind, int browserId, CefRefPtr<CefRequestContext> context);
    int GetHiddenTabCount() const;
    void SelectTab(int index);
    // Closes the tab of `button`: the first tab becomes current when it was
    // selected; 1133 is posted to the main window.
    void CloseTab(DuiLib::CControlUI* button);
    // Swaps `button` with the tab at the last visible place, selects it and
    // shows its page.
    void ShowHiddenTab(DuiLib::CControlUI* button);
    // Closes every tab from the last down to index 1 and selects tab 0.
    void CloseAllButFirst();
    // A tab option was selected: its tab becomes current and its page shown.
    void OnOptionSelected(DuiLib::CControlUI* option);

    // The current tab's page again: an "IE" tab's window is asked with 1144
    // (wParam 3), an embedded tab's browser reloads. False without a
    // current tab or its browser.
    bool ReloadCurrent();
    // Mutes the current embedded tab's browser, or unmutes it when muted.
    // False without a current embedded tab or its browser.
    bool ToggleMuteCurrent();

    DuiLib::CControlUI* GetCurrentTab() const { return m_pCurrent; }
    static WebTabInfo* RecordOf(DuiLib::CControlUI* button);

private:
    void ShowPageOf(DuiLib::CControlUI* button);

    CFacadeBase* m_pHost;
    DuiLib::CPaintManagerUI* m_pManager;
    CWebTab* m_pPages = nullptr;
    HWND m_hMainWnd = nullptr;
    DuiLib::CControlUI* m_pCurrent = nullptr;
    DuiLib::CDialogBuilder m_builder;
    int m_nExternalTabs = 0;
};

// The page container ("tabcontainer").
class CWebTab : public DuiLib::CTabLayoutUI {
public:
    static constexpr const wchar_t* kClassName = L"WebTab";
    LPCTSTR GetClass() const override { return _T("WebTabUI"); }
    DuiLib::CDialogBuilder& GetBuilder() { return m_builder; }

private:
    DuiLib::CDialogBuilder m_builder;
};

// The drop list of the hidden tabs, a popup menu that frees itself.
class CDropWebListWindow : public DuiLib::CMenuWnd {
public:
    static constexpr const wchar_t* kSkin = L"SkinXml\\GamesMainWindow\\MenuWebItem.xml";
    static constexpr const wchar_t* kItemSkin = L"SkinXml\\GamesMainWindow\\WebDropItem.xml";

    explicit CDropWebListWindow(CWebTabBar* bar);

    // One entry labelled `text` for the tab of `button`.
    void AddItem(const std::wstring& text, DuiLib::CControlUI* button);
    // Narrows the list's scroll bar and puts the window at that place, in front.
    void Place(int x, int y, int width, int height);
    void Notify(DuiLib::TNotifyUI& msg) override;

private:
    CWebTabBar* m_pBar;
    DuiLib::CDialogBuilder m_builder;
};

}  // namespace Browser
