#include "App/CStartCheck.h"

#include "BrowserEngine.h"
#include "UpdateRecoveryNames.h"
#include "windows.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace {

std::wstring Trimmed(const std::wstring& text) {
    const size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The library files of `folder` (with "/"): what the program folder ships.
std::vector<std::wstring> LibrariesIn(const std::wstring& folder) {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((folder + L"*.so").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return found;
    do {
        const std::wstring name = data.cFileName;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && EndsWith(name, L".so")) found.push_back(name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return found;
}

}  // namespace

bool CStartCheck::IsCheckLine(const std::wstring& arguments) {
    const std::wstring line = Trimmed(arguments);
    const std::wstring switchName = kClientCheckSwitch;
    if (line.size() != switchName.size() || (line[0] != L'-' && line[0] != L'/')) return false;
    for (size_t i = 1; i < line.size(); ++i) {
        if (std::towlower(line[i]) != std::towlower(switchName[i])) return false;
    }
    return true;
}

int CStartCheck::Run(const std::wstring& programFolder) {
    int code = kClientCheckWhole;
    // The page engine, which the client loads only once its first window is
    // up: missing or broken, the new version would show no page. Loaded
    // first and kept, so the libraries below never unload what it brought.
    std::string why;
    if (!CefLoadPageEngine(&why)) {
        std::fwprintf(stderr, L"JOVClient: the page engine cannot be loaded (%s)\n", why.c_str());
        code = kClientCheckBroken;
    }
    for (const std::wstring& name : LibrariesIn(programFolder)) {
        const std::wstring path = programFolder + name;
        HMODULE module = ::LoadLibraryW(path.c_str());
        if (module == nullptr) {
            std::fwprintf(stderr, L"JOVClient: %ls cannot be loaded (error %lu)\n", path.c_str(),
                          static_cast<unsigned long>(::GetLastError()));
            code = kClientCheckBroken;
            continue;
        }
        ::FreeLibrary(module);
    }
    return code;
}
