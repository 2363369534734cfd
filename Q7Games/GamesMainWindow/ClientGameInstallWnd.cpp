#include "GamesMainWindow/ClientGameInstallWnd.h"

#include "CLogger.h"
#include "ClientConfigManager.h"
#include "FileAPI.h"
#include "GamesMainWindow/ClientGameText.h"
#include "ShlObj.h"
#include "ShlObjBrowse.h"
#include "WinUser.h"

#include <cstdio>

using namespace DuiLib;

namespace {

constexpr size_t kMaxPath = 260;
// The suite's own folder: its games go beside it, in the games folder.
constexpr const wchar_t* kSuitePart = L"JOVGames";
// The folder the game store makes each game's folder in (under the install
// root it is given).
constexpr const wchar_t* kGamesPart = L"Q7Games";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The separator a path is written with: "\" unless it has only "/".
wchar_t SeparatorOf(const std::wstring& path) {
    return path.find(L'\\') == std::wstring::npos && path.find(L'/') != std::wstring::npos ? L'/' : L'\\';
}

// True when `path` (ending with a separator) has `part` as its last part.
bool EndsWithPart(const std::wstring& path, const std::wstring& part) {
    if (path.size() < part.size() + 1 || !IsSeparator(path.back())) return false;
    const size_t start = path.size() - 1 - part.size();
    if (path.compare(start, part.size(), part) != 0) return false;
    return start == 0 || IsSeparator(path[start - 1]);
}

// `path` (ending with a separator) without its last part, the separator
// before it kept.
std::wstring WithoutLastPart(const std::wstring& path, const std::wstring& part) {
    return path.substr(0, path.size() - part.size() - 1);
}

}  // namespace

ClientGameInstallWnd::ClientGameInstallWnd(std::wstring gameName, std::wstring titlePicture, bool cover)
    : m_gameName(std::move(gameName)), m_titlePicture(std::move(titlePicture)), m_cover(cover) {}

std::wstring ClientGameInstallWnd::ApplyFolderRule(const std::wstring& folder) {
    if (folder.empty()) return folder;
    std::wstring out = folder;
    const wchar_t separator = SeparatorOf(out);
    if (!IsSeparator(out.back())) out += separator;
    // The folder shown is the one the game's own folder is made in, so the
    // player sees where the game goes: the games folder itself stays, the
    // suite's folder gives its games folder beside it, any other folder
    // gets one inside.
    if (EndsWithPart(out, kSuitePart))
        out = WithoutLastPart(out, kSuitePart) + kGamesPart + separator;
    else if (!EndsWithPart(out, kGamesPart))
        out += std::wstring(kGamesPart) + separator;
    // A cut path would name another folder than the one chosen.
    if (out.size() > kMaxPath) return {};
    return out;
}

std::wstring ClientGameInstallWnd::InstallFolderOf(const std::wstring& shown) {
    if (!EndsWithPart(shown, kGamesPart)) return {};
    return WithoutLastPart(shown, kGamesPart);
}

bool ClientGameInstallWnd::FreeBytesOf(const std::wstring& folder, uint64_t& bytes) {
    // The folder itself may not exist yet: its volume is the one of the
    // nearest parent that does.
    std::wstring path = folder;
    while (!path.empty()) {
        ULARGE_INTEGER available{};
        if (::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) {
            bytes = available.QuadPart;
            return true;
        }
        while (!path.empty() && IsSeparator(path.back())) path.pop_back();
        const size_t cut = path.find_last_of(L"\\/");
        if (cut == std::wstring::npos) break;
        path.resize(cut + 1);
    }
    return false;
}

std::wstring ClientGameInstallWnd::DefaultFolder() {
    PWSTR data = nullptr;
    std::wstring folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &data)) && data)
        folder = std::wstring(data) + L"/" + kGamesFolderName;
    ::CoTaskMemFree(data);
    return folder;
}

std::wstring ClientGameInstallWnd::GetInstallFolder() {
    CControlUI* label = m_pm.FindControl(_T("install_path_label"));
    return label ? InstallFolderOf(label->GetText().GetData()) : std::wstring();
}

