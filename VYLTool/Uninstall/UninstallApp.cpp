/*
 * Takes the program from its first check to the removal of its own file. RunApp needs COM and the
 * language texts first, because the boxes draw on them, then fills one UninstallSession that
 * Confirm and the windows share by reference. A Yes from Confirm leads to the main window and the
 * message loop; the other verdicts end the program, two of them with a notice. After the loop, the
 * session's removeSelf flag decides whether the program file and its folder go too.
 */
#include "UninstallApp.h"

#include "CHttpThreadBase.h"
#include "CSetupMessageBox.h"
#include "CSetupShellFolder.h"
#include "CSystemTimeDispose.h"
#include "FileOps.h"
#include "LanguageManager.h"
#include "SetupCom.h"
#include "SetupConfig.h"

#include <cstdlib>

namespace jovuninstall {

namespace {

using setup::LanguageText;

// At least one character is kept, so "/" stays "/" and an empty path stays empty, while
// "/opt/jov//" becomes "/opt/jov". LooksLikeInstall relies on this when it compares with the root
// folder and the home folder.
std::wstring WithoutSlash(std::wstring path) {
    while (path.size() > 1 && (path.back() == L'/' || path.back() == L'\\')) path.pop_back();
    return path;
}

// A notice with one way on: both buttons close it.
void Notice(const wchar_t* textId) {
    setup::CInstallerMessageBox box;
    box.CreateMessageBoxWindow(1, LanguageText(L"id_q7client_uninstall"), LanguageText(textId),
                               LanguageText(L"id_ok_upper"), LanguageText(L"id_close"), nullptr);
}

}  // namespace

bool LooksLikeInstall(UninstallSession& session) {
    const std::wstring folder = WithoutSlash(session.programFolder);
    if (folder.empty() || folder == L"/") return false;
    wchar_t home[MAX_PATH] = {};
    // Both sides are trimmed, so a HOME of "/home/u/" still matches the folder "/home/u". With
    // HOME unset the call returns 0 and this test is skipped.
    if (GetEnvironmentVariableW(L"HOME", home, MAX_PATH) > 0 && WithoutSlash(home) == folder) return false;
    session.configRead = session.config.Load(folder);
    if (!session.configRead) return false;
    const std::wstring client = folder + L"/JOVClient";
    return FileOps::FileExist(client.c_str()) || FileOps::FileExist((client + L".exe").c_str());
}

// Asks up to three boxes, and a box answered otherwise than with the affirmative button ends in
// No. The client is ended before the last box, so a No there leaves the installation in place but
// the client closed.
Verdict Confirm(UninstallSession& session) {
    if (!LooksLikeInstall(session)) return Verdict::NotAnInstall;
    const std::wstring& version = session.config.Version;
    {
        setup::CUninstallerMessageBox box;
        const int result = box.CreateMessageBoxWindow(
            1, LanguageText(L"id_uninstall_q7games") + version,
            LanguageText(L"id_uninstall_confirm_tips_1") + version + LanguageText(L"id_uninstall_confirm_tips_2"),
            nullptr);
        if (result != setup::kAffirmative) return Verdict::No;
    }
    CSetupShellFolder shell;
    if (shell.FindRunProcess(L"JOVClient.exe")) {
        setup::CUninstallerMessageBox box;
        const int result = box.CreateMessageBoxWindow(
            2, L"JOVGames " + version + LanguageText(L"id_running_lower"),
            LanguageText(L"id_uninstall_running_exit_tips"), nullptr);
        if (result != setup::kAffirmative) return Verdict::No;
        bool ended = true;
        for (const wchar_t* name : {L"JOVClient.exe", L"JOVCLogger.exe", L"JOVCBrowser.exe"}) {
            // The kill stands before && so that the remaining programs are still tried after one
            // could not be ended. With the operands swapped, the first failure would skip the
            // rest.
            ended = shell.KillProcessFromName(name) != 0 && ended;
        }
        if (!ended) return Verdict::ClientStillRuns;
    }
    // Shown as it is when the configuration holds no install time.
    std::wstring days = L"1";
    if (!session.config.InstallTime.empty()) {
        CSystemTimeDispose::GetSystemWorkTimeString(session.config.InstallTime, days);
    }
    setup::CUninstallerMessageBox box;
    const int result = box.CreateMessageBoxWindow(
        3, LanguageText(L"id_uninstall_q7games_client") + version,
        LanguageText(L"id_using_q7games_tips_1") + L" " + days + L" " + LanguageText(L"id_using_q7games_tips_2") +
            LanguageText(L"id_leave_us_tips"),
        nullptr);
    return result == setup::kAffirmative ? Verdict::Yes : Verdict::No;
}

int RunApp(HINSTANCE instance) {
    setup::ScopedCom com;
    if (!com.Ready()) return 0;
    if (!setup::LoadLanguageZip(instance, kLanguageZipResource)) return 0;
    LanguageManager::GetInstance().Init();

    UninstallSession session;
    session.programFolder = WithoutSlash(FileOps::GetCurrentDir());
    // The whole path or none: a path cut at MAX_PATH would name another file.
    wchar_t self[FileOps::kMaxPath + 1] = {};
    const std::wstring selfPath = FileOps::GetMainProgramPath(self) ? std::wstring(self) : std::wstring();
    if (selfPath.empty()) return 0;
    // Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole string is the
    // name. The worker spares the entry with this name.
    session.ownName = selfPath.substr(selfPath.find_last_of(L"/\\") + 1);

    switch (Confirm(session)) {
        case Verdict::NotAnInstall: Notice(L"id_uninstall_not_an_install"); return 0;
        case Verdict::ClientStillRuns: Notice(L"id_uninstall_client_still_running"); return 0;
        case Verdict::No: return 0;
        case Verdict::Yes: break;
    }

    // Lives on this stack frame like the session it refers to, so both outlast the message loop.
    // The windows that follow it are allocated with new and delete themselves.
    CUnInstallMainWindow main(session);
    const DWORD style = WS_POPUPWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_DLGFRAME;
    if (main.Create(nullptr, LanguageText(L"id_q7client_uninstall").c_str(), style, 0x300 /* WS_EX_OVERLAPPEDWINDOW */) ==
        nullptr) {
        return 0;
    }
    main.CenterWindow();
    main.ShowWindow(true);
    DuiLib::CPaintManagerUI::MessageLoop();
    // The survey may still be on its way (it cuts itself off after 5 s).
    CHttpThreadBase::WaitForAllRequests(6000);

    if (session.removeSelf) {
        // On this platform a running program's file can go: no command
        // interpreter is needed. Then the folder, which is empty by now.
        DeleteFileW(selfPath.c_str());
        RemoveDirectoryW(session.programFolder.c_str());
    }
    return 0;
}

}  // namespace jovuninstall
