/*
 * Decides whether and how the installer runs, then drives its message loop. RunApp loads the
 * language texts and COM, checks the page engine's version and lets CheckBeforeInstall choose
 * between quitting, the main window and a reinstall. That choice rests on the recorded install
 * folder and the configuration below it, both read afresh on every lookup. RunApp owns the main
 * window and deletes it after the loop, while the progress window deletes itself. The texts must
 * be loaded before the first box, since the boxes ask for them by id.
 */
#include "InstallApp.h"

#include "CSetupMessageBox.h"
#include "CSetupShellFolder.h"
#include "InstallWindows.h"
#include "LanguageManager.h"
#include "SetupCom.h"
#include "SetupConfig.h"

#include <cwctype>

namespace jovinstall {

namespace {

using setup::LanguageText;

// The version the embedded page engine gives for the browser control.
constexpr const wchar_t* kPageEngineVersion = L"11.0";
// Where the affirmative button of the browser note leads.
constexpr const wchar_t* kBrowserDownloadPage = L"https://www.microsoft.com/download/internet-explorer.aspx";

// The number a version text starts with; -1 when there is none or no ".".
long Major(const std::wstring& version) {
    const size_t dot = version.find(L'.');
    if (dot == std::wstring::npos || dot == 0) return -1;
    long value = 0;
    for (size_t i = 0; i < dot; ++i) {
        // The bound is tested before the multiplication, so the result is at most 100000 * 10 + 9
        // = 1000009, and EmulationValue's product 1000009000 still fits a DWORD. "9.11.1" stops at
        // its first dot and gives 9.
        if (!std::iswdigit(version[i]) || value > 100000) return -1;
        value = value * 10 + (version[i] - L'0');
    }
    return value;
}

// The recorded folder is the parent of the program folder: "/a/JOVGames" gives
// "/a/JOVGames/VYLInstall". Both callers take an empty result as nothing installed.
std::wstring InstalledProgramFolder() {
    wchar_t folder[MAX_PATH] = {};
    CSetupShellFolder shell;
    if (!shell.GetOldVYLInstallDir(folder) || folder[0] == L'\0') return L"";
    return std::wstring(folder) + L"/VYLInstall";
}

}  // namespace

std::wstring BrowserVersionValue(const wchar_t* name) {
    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kBrowserKey, 0, KEY_READ, &key);
    // Only a missing key falls back to the engine's version. A key that cannot be opened for
    // another reason gives an empty text, which BrowserTooOld counts as too old because Major
    // returns -1.
    if (opened == ERROR_FILE_NOT_FOUND) return kPageEngineVersion;
    if (opened != ERROR_SUCCESS) return L"";
    // At most 64 bytes of the value.
    wchar_t buffer[64 / sizeof(wchar_t) + 1] = {};
    // The buffer has one element more than these 64 bytes fill. It stays zero, so a value stored
    // without a terminator still ends; a longer value makes the query fail.
    DWORD size = 64;
    DWORD type = 0;
    const LSTATUS read = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ) return L"";
    return std::wstring(buffer);
}

bool BrowserTooOld(const std::wstring& version) { return Major(version) < 9; }

DWORD EmulationValue(const std::wstring& svcVersion) {
    const long major = Major(svcVersion);
    return major < 0 ? 0 : static_cast<DWORD>(major) * 1000;
}

bool GetInstalledVersion(std::wstring& version) {
    const std::wstring folder = InstalledProgramFolder();
    setup::SetupConfig config;
    if (folder.empty() || !config.Load(folder)) return false;
    version = config.Version;
    return true;
}

bool GetInstalledLanguage(std::wstring& language) {
    const std::wstring folder = InstalledProgramFolder();
    setup::SetupConfig config;
    if (folder.empty() || !config.Load(folder)) return false;
    language = config.Language;
    return true;
}

int CheckBeforeInstall() {
    CSetupShellFolder shell;
    if (shell.FindRunProcess(L"JOVClient.exe")) {
        setup::CInstallerMessageBox box;
        if (box.CreateMessageBoxWindow(1, LanguageText(L"id_q7games_installation_wizard"),
                                       LanguageText(L"id_installation_client_running_tips"), nullptr) != 0) {
            return 0;
        }
        if (!shell.KillProcessFromName(L"JOVClient.exe")) return 0;
    }
    // The results are ignored: these two do not hold up the installation as the client does. They
    // are ended before the version question, so they stay ended even when the user then declines.
    shell.KillProcessFromName(L"JOVCLogger.exe");
    shell.KillProcessFromName(L"JOVCBrowser.exe");
    std::wstring installed;
    // Without a readable configuration this is a fresh install, even where an old folder is
    // recorded.
    if (!GetInstalledVersion(installed)) return 1;
    // Ordinal comparison of the texts, as the installed base expects.
    if (installed.compare(kInstallerVersion) > 0) {
        setup::CInstallerMessageBox box;
        if (box.CreateMessageBoxWindow(1, LanguageText(L"id_q7games_installation_wizard"),
                                       LanguageText(L"id_installation_roll_back_tips"), nullptr) != 0) {
            return 0;
        }
    }
    return 2;
}

int RunApp(HINSTANCE instance) {
    if (!setup::LoadLanguageZip(instance, kLanguageZipResource)) return 0;
    LanguageManager::GetInstance().Init();

    setup::ScopedCom com;
    if (!com.Ready()) return 0;

    if (BrowserTooOld(BrowserVersionValue(L"Version"))) {
        setup::CInstallerMessageBox box;
        if (box.CreateMessageBoxWindow(1, LanguageText(L"id_note"), LanguageText(L"id_older_internet_explorer_tips"),
                                       LanguageText(L"id_upgrade_ie"), LanguageText(L"id_install_q7"),
                                       nullptr) == setup::kAffirmative) {
            ShellExecuteW(nullptr, L"open", kBrowserDownloadPage, nullptr, nullptr, SW_SHOWNORMAL);
            return 0;
        }
    }

    CInstallMainWindow* main = nullptr;
    switch (CheckBeforeInstall()) {
        case 0: return 1;
        case 1: {
            main = new CInstallMainWindow();
            if (main->Create(nullptr, LanguageText(L"id_q7client_install").c_str(), 0x96C80000u, 0x300) == nullptr) {
                delete main;
                return 1;
            }
            main->CenterWindow();
            main->ShowWindow(true);
            break;
        }
        default: {
            wchar_t folder[MAX_PATH] = {};
            CSetupShellFolder().GetOldVYLInstallDir(folder);
            std::wstring language;
            // Read before the payload is unpacked; FinishInstall writes it back, so a reinstall
            // keeps the language.
            if (!GetInstalledLanguage(language) || language.empty()) language = L"English";
            auto* progress = new CInstallProgressWindow();
            // On false the object has already deleted itself and must not be touched here.
            if (!progress->StartInstall(folder, language)) return 1;
            break;
        }
    }
    DuiLib::CPaintManagerUI::MessageLoop();
    // Null after a reinstall, where the delete does nothing.
    delete main;
    return 1;
}

}  // namespace jovinstall
