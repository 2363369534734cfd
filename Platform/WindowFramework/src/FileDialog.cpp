// GetOpenFileNameW as a framework window (see commdlg.h).
#include "commdlg.h"

#include "FileAPI.h"
#include "Internal.h"

#include <string>
#include <vector>

namespace DuiLib {
namespace {

// Runs a modal file-open dialog and writes the answer back into the caller's OPENFILENAMEW.
// GetOpenFileNameW checks the structure, creates the dialog around a reference to it and blocks in
// ShowModal. InitWindow fills the controls from the structure, ChooserRequest turns it into a
// question for the desktop's chooser, and Accept checks the path in the edit before storing it.
// The `chosen` flag carries success out, so a refused or cancelled dialog leaves the caller's
// buffer as it was.
bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

// The first description of a filter list ("Pictures\0*.png\0\0").
std::wstring FirstFilterText(LPCWSTR filter) { return filter ? std::wstring(filter) : std::wstring(); }

// Every pair of a filter list.
std::vector<JovChooserFilter> Filters(LPCWSTR list) {
    std::vector<JovChooserFilter> filters;
    // Stepping by size + 1 passes each string's NUL. For "Pictures\0*.png\0\0" p moves 9, then 6,
    // and lands on the closing NUL, which ends the loop. A null list gives no filters.
    for (const wchar_t* p = list; p && *p;) {
        JovChooserFilter filter;
        filter.name = p;
        p += filter.name.size() + 1;
        filter.patterns = p;
        p += filter.patterns.size() + 1;
        filters.push_back(std::move(filter));
        // With empty patterns p has already moved past the closing NUL, so another turn would read
        // beyond the list.
        if (filters.back().patterns.empty()) break;  // a list cut short
    }
    return filters;
}

class CFileOpenDialog : public detail::SystemDialog {
public:
    explicit CFileOpenDialog(OPENFILENAMEW& ofn) : m_ofn(ofn) {}

    CDuiString GetSkinFile() override {
        return L"<Window size=\"480,150\" caption=\"0,0,0,30\">"
               L"<VerticalLayout name=\"root\">"
               L"<Label name=\"filter\" height=\"24\"/>"
               L"<Edit name=\"filename\" height=\"28\"/>"
               L"<Label name=\"error\" height=\"24\" visible=\"false\"/>"
               L"<HorizontalLayout height=\"32\"><Control/>"
               L"<Button name=\"okbtn\" text=\"Open\" width=\"80\"/>"
               L"<Button name=\"cancelbtn\" text=\"Cancel\" width=\"80\"/>"
               L"</HorizontalLayout></VerticalLayout></Window>";
    }
    void InitWindow() override {
        if (CControlUI* filter = m_pm.FindControl(L"filter")) filter->SetText(FirstFilterText(m_ofn.lpstrFilter).c_str());
        if (CControlUI* name = m_pm.FindControl(L"filename")) name->SetText(m_ofn.lpstrFile);
    }

    bool chosen = false;

private:
    LPCTSTR PathEdit() const override { return L"filename"; }
    JovChooserRequest ChooserRequest() const override {
        JovChooserRequest request;
        request.kind = JovChooserKind::OpenFile;
        request.owner = m_ofn.hwndOwner;
        request.title = m_ofn.lpstrTitle && *m_ofn.lpstrTitle ? m_ofn.lpstrTitle : L"Open";
        request.filters = Filters(m_ofn.lpstrFilter);
        // nFilterIndex counts from 1 and the request from 0: 2 becomes 1, while 0 and 1 both give
        // the first filter.
        request.filter = m_ofn.nFilterIndex > 0 ? m_ofn.nFilterIndex - 1 : 0;
        // A proposed name with a folder shows that folder (and the file, when
        // it is there), as on Windows; else the initial folder.
        const std::wstring proposed = m_ofn.lpstrFile;
        const size_t cut = proposed.find_last_of(L"/\\");
        if (cut != std::wstring::npos) {
            // A cut at 0 keeps the root itself: "/a.png" gives "/", and "/home/a.png" gives
            // "/home".
            request.folder = proposed.substr(0, cut == 0 ? 1 : cut);
            request.selected = proposed;
        } else if (m_ofn.lpstrInitialDir) {
            request.folder = m_ofn.lpstrInitialDir;
        }
        return request;
    }
    bool Accept() override {
        CControlUI* edit = m_pm.FindControl(L"filename");
        const std::wstring path = edit ? std::wstring(edit->GetText().GetData()) : std::wstring();
        if (path.empty() || IsSeparator(path.back())) return Refuse(L"Choose a file.");
        // nMaxFile includes the NUL, so a buffer of 260 takes at most 259 characters. The
        // unbounded copy below relies on this check.
        if (path.size() + 1 > m_ofn.nMaxFile) return Refuse(L"The path is too long.");
        const size_t cut = path.find_last_of(L"/\\");
        // Either flag asks for the folder, so a missing folder is reported as such before the file
        // is looked up. A bare name or a file in the root skips this.
        if (m_ofn.Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) {
            if (cut != std::wstring::npos && cut > 0) {
                const DWORD folder = ::GetFileAttributesW(path.substr(0, cut).c_str());
                if (folder == INVALID_FILE_ATTRIBUTES || !(folder & FILE_ATTRIBUTE_DIRECTORY))
                    return Refuse(L"The folder does not exist.");
            }
        }
        if (m_ofn.Flags & OFN_FILEMUSTEXIST) {
            const DWORD file = ::GetFileAttributesW(path.c_str());
            if (file == INVALID_FILE_ATTRIBUTES || (file & FILE_ATTRIBUTE_DIRECTORY))
                return Refuse(L"The file does not exist.");
        }
        path.copy(m_ofn.lpstrFile, path.size());
        // std::wstring::copy writes no terminator.
        m_ofn.lpstrFile[path.size()] = L'\0';
        const size_t nameStart = cut == std::wstring::npos ? 0 : cut + 1;
        m_ofn.nFileOffset = static_cast<WORD>(nameStart);
        // For "/home/a.png" the name starts at 6 and the extension at 8. A dot in a folder name
        // does not count: "/a.b/c" has no extension, and the offset is 6, the place of the NUL.
        const size_t dot = path.find_last_of(L'.');
        m_ofn.nFileExtension =
            static_cast<WORD>(dot == std::wstring::npos || dot < nameStart ? path.size() : dot + 1);
        chosen = true;
        Answer(IDOK);
        return true;
    }

    OPENFILENAMEW& m_ofn;
};

}  // namespace
}  // namespace DuiLib

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) {
    // lpstrFile is both the proposed name and the place for the answer, so the dialog cannot run
    // without it.
    if (ofn == nullptr || ofn->lpstrFile == nullptr || ofn->nMaxFile == 0) return FALSE;
    DuiLib::CFileOpenDialog dialog(*ofn);
    const wchar_t* title = ofn->lpstrTitle && *ofn->lpstrTitle ? ofn->lpstrTitle : L"Open";
    if (dialog.Create(ofn->hwndOwner, title, UI_WNDSTYLE_DIALOG, UI_WNDSTYLE_EX_DIALOG) == nullptr) return FALSE;
    dialog.CenterWindow();
    dialog.ShowModal();
    return dialog.chosen ? TRUE : FALSE;
}
