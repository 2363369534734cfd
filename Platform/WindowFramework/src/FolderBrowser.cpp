// SHBrowseForFolderW as a framework window (see ShlObjBrowse.h).
#include "ShlObjBrowse.h"

#include "FileAPI.h"
#include "Internal.h"

#include <cstring>
#include <string>

namespace DuiLib {
namespace {

// Runs a modal folder dialog and hands back the picked path as an item ID list that is in fact a
// NUL-ended wide string. SHBrowseForFolderW creates the dialog, blocks in ShowModal and then reads
// `chosen`, which stays empty unless Accept took a folder. SHGetPathFromIDListW reads such a list
// back as text, so it depends on the layout made here. The proposed folder comes from lParam, read
// as a wide string for both the edit and the desktop's chooser.
class CFolderBrowser : public detail::SystemDialog {
public:
    explicit CFolderBrowser(const BROWSEINFOW& bi) : m_bi(bi) {}

    CDuiString GetSkinFile() override {
        return L"<Window size=\"480,180\" caption=\"0,0,0,30\">"
               L"<VerticalLayout name=\"root\">"
               L"<Label name=\"title\" height=\"24\"/>"
               L"<Label name=\"status\" height=\"24\" visible=\"false\"/>"
               L"<Edit name=\"folder\" height=\"28\"/>"
               L"<Label name=\"error\" height=\"24\" visible=\"false\"/>"
               L"<HorizontalLayout height=\"32\"><Control/>"
               L"<Button name=\"okbtn\" text=\"OK\" width=\"80\"/>"
               L"<Button name=\"cancelbtn\" text=\"Cancel\" width=\"80\"/>"
               L"</HorizontalLayout></VerticalLayout></Window>";
    }
    void InitWindow() override {
        if (CControlUI* title = m_pm.FindControl(L"title")) title->SetText(m_bi.lpszTitle ? m_bi.lpszTitle : L"");
        if (CControlUI* status = m_pm.FindControl(L"status")) status->SetVisible((m_bi.ulFlags & BIF_STATUSTEXT) != 0);
        const auto* proposed = reinterpret_cast<LPCWSTR>(m_bi.lParam);
        if (CControlUI* folder = m_pm.FindControl(L"folder")) folder->SetText(proposed ? proposed : L"");
    }

    std::wstring chosen;

private:
    LPCTSTR PathEdit() const override { return L"folder"; }
    JovChooserRequest ChooserRequest() const override {
        JovChooserRequest request;
        request.kind = JovChooserKind::Folder;
        request.owner = m_bi.hwndOwner;
        request.title = m_bi.lpszTitle && *m_bi.lpszTitle ? m_bi.lpszTitle : L"Browse For Folder";
        // Shown open, so the proposed folder is the answer unless the person
        // goes elsewhere.
        if (const auto* proposed = reinterpret_cast<LPCWSTR>(m_bi.lParam)) request.folder = proposed;
        return request;
    }
    bool Accept() override {
        CControlUI* edit = m_pm.FindControl(L"folder");
        // Trailing separators are cut below so that the last part of the path is a name:
        // "/home/pics//" becomes "/home/pics". The size test keeps a lone "/" as the root.
        std::wstring path = edit ? std::wstring(edit->GetText().GetData()) : std::wstring();
        while (path.size() > 1 && (path.back() == L'/' || path.back() == L'\\')) path.pop_back();
        // An empty edit counts as a missing folder without a look at the file system.
        const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return Refuse(L"The folder does not exist.");
        chosen = path;
        Answer(IDOK);
        return true;
    }

    const BROWSEINFOW& m_bi;
};

}  // namespace
}  // namespace DuiLib

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW bi) {
    if (bi == nullptr) return nullptr;
    DuiLib::CFolderBrowser browser(*bi);
    if (browser.Create(bi->hwndOwner, L"Browse For Folder", UI_WNDSTYLE_DIALOG, UI_WNDSTYLE_EX_DIALOG) == nullptr)
        return nullptr;
    browser.CenterWindow();
    browser.ShowModal();
    // Accept never stores an empty path, so empty means the dialog closed without a choice.
    if (browser.chosen.empty()) return nullptr;
    const std::wstring& path = browser.chosen;
    if (bi->pszDisplayName) {
        const size_t cut = path.find_last_of(L"/\\");
        // "/home/pics" shows as "pics". The root "/" shows as itself, since the text after its
        // separator would be empty.
        std::wstring name = cut == std::wstring::npos || path.size() == 1 ? path : path.substr(cut + 1);
        // The caller's buffer is taken to hold MAX_PATH characters, so a longer name is cut to
        // leave room for the NUL.
        if (name.size() >= MAX_PATH) name.resize(MAX_PATH - 1);
        name.copy(bi->pszDisplayName, name.size());
        bi->pszDisplayName[name.size()] = L'\0';
    }
    // The list is the path, NUL-ended, in memory the caller frees with
    // CoTaskMemFree.
    auto* list = static_cast<wchar_t*>(::CoTaskMemAlloc((path.size() + 1) * sizeof(wchar_t)));
    if (list == nullptr) return nullptr;
    // The extra character copies the NUL, which is how SHGetPathFromIDListW finds the end.
    std::memcpy(list, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    return reinterpret_cast<PIDLIST_ABSOLUTE>(list);
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR path) {
    if (pidl == nullptr || path == nullptr) return FALSE;
    const std::wstring folder(reinterpret_cast<const wchar_t*>(pidl));
    // A path that does not fit MAX_PATH with its NUL is refused rather than cut, and `path` stays
    // untouched.
    if (folder.size() >= MAX_PATH) return FALSE;
    folder.copy(path, folder.size());
    path[folder.size()] = L'\0';
    return TRUE;
}
