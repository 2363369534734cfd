/*
 * Serves two lookups from one object: translated texts from an XML table embedded in the module,
 * and web addresses built from configurable site roots. Initialize parses the table into the
 * document that GetLanguageByContent later searches, so it has to succeed before texts can be
 * translated out of the base language. The addresses are independent of it: SetSiteAddresses
 * stores the roots, ChangeLanguageUrl builds the strings from them, and GetUrl reads the result.
 * New roots therefore show only after another ChangeLanguageUrl.
 */
#include "CResourceFacade.h"

#include "WinResource.h"

#include <UIlib.h>

namespace {

constexpr const wchar_t* kModuleName = L"JOVCResource.dll";
constexpr const wchar_t* kResourceType = L"XML";
constexpr const wchar_t* kEnglish = L"English";

std::wstring WithoutTrailingSlash(std::wstring site) {
    while (!site.empty() && site.back() == L'/') site.pop_back();
    return site;
}

// The characters of an address that would end or split a query value.
std::wstring EncodeForQuery(const std::wstring& address) {
    std::wstring out;
    for (wchar_t c : address) {
        switch (c) {
            case L':': out += L"%3A"; break;
            case L'/': out += L"%2F"; break;
            case L'?': out += L"%3F"; break;
            case L'=': out += L"%3D"; break;
            case L'&': out += L"%26"; break;
            default: out += c; break;
        }
    }
    return out;
}

}  // namespace

CResourceFacade::CResourceFacade(CFacadeBase* registry)
    : m_pRegistry(registry),
      m_pDocument(std::make_unique<DuiLib::CMarkup>()),
      m_strBaseLanguage(kEnglish),
      m_strLanguage(kEnglish) {}

// Defined here, where CMarkup is complete: the header only forward-declares it, and unique_ptr
// needs the full type to delete it.
CResourceFacade::~CResourceFacade() = default;

int CResourceFacade::Initialize() {
    HMODULE module = GetResourceHandle();
    if (module == nullptr) return 0;
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(kStringTableId), kResourceType);
    if (info == nullptr) return 0;
    HGLOBAL handle = LoadResource(module, info);
    // The pointer refers to the module's own memory, so there is nothing to free.
    const void* data = handle ? LockResource(handle) : nullptr;
    DWORD size = SizeofResource(module, info);
    if (data == nullptr || size == 0) return 0;
    return m_pDocument->Load(static_cast<const char*>(data), size, kModuleName) ? 1 : 0;
}

// GetModuleHandleW neither loads the module nor adds a reference, so callers must not free the
// handle.
HMODULE CResourceFacade::GetResourceHandle() { return GetModuleHandleW(kModuleName); }

void CResourceFacade::Release() {}

void CResourceFacade::SetLanguageType(const std::wstring& language) { m_strLanguage = language; }

std::wstring CResourceFacade::GetLanguageType() { return m_strLanguage; }

bool CResourceFacade::GetLanguageByContent(const std::wstring& text, std::wstring& result) {
    // This shortcut never touches the table, so it also works before Initialize and for texts the
    // table lacks.
    if (m_strLanguage == m_strBaseLanguage) {
        result = text;
        return true;
    }
    DuiLib::CMarkupNode root = m_pDocument->GetRoot();
    for (DuiLib::CMarkupNode entry = root.GetChild(L"Language"); entry.IsValid();
         entry = entry.GetSibling(L"Language")) {
        DuiLib::CMarkupNode base = entry.GetChild(m_strBaseLanguage.c_str());
        if (!base.IsValid() || base.GetAttributeValue(L"Content") != text.c_str()) continue;
        DuiLib::CMarkupNode column = entry.GetChild(m_strLanguage.c_str());
        // The first entry with a matching base text decides; later duplicates are not tried, and
        // result stays unchanged on failure.
        if (!column.IsValid()) return false;
        result = column.GetAttributeValue(L"Content").GetData();
        return true;
    }
    return false;
}

void CResourceFacade::SetSiteAddresses(const std::wstring& platformSite, const std::wstring& accountSite,
                                       const std::wstring& purchaseSite) {
    m_strPlatformSite = WithoutTrailingSlash(platformSite);
    m_strAccountSite = WithoutTrailingSlash(accountSite);
    m_strPurchaseSite = WithoutTrailingSlash(purchaseSite);
}

bool CResourceFacade::ChangeLanguageUrl() {
    const std::wstring& web = m_strPlatformSite;
    const std::wstring& pay = m_strPurchaseSite;
    m_strUrl[1] = web + L"/?ct=client";
    m_strUrl[2] = web + L"/games/";
    m_strUrl[3] = web + L"/exe/";
    m_strUrl[4] = web + L"/user/?ac=favorite";
    m_strUrl[5] = m_strAccountSite;
    m_strUrl[6] = web + L"/user/";
    m_strUrl[7] = web + L"/message/";
    m_strUrl[8] = L"&to_url=" + pay + L"/";
    m_strUrl[9] = pay + L"/";
    // Encoded because the nested address has its own query: a bare "&type=2" would be read as a
    // parameter of the outer address.
    m_strUrl[10] = L"&to_url=" + EncodeForQuery(web + L"/support/?ac=lists&type=2");
    m_strUrl[11] = L"&to_url=" + EncodeForQuery(web + L"/user/?action=sign");
    m_strUrl[12] = web + L"/user/?ac=userPopups&type=reg&micro=1";
    m_strUrl[13] = web + L"/pwd/";
    m_strUrl[14] = L"&to_url=" + web + L"/user/?ac=order";
    m_strUrl[15] = web + L"/user/?ac=order";
    m_strUrl[16] = web + L"/pga/";
    m_strUrl[17] = pay + L"/coin/?ac=buyCoin";
    m_strUrl[18] = web + L"/point/";
    m_strUrl[19] = web + L"/user/?ac=userPacks&index=3";
    return true;
}

std::wstring CResourceFacade::GetUrl(int index) const {
    // Slot 0 is never filled; the array has kUrlCount + 1 elements, so index 19 is still in range.
    return index >= 1 && index <= kUrlCount ? m_strUrl[index] : std::wstring();
}
