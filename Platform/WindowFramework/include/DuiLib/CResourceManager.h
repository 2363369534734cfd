// The text resource manager: the texts of the current language, loaded from a
// language file (root "Res", one "Text" element per text with "id" and
// "value"). Controls whose text is a text id show its value; loading another
// language resolves the texts of every open window again.
#pragma once

#include "CDuiString.h"

namespace DuiLib {

class IQueryControlText;

class DUILIB_API CResourceManager {
public:
    static CResourceManager& GetInstance();
    CResourceManager(const CResourceManager&) = delete;
    CResourceManager& operator=(const CResourceManager&) = delete;

    void SetLanguage(LPCTSTR pstrLanguage);
    CDuiString GetLanguage() const;
    // Loads a language file from the skin resources ("Language\lan_en.xml").
    // On failure the texts loaded before stay and the error is logged.
    bool LoadLanguage(LPCTSTR pstrXml);
    // The same from XML text (sourceName names it in error messages).
    bool LoadLanguageFromMemory(const char* data, size_t size, LPCTSTR sourceName);
    // The value of a text id; the id itself when the language has no such text.
    CDuiString GetText(LPCTSTR lpstrId, LPCTSTR lpstrType = nullptr) const;
    bool HasText(LPCTSTR lpstrId) const;
    size_t GetTextCount() const;
    void ResetTextMap();
    // Resolves the texts of every open window again (each on its own thread).
    void ReloadText();
    // A window that answers text ids itself before the language is asked.
    void SetTextQueryInterface(IQueryControlText* pInterface);

private:
    CResourceManager() = default;
};

}  // namespace DuiLib
