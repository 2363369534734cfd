#include "CResourceFacade.h"

#include "WinResource.h"

#include <UIlib.h>

namespace {

constexpr const wchar_t* kModuleName = L"JOVCResource.dll";
constexpr const wchar_t* kResourceType = L"XML";
constexpr const wchar_t* kEnglish = L"English";

}  // namespace

CResourceFacade::CResourceFacade(CFacadeBase* registry)
    : m_pRegistry(registry),
      m_pDocument(std::make_unique<DuiLib::CMarkup>()),
      m_strBaseLanguage(kEnglish),
      m_strLanguage(kEnglish) {}

CResourceFacade::~CResourceFacade() = default;

int CResourceFacade::Initialize() {
    HMODULE module = GetResourceHandle();
    if (module == nullptr) return 0;
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(kStringTableId), kResourceType);
    if (info == nullptr) return 0;
    HGLOBAL handle = LoadResource(module, info);
    const void* data = handle ? LockResource(handle) : nullptr;
    DWORD size = SizeofResource(module, info);
    if (data == nullptr || size == 0) return 0;
    return m_pDocument->Load(static_cast<const char*>(data), size, kModuleName) ? 1 : 0;
}

HMODULE CResourceFacade::GetResourceHandle() { return GetModuleHandleW(kModuleName); }

void CResourceFacade::Release() {}

void CResourceFacade::SetLanguageType(const std::wstring& language) { m_strLanguage = language; }

std::wstring CResourceFacade::GetLanguageType() { return m_strLanguage; }

bool CResourceFacade::GetLanguageByContent(const std::wstring& text, std::wstring& result) {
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
        if (!column.IsValid()) return false;
        result = column.GetAttributeValue(L"Content").GetData();
        return true;
    }
    return false;
}
