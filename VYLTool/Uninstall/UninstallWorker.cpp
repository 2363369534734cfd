#include "UninstallWorker.h"

#include "CSetupShellFolder.h"

#include <algorithm>

namespace {

struct Entry {
    std::wstring name;
    DWORD attributes;
};

std::vector<Entry> List(const std::wstring& folder) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((folder + L"/*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return entries;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") entries.push_back({name, data.dwFileAttributes});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return entries;
}

bool IsRealFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

UninstallWorker::UninstallWorker(std::wstring programFolder, std::wstring keepName)
    : m_program(std::move(programFolder)), m_keep(std::move(keepName)) {
    while (m_program.size() > 1 && (m_program.back() == L'/' || m_program.back() == L'\\')) m_program.pop_back();
}

bool UninstallWorker::Start(HWND window) {
    if (m_thread.joinable()) return false;
    m_window = window;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void UninstallWorker::Stop() {
    m_stop = true;
    Join();
}

void UninstallWorker::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

std::vector<std::wstring> UninstallWorker::Failures() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_failures;
}

std::wstring UninstallWorker::FailureList(const std::vector<std::wstring>& failures, size_t shown) {
    std::wstring list;
    for (size_t i = 0; i < failures.size() && i < shown; ++i) list += (i == 0 ? L"" : L", ") + failures[i];
    if (failures.size() > shown) list += list.empty() ? L"..." : L", ...";
    return list;
}

void UninstallWorker::Post(UINT message, WPARAM wParam) const {
    if (m_window) PostMessageW(m_window, message, wParam, 0);
}

void UninstallWorker::Failed(const std::wstring& rel) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_failures.push_back(rel);
}

void UninstallWorker::Run() {
    RemoveRegistrations();
    if (!m_stop) DeleteInstallFiles();
    Post(WM_UNINSTALL_FINISH);
}

void UninstallWorker::RemoveRegistrations() {
    CSetupShellFolder shell;
    shell.DeleteRegistry();
    // The client's own start at logon, when the player had chosen it: the
    // program it names goes now.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        shell.DeleteRegistryValueFromStartup(root, CSetupShellFolder::kUserRunKey, CSetupShellFolder::kClientRunValue);
    shell.DeleteVYLQuickWay();
    // What may still hold files of the folder; the client was ended before.
    // Each end may wait a few seconds: a stop request is honoured between
    // them, so closing the window never waits for all three.
    for (const wchar_t* name : {L"JOVCLogger.exe", L"JOVCBrowser.exe", L"JOVService.exe"}) {
        if (m_stop) return;
        shell.KillProcessFromName(name);
    }
}

bool UninstallWorker::DeleteInstallFiles() {
    const std::vector<Entry> entries = List(m_program);
    Post(WM_UNINSTALL_RANGE, entries.size());
    for (const Entry& entry : entries) {
        if (m_stop) break;
        if (entry.name == m_keep) continue;
        const std::wstring path = m_program + L"/" + entry.name;
        if (IsRealFolder(entry.attributes)) {
            DeleteTree(path, entry.name);
            continue;
        }
        // A file, or a link of any kind: the link goes, never its target.
        if (!DeleteFileW(path.c_str())) Failed(entry.name);
        Post(WM_UNINSTALL_STEP);
    }
    return !m_stop && Failures().empty();
}

void UninstallWorker::DeleteTree(const std::wstring& path, const std::wstring& rel) {
    for (const Entry& entry : List(path)) {
        if (m_stop) return;
        const std::wstring child = path + L"/" + entry.name;
        const std::wstring childRel = rel + L"/" + entry.name;
        if (IsRealFolder(entry.attributes)) {
            DeleteTree(child, childRel);
        } else if (!DeleteFileW(child.c_str())) {
            Failed(childRel);
        }
    }
    if (m_stop) return;
    if (!RemoveDirectoryW(path.c_str())) {
        // A folder left because of a file inside is already told by that file.
        if (!List(path).empty()) return;
        Failed(rel + L"/");
    }
}
