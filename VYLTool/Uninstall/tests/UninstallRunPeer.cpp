// The uninstaller run as a program of its own with a thread that plays the
// user: it answers every box with its affirmative button, ticks the reasons
// JOV_PEER_REASONS names ("13"), types JOV_PEER_TEXT as the reason, starts the removal and closes the closing
// window. What it saw goes as "key=value" lines to the file JOV_PEER_REPORT
// names. Copied into a program folder as "Uninstall", it is the uninstaller
// of that folder.
#include "SetupPeer.h"
#include "UIlib.h"
#include "UninstallApp.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

namespace {

using DuiLib::CUIAutomation;
using setup_peer::Report;

std::atomic<bool> g_done{false};

void PlayTheUser() {
    std::set<HWND> handled;
    const char* reasons = std::getenv("JOV_PEER_REASONS");
    while (!g_done) {
        if (HWND box = CUIAutomation::FindTopWindow(L"CMessageBoxWindow", nullptr, 0); box && !handled.count(box)) {
            handled.insert(box);
            Report("box", setup_peer::BoxText(box));
            setup_peer::AnswerBox(box, true);
        }
        if (HWND main = CUIAutomation::FindTopWindow(L"CUnInstallMainWindow", nullptr, 0); main && !handled.count(main)) {
            handled.insert(main);
            for (const char* r = reasons ? reasons : ""; *r; ++r) {
                if (*r == '1') CUIAutomation::Click(main, L"causeone");
                if (*r == '2') CUIAutomation::Click(main, L"causetwo");
                if (*r == '3') CUIAutomation::Click(main, L"causethree");
            }
            if (const char* text = std::getenv("JOV_PEER_TEXT")) {
                CUIAutomation::TypeText(main, L"uninstallcause", CCharacterConversion::GetUnicodeFromeUtf8(text).c_str());
                Report("textcount", CUIAutomation::GetState(main, L"textcount").text);
            }
            Report("cause", CUIAutomation::GetState(main, L"uninstallcause").text);
            CUIAutomation::Click(main, L"uninstallbtn");
        }
        if (HWND done = CUIAutomation::FindTopWindow(L"CUnInstallSuccessWindow", nullptr, 0);
            done && !handled.count(done)) {
            handled.insert(done);
            Report("success", CUIAutomation::GetState(done, L"successtext").text);
            CUIAutomation::Click(done, L"closebtn");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    std::thread user(PlayTheUser);
    const int code = jovuninstall::RunApp(instance);
    g_done = true;
    user.join();
    Report("exit", std::to_wstring(code));
    return code;
}
