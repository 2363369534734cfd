// The text resource manager: language files and text ids.
#include "Internal.h"

#include <pugixml.hpp>

#include <shared_mutex>
#include <unordered_map>

namespace DuiLib {

namespace {
// Maps text ids to the wording of the loaded language and has open windows take up new wording.
// One process-wide state, guarded by a reader/writer lock, holds the language name, the id map and
// an optional query object. Loading runs from resource file to XML parse to a swap of the whole
// map, then a reload of the windows. Lookups ask the query object first, then the map, and fall
// back to the id itself.
struct TextState {
    mutable std::shared_mutex mutex;
    std::wstring language;
    std::unordered_map<std::wstring, std::wstring> texts;
    IQueryControlText* query = nullptr;
};
TextState& Texts() {
    static TextState* s = new TextState;  // lives to the end of the process
    return *s;
}
}  // namespace

CResourceManager& CResourceManager::GetInstance() {
    static CResourceManager instance;
    return instance;
}

// Only records the name, with null stored as empty; the texts change through LoadLanguage.
void CResourceManager::SetLanguage(LPCTSTR pstrLanguage) {
    std::unique_lock lock(Texts().mutex);
    Texts().language = pstrLanguage ? pstrLanguage : L"";
}

CDuiString CResourceManager::GetLanguage() const {
    std::shared_lock lock(Texts().mutex);
    return CDuiString(Texts().language);
}

bool CResourceManager::LoadLanguage(LPCTSTR pstrXml) {
    std::string content;
    if (!CPaintManagerUI::LoadResourceFile(pstrXml, content)) {
        detail::Log()->error("language file \"{}\" not found in the skin resources",
                             detail::ToUtf8(pstrXml ? pstrXml : L""));
        return false;
    }
    return LoadLanguageFromMemory(content.data(), content.size(), pstrXml);
}

bool CResourceManager::LoadLanguageFromMemory(const char* data, size_t size, LPCTSTR sourceName) {
    std::string source = detail::ToUtf8(sourceName ? sourceName : L"(memory)");
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_buffer(data, size, pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
        detail::Log()->error("language file \"{}\" is not valid XML: {} at offset {}", source, parsed.description(),
                             parsed.offset);
        return false;
    }
    pugi::xml_node root = doc.child("Res");
    if (!root) {
        detail::Log()->error("language file \"{}\" has no \"Res\" root element", source);
        return false;
    }
    std::unordered_map<std::wstring, std::wstring> texts;
    for (pugi::xml_node text : root.children("Text")) {
        std::string id = text.attribute("id").value();
        // A missing id attribute reads as empty too, so such entries are skipped. A missing value
        // is kept as an empty text, which GetText returns instead of the id.
        if (id.empty()) continue;
        // A repeated id keeps its first value.
        texts.emplace(detail::FromUtf8(id), detail::FromUtf8(text.attribute("value").value()));
    }
    {
        // The new map replaces the old one whole, so ids absent from the new file are gone. The
        // lock ends with this block because the mutex is not recursive: a GetText during the
        // reload below would otherwise block on it.
        std::unique_lock lock(Texts().mutex);
        Texts().texts = std::move(texts);
    }
    ReloadText();
    return true;
}

CDuiString CResourceManager::GetText(LPCTSTR lpstrId, LPCTSTR lpstrType) const {
    if (!lpstrId) return CDuiString();
    std::shared_lock lock(Texts().mutex);
    if (IQueryControlText* q = Texts().query) {
        // Runs under the shared lock, so an implementation must not call back into anything here
        // that takes the lock. A null or empty answer falls through to the map.
        LPCTSTR answer = q->QueryControlText(lpstrId, lpstrType);
        if (answer && *answer) return CDuiString(answer);
    }
    auto it = Texts().texts.find(lpstrId);
    return it == Texts().texts.end() ? CDuiString(lpstrId) : CDuiString(it->second);
}

bool CResourceManager::HasText(LPCTSTR lpstrId) const {
    std::shared_lock lock(Texts().mutex);
    // The null test comes first because a null pointer cannot become a map key.
    return lpstrId && Texts().texts.count(lpstrId) != 0;
}

size_t CResourceManager::GetTextCount() const {
    std::shared_lock lock(Texts().mutex);
    return Texts().texts.size();
}

// Leaves the language name and query object in place and does not reload the windows.
void CResourceManager::ResetTextMap() {
    std::unique_lock lock(Texts().mutex);
    Texts().texts.clear();
}

void CResourceManager::ReloadText() {
    DWORD self = GetCurrentThreadId();
    for (auto& [hwnd, thread] : detail::ManagerWindows()) {
        if (thread == self) {
            if (CPaintManagerUI* pm = detail::ManagerOf(hwnd)) pm->ReloadText();
        } else {
            // Controls belong to their window's thread: it resolves them itself.
            PostMessageW(hwnd, detail::ReloadTextMessage(), 0, 0);
        }
    }
}

// The pointer is borrowed and must stay valid until replaced; null turns the query off. The
// exclusive lock waits for running lookups, so once this returns none still uses the old object.
void CResourceManager::SetTextQueryInterface(IQueryControlText* pInterface) {
    std::unique_lock lock(Texts().mutex);
    Texts().query = pInterface;
}

}  // namespace DuiLib
