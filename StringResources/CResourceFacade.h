// The resource facade (registry id 7): the module handle of JOVCResource,
// which the client hands the window framework as its resource module, and
// the string table carried in the module as XML resource 105 (root
// "Languages", one "Language" element per text, one child per language
// column with the text in "Content").
//
// JOVCResource links no library of the suite: the registry is only kept.
#pragma once

#include "ResourceExport.h"

#include "windows.h"

#include <memory>
#include <string>

class CFacadeBase;

namespace DuiLib {
class CMarkup;
}

class RESOURCE_API CResourceFacade {
public:
    static constexpr int kStringTableId = 105;

    explicit CResourceFacade(CFacadeBase* registry);
    ~CResourceFacade();
    CResourceFacade(const CResourceFacade&) = delete;
    CResourceFacade& operator=(const CResourceFacade&) = delete;

    // Loads the string table of "JOVCResource.dll": 1, or 0 when the
    // resource is missing or does not parse.
    int Initialize();
    // The module handle of "JOVCResource.dll"; null when it is not loaded.
    HMODULE GetResourceHandle();
    void Release();

    // The language the texts are translated into: a column of the table
    // ("English" until set).
    void SetLanguageType(const std::wstring& language);
    std::wstring GetLanguageType();
    // `text` of the base language ("English") in the current language: true
    // with the translation, which may be the placeholder of an empty column;
    // false when the table has no such text or no such column.
    bool GetLanguageByContent(const std::wstring& text, std::wstring& result);

    static constexpr int kUrlCount = 19;
    // The roots of the platform web site, the account site and the purchase
    // site (settings of the client, which the registry hands over: this
    // library reads no settings itself). A trailing "/" is dropped, so that
    // the paths of the address table follow directly.
    void SetSiteAddresses(const std::wstring& platformSite, const std::wstring& accountSite,
                          const std::wstring& purchaseSite);
    // Sets the 19 addresses of the operator's sites from the roots; the same
    // whatever the language. Always true.
    bool ChangeLanguageUrl();
    // Address `index` (1 to 19) as the last ChangeLanguageUrl set it; empty
    // before, and for any other index.
    std::wstring GetUrl(int index) const;

private:
    CFacadeBase* m_pRegistry;
    std::unique_ptr<DuiLib::CMarkup> m_pDocument;
    std::wstring m_strBaseLanguage;
    std::wstring m_strLanguage;
    std::wstring m_strPlatformSite;
    std::wstring m_strAccountSite;
    std::wstring m_strPurchaseSite;
    std::wstring m_strUrl[kUrlCount + 1];
};
