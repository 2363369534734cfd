/*
 * Reads and updates an XML configuration file, fills placeholders in texts and points DuiLib at a
 * zip held in the program's resources. Load and Save both get their path from PathIn and step into
 * "VYLSystem" before looking for an element. LanguageText and LoadLanguageZip work on state that
 * DuiLib shares across the process, while FormatText depends only on its arguments.
 */
#include "SetupConfig.h"

#include "CMarkupXml.h"
#include "FileOps.h"
#include "UIlib.h"

namespace setup {

std::wstring SetupConfig::PathIn(const std::wstring& programFolder) {
    // Without a folder the result is the bare file name, relative to the current directory.
    if (programFolder.empty()) return kFileName;
    const wchar_t last = programFolder.back();
    return programFolder + (last == L'/' || last == L'\\' ? L"" : L"/") + kFileName;
}

bool SetupConfig::Load(const std::wstring& programFolder) {
    const std::wstring path = PathIn(programFolder);
    if (!FileOps::FileExist(path.c_str())) return false;
    CMarkupXml xml;
    if (!xml.Load(path) || !xml.FindElem(L"VYLSystem") || !xml.IntoElem()) return false;
    // Each element is looked up from the start: their order does not matter.
    auto read = [&xml](const wchar_t* name, std::wstring* value) {
        xml.ResetMainPos();
        if (!xml.FindElem(name)) return false;
        if (value) *value = xml.GetAttrib(L"Value");
        return true;
    };
    // Values are gathered in a separate object, so a missing element leaves the caller's earlier
    // values untouched.
    SetupConfig loaded;
    if (!read(L"Version", &loaded.Version) || !read(L"Language", &loaded.Language) ||
        !read(L"LastLoginUser", &loaded.LastLoginUser) || !read(L"InstallTime", &loaded.InstallTime) ||
        !read(L"LogServerAddr", nullptr)) {
        return false;
    }
    *this = loaded;
    return true;
}

bool SetupConfig::Save(const std::wstring& programFolder, const std::wstring& element, const std::wstring& value) {
    const std::wstring path = PathIn(programFolder);
    // The name is checked before the file is loaded, because it becomes a tag when the element has
    // to be added.
    if (!FileOps::FileExist(path.c_str()) || !CMarkupXml::IsValidName(element)) return false;
    CMarkupXml xml;
    if (!xml.Load(path) || !xml.FindElem(L"VYLSystem") || !xml.IntoElem()) return false;
    // Found or just added, the element is then the current one, which SetAttrib writes to.
    if (!xml.FindElem(element) && !xml.AddElem(element)) return false;
    if (!xml.SetAttrib(L"Value", value)) return false;
    // Private, as the client keeps it.
    return xml.Save(path, CMarkupXml::Access::OwnerOnly);
}

// One text and one number serve every placeholder: "%s-%s" with "A" gives "A-A", and "%d%%" with 7
// gives "7%". Inserted text is not scanned again, so a "%d" inside it stays as it is.
std::wstring FormatText(const std::wstring& format, const std::wstring& text, long long number) {
    std::wstring out;
    out.reserve(format.size() + text.size() + 8);
    for (size_t i = 0; i < format.size(); ++i) {
        // A percent sign at the very end has no partner and is copied as it stands.
        if (format[i] != L'%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        const wchar_t next = format[i + 1];
        if (next == L'%') {
            out += L'%';
            ++i;
        } else if (next == L's') {
            out += text;
            ++i;
        } else if (next == L'l' && i + 2 < format.size() && format[i + 2] == L's') {
            out += text;
            i += 2;
        } else if (next == L'd') {
            out += std::to_wstring(number);
            ++i;
        } else {
            // An unknown placeholder such as "%x" is kept: the percent sign is copied here and the
            // "x" on the next pass.
            out += format[i];
        }
    }
    return out;
}

std::wstring LanguageText(const wchar_t* id) {
    const DuiLib::CDuiString text = DuiLib::CResourceManager::GetInstance().GetText(id);
    return text.IsEmpty() ? std::wstring(id) : std::wstring(text.GetData());
}

bool LoadLanguageZip(HINSTANCE instance, int resourceId) {
    // Has to precede GetResourceDll, which falls back to this instance when no separate resource
    // module is set. Instance and resource type stay set even when the resource is then not found.
    DuiLib::CPaintManagerUI::SetInstance(instance);
    DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_ZIPRESOURCE);
    HINSTANCE module = DuiLib::CPaintManagerUI::GetResourceDll();
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"ZIPRES");
    if (found == nullptr) return false;
    HGLOBAL data = ::LoadResource(module, found);
    const DWORD size = ::SizeofResource(module, found);
    if (data == nullptr || size == 0) return false;
    const bool loaded = DuiLib::CPaintManagerUI::SetResourceZip(::LockResource(data), size);
    ::FreeResource(data);
    // Runs whether or not the zip was accepted; the result of SetResourceZip is held in `loaded`
    // until the return.
    DuiLib::CPaintManagerUI::SetResourcePath(DuiLib::CPaintManagerUI::GetInstancePath());
    return loaded;
}

}  // namespace setup
