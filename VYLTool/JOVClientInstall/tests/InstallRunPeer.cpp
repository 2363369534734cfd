// The installer run as a program of its own with a thread that plays the
// user: it answers boxes (JOV_PEER_BOX "other" for the other button, else
// the affirmative one), picks the folder JOV_PEER_INSTALL_DIR in the main
// window and starts the installation. What it saw goes to JOV_PEER_REPORT.
#include "InstallApp.h"
#include "SetupPeer.h"
#include "UIlib.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

namespace {

using DuiLib::CUIAutomation;
using setup_peer::Report;

// Set by the main thread and read by the user thread, hence atomic.
std::atomic<bool> g_done{false};

// An unset variable arrives as null and becomes an empty text.
std::wstring Wide(const char* text) { return CCharacterConversion::GetUnicodeFromeUtf8(text ? text : ""); }

// Polls for the installer's windows until g_done is set. A window's handle goes into `handled`
// before it is acted on, so each one is answered and reported once however often the loop sees it.
void PlayTheUser() {
    std::set<HWND> handled;
    // An unset JOV_PEER_BOX, or any value but "other", means the affirmative button.
    const bool affirmative = std::string(std::getenv("JOV_PEER_BOX") ? std::getenv("JOV_PEER_BOX") : "") != "other";
    const std::wstring folder = Wide(std::getenv("JOV_PEER_INSTALL_DIR"));
    while (!g_done) {
        if (HWND box = CUIAutomation::FindTopWindow(L"CMessageBoxWindow", nullptr, 0); box && !handled.count(box)) {
            handled.insert(box);
            Report("box", setup_peer::BoxText(box));
            setup_peer::AnswerBox(box, affirmative);
        }
        if (HWND main = CUIAutomation::FindTopWindow(L"CInstallMainWindow", nullptr, 0); main && !handled.count(main)) {
            handled.insert(main);
            CUIAutomation::Click(main, L"changedirbtn");
            if (HWND picker = CUIAutomation::FindTopWindow(L"CFolderPickerWindow", nullptr)) {
                CUIAutomation::Run(picker, [&](DuiLib::CPaintManagerUI& pm) {
                    DuiLib::CControlUI* edit = pm.FindControl(L"folderedit");
                    if (edit) edit->SetText(folder.c_str());
                    // Tells Run whether the edit control was there to take the folder.
                    return edit != nullptr;
                });
                CUIAutomation::Click(picker, L"okbtn");
                // The main window takes over the folder only after the picker has closed, so its
                // texts are read after this wait.
                CUIAutomation::WaitForWindowGone(picker);
            }
            Report("folder", CUIAutomation::GetState(main, L"installdirtext").text);
            Report("space", CUIAutomation::GetState(main, L"installinfo").text);
            CUIAutomation::Click(main, L"installbtn");
        }
        if (HWND progress = CUIAutomation::FindTopWindow(L"CInstallProgressWindow", nullptr, 0);
            progress && !handled.count(progress)) {
            handled.insert(progress);
            Report("progress", L"shown");
        }
        // The pause keeps the polling from taking a whole processor.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    std::thread user(PlayTheUser);
    const int code = jovinstall::RunApp(instance);
    // Must come before the join, or the loop in PlayTheUser would never end. The exit code is
    // reported after the join, so it follows everything the user thread wrote.
    g_done = true;
    user.join();
    Report("exit", std::to_wstring(code));
    return code;
}
