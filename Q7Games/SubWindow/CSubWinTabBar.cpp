#include "SubWindow/CSubWinTabBar.h"

#include "CLogger.h"
#include "WinUser.h"

#include <string>

namespace Browser {

namespace {

// What a tab's native browser window keeps and gains while it closes: the
// child bit (and the rest of the mask's gaps) goes, the pop-up bit comes, so
// the window no longer depends on the tab layout that is being taken apart.
constexpr LONG_PTR kDetachStyleMask = 0x29FEFFFF;
constexpr LONG_PTR kDetachStyleBits = static_cast<LONG_PTR>(0x96010000u);

}  // namespace

CSubWinTabBar::CSubWinTabBar(DuiLib::CPaintManagerUI* manager) : m_pManager(manager) {}

CSubWinTabBar::~CSubWinTabBar() {
    // The items go with the container; their records are ours.
    for (int i = 0; i < GetCount(); ++i) {
        DuiLib::CControlUI* item = GetItemAt(i);
        if (SubWinTabRecord* record = RecordOf(item)) {
            item->SetTag(0);
            delete record;
        }
    }
    m_pCurrentItem = nullptr;
}

LPCTSTR CSubWinTabBar::GetClass() const { return kClassName; }

LPVOID CSubWinTabBar::GetInterface(LPCTSTR pstrName) {
    if (pstrName != nullptr && std::wstring(pstrName) == kClassName)
        return static_cast<CSubWinTabBar*>(this);
    return CHorizontalLayoutUI::GetInterface(pstrName);
}

DuiLib::CControlUI* CSubWinTabBar::CreateItem(DuiLib::IDialogBuilderCallback* callback) {
    // The item skin is read once; later items are built from what the
    // builder kept.
    if (m_builder.GetMarkup()->IsValid())
        return m_builder.Create(callback, m_pManager);
    return m_builder.Create(DuiLib::STRINGorID(kItemSkin), nullptr, callback, m_pManager);
}

SubWinTabRecord* CSubWinTabBar::RecordOf(DuiLib::CControlUI* item) {
    return item ? reinterpret_cast<SubWinTabRecord*>(item->GetTag()) : nullptr;
}

DuiLib::COptionUI* CSubWinTabBar::OptionOf(DuiLib::CControlUI* item) {
    if (item == nullptr || m_pManager == nullptr)
        return nullptr;
    DuiLib::CControlUI* control = m_pManager->FindSubControlByName(item, L"moption");
    return control ? static_cast<DuiLib::COptionUI*>(control->GetInterface(L"Option")) : nullptr;
}

CefRefPtr<CefBrowser> CSubWinTabBar::GetCurrentBrowser() {
    SubWinTabRecord* record = RecordOf(m_pCurrentItem);
    return record ? record->browser : nullptr;
}

void CSubWinTabBar::RemoveTab(DuiLib::CControlUI* item, CefRefPtr<CefBrowser> browser) {
    const int index = GetItemIndex(item);
    if (index < 0)
        return;
    SubWinTabRecord* record = RecordOf(item);

    DuiLib::CTabLayoutUI* pages = nullptr;
    if (m_pManager != nullptr) {
        if (DuiLib::CControlUI* control = m_pManager->FindControl(L"tabcontainer"))
            pages = static_cast<DuiLib::CTabLayoutUI*>(control->GetInterface(L"TabLayout"));
    }

    // A selected tab hands the selection on: to its right neighbour, or to
    // its left one when it is the last.
    DuiLib::COptionUI* option = OptionOf(item);
    if (option != nullptr && option->IsSelected()) {
        const int count = GetCount();
        int next = 0;
        if (count > 1)
            next = index + 1 < count ? index + 1 : index - 1;
        if (DuiLib::COptionUI* nextOption = OptionOf(GetItemAt(next)))
            nextOption->Selected(true, true);
        if (pages != nullptr)
            pages->SelectItem(next);
    }

    if (browser) {
        CefRefPtr<CefBrowserHost> host = browser->GetHost();
        HWND window = host ? host->GetWindowHandle() : nullptr;
        if (window != nullptr && ::IsWindow(window)) {
            const HWND parent = ::GetParent(window);
            const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
            ::SetWindowLongPtrW(window, GWL_STYLE, (style & kDetachStyleMask) | kDetachStyleBits);
            ::SetParent(window, parent);
            ::ShowWindow(window, SW_HIDE);
        }
        if (host)
            host->CloseBrowser(false);
    }

    if (record != nullptr) {
        if (record->page != nullptr) {
            // The pages may be gone from the name table while the window is
            // taken apart; the page still knows its container.
            DuiLib::CControlUI* container = pages ? pages : record->page->GetParent();
            if (auto* owner = container ? static_cast<DuiLib::CContainerUI*>(container->GetInterface(L"Container"))
                                        : nullptr)
                owner->Remove(record->page);
        }
        item->SetTag(0);
        delete record;  // drops the browser reference
    }

    const bool wasCurrent = item == m_pCurrentItem;
    Remove(item);
    if (wasCurrent)
        m_pCurrentItem = nullptr;
}

}  // namespace Browser
