/*
 * Recognises game-page addresses by comparing them with prefixes built afresh from the settings on
 * each call.
 */
#include "BrowserManager/GamePages.h"

#include "NoCase.h"
#include "CSettings.h"

#include <cwctype>

namespace Browser {

std::vector<std::wstring> GamePagePrefixes() {
    std::vector<std::wstring> prefixes;
    for (const wchar_t* site : {L"PlaySite", L"PlaySiteFr", L"PlaySiteDe"})
        prefixes.push_back(CSettings::GetW(site) + L"/play/?game=");
    return prefixes;
}

bool IsGamePageUrl(const std::wstring& url) {
    for (const std::wstring& prefix : GamePagePrefixes()) {
        // The fixed part has 12 characters, so a prefix of 12 or fewer has no site address in
        // front of it.
        if (prefix.size() <= std::wstring(L"/play/?game=").size() || url.size() < prefix.size())
            continue;  // an edition without an address matches nothing
        if (jov::text::StartsWithNoCase(url, prefix))
            return true;
    }
    return false;
}

}  // namespace Browser