bool ClientGameInstallWnd::ShowFolder(const std::wstring& folder) {
    const std::wstring shown = ApplyFolderRule(folder);
    if (shown.empty()) return false;
    if (CControlUI* label = m_pm.FindControl(_T("install_path_label"))) label->SetText(shown.c_str());
    return true;
}

void ClientGameInstallWnd::ShowFreeSpace() {
    CControlUI* label = m_pm.FindControl(_T("available_disk_label"));
    if (!label) return;
    uint64_t bytes = 0;
    FreeBytesOf(GetInstallFolder(), bytes);
    wchar_t number[64];
    std::swprintf(number, 64, L"%4.2f", static_cast<double>(bytes) / 1024.0 / 1024.0 / 1024.0);
    label->SetText(ClientGameText::Substitute(ClientGameText::Get(L"id_storage_space_available"), number).c_str());
}

bool ClientGameInstallWnd::HasRoom() {
    uint64_t bytes = 0;
    const std::wstring folder = GetInstallFolder();
    if (!folder.empty() && FreeBytesOf(folder, bytes) && bytes >= m_requiredBytes) return true;
    LOG_WARN(CLogger::getOutPutMsg("no room for a game in the chosen folder: {} bytes free"), "ClientGameInstallWnd",
             bytes);
    if (CControlUI* label = m_pm.FindControl(_T("available_disk_label")))
        label->SetText(ClientGameText::Substitute(ClientGameText::Get(L"id_storage_space_not_enough"), folder).c_str());
    return false;
}

void ClientGameInstallWnd::ChooseFolder() {
    const std::wstring title = ClientGameText::Get(L"id_select_folder");
    const std::wstring proposed = GetInstallFolder();
    BROWSEINFOW browse{};
    browse.hwndOwner = GetHWND();
    browse.lpszTitle = title.c_str();
    browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    browse.lParam = reinterpret_cast<LPARAM>(proposed.c_str());
    PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&browse);
    if (!chosen) return;
    wchar_t folder[MAX_PATH] = L"";
    const bool read = ::SHGetPathFromIDListW(chosen, folder) != FALSE;
    ::CoTaskMemFree(chosen);
    // A folder whose path is too long keeps the one shown before.
    if (!read || !ShowFolder(folder)) return;
    ShowFreeSpace();
}

void ClientGameInstallWnd::InitWindow() {
    std::wstring last = ClientConfigManager::GetInstance().ReadConfig(std::wstring(L"LastInstallPath"), std::wstring());
    if (last.empty() || !ShowFolder(last)) ShowFolder(DefaultFolder());
    if (CControlUI* name = m_pm.FindControl(_T("install_game_name"))) name->SetText(m_gameName.c_str());
    if (!m_titlePicture.empty()) {
        if (CControlUI* title = m_pm.FindControl(_T("vlay_title_bg"))) title->SetBkImage(m_titlePicture.c_str());
    }
    ShowFreeSpace();
    if (m_cover) {
        for (const wchar_t* name : {L"cover_top", L"cover_bottom", L"cover_left", L"cover_right"})
            if (CControlUI* cover = m_pm.FindControl(name)) cover->SetBkColor(0);
    }
}

void ClientGameInstallWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender) {
        const CDuiString name = msg.pSender->GetName();
        if (name == _T("install_btn")) {
            // A folder without room is refused here, before any download.
            if (!HasRoom()) return;
            m_result = kResultInstall;
            Close(kResultInstall);
            return;
        }
        if (name == _T("select_dir_btn")) {
            ChooseFolder();
            return;
        }
    }
    WindowImplBase::Notify(msg);
}

void ClientGameInstallWnd::OnFinalMessage(HWND hWnd) { WindowImplBase::OnFinalMessage(hWnd); }

void ClientDetailWnd::InitWindow() { m_install = m_pm.FindControl(_T("install_btn")); }

void ClientDetailWnd::Notify(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender == m_install) {
        Close(IDOK);
        return;
    }
    WindowImplBase::Notify(msg);
}
