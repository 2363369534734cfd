// The tab strip of the tabbed web window. Each tab is a bar item built from
// "SkinXml\SubWindow\SubWinTabBarItem.xml" (the skin is parsed once and kept
// by the bar's own builder); the item's tag is the tab's record, the close
// button's tag the item, and the option's tag the bar.
#pragma once

#include "BrowserEngine.h"
#include "UIlib.h"

#include <string>

namespace Browser {

// One tab: its login, its browser and its page in the tab pages. Owned by
// the tab bar, attached to its bar item as the tag.
struct SubWinTabRecord {
    std::wstring loginId;
    std::wstring cookieText;
    int browserId = 0;
    DuiLib::CControlUI* page = nullptr;
    // Held while the tab exists.
    CefRefPtr<CefBrowser> browser;
};

class CSubWinTabBar : public DuiLib::CHorizontalLayoutUI {
public:
    static constexpr const wchar_t* kClassName = L"CSubWinTabBar";
    static constexpr const wchar_t* kItemSkin = L"SkinXml\\SubWindow\\SubWinTabBarItem.xml";
    // The background of the selected tab's item.
    static constexpr const wchar_t* kSelectedItemImage = L"file='Resource/GamesMainWindow/subWebtabItem_l.png'";

    explicit CSubWinTabBar(DuiLib::CPaintManagerUI* manager);
    // Frees every record still attached to an item (dropping its browser).
    ~CSubWinTabBar() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // A new bar item from the item skin (not yet added), or null when the
    // skin cannot be built.
    DuiLib::CControlUI* CreateItem(DuiLib::IDialogBuilderCallback* callback);
    // Removes a tab: moves the selection to its neighbour when it was
    // selected, turns `browser` (when given) into a hidden pop-up and asks it
    // to close, removes the page from the tab pages "tabcontainer", frees the
    // record and removes the item.
    void RemoveTab(DuiLib::CControlUI* item, CefRefPtr<CefBrowser> browser);
    // The browser of the current item's record, or null.
    CefRefPtr<CefBrowser> GetCurrentBrowser();

    DuiLib::CControlUI* GetCurrentItem() const { return m_pCurrentItem; }
    void SetCurrentItem(DuiLib::CControlUI* item) { m_pCurrentItem = item; }
    // The record attached to `item` (null for none).
    static SubWinTabRecord* RecordOf(DuiLib::CControlUI* item);
    // The option "moption" of `item`, or null.
    DuiLib::COptionUI* OptionOf(DuiLib::CControlUI* item);

private:
    DuiLib::CPaintManagerUI* m_pManager;
    DuiLib::CControlUI* m_pCurrentItem = nullptr;
    DuiLib::CDialogBuilder m_builder;
};

}  // namespace Browser
