// The updater run as a program of its own with a thread that plays the user:
// it answers every message box with its button and writes what the box said
// to the file JOV_PEER_REPORT names ("box=<title>|<text>", one line a box),
// so tests of the program see what the player was told. Without
// JOV_PEER_REPORT it still answers.
#include "SetupPeer.h"
#include "UIlib.h"
#include "UpdateApp.h"

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace {

std::atomic<bool> g_done{false};

void PlayTheUser() {
    using DuiLib::CUIAutomation;
    std::set<HWND> handled;
    while (!g_done) {
        if (HWND box = CUIAutomation::FindTopWindow(L"CMessageBoxWindow", nullptr, 0); box && !handled.count(box)) {
            handled.insert(box);
            setup_peer::Report("box", setup_peer::BoxText(box));
            setup_peer::AnswerBox(box, true);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    std::thread user(PlayTheUser);
    const int code = jovupdate::RunApp(instance, commandLine ? commandLine : L"");
    g_done = true;
    user.join();
    return code;
}
