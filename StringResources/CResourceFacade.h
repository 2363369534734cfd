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

private:
    CFacadeBase* m_pRegistry;
    std::unique_ptr<DuiLib::CMarkup> m_pDocument;
    std::wstring m_strBaseLanguage;
    std::wstring m_strLanguage;
};
