// The uninstaller run as a program of its own with a thread that plays the
// user: it answers every box with its affirmative button, ticks the reasons
// JOV_PEER_REASONS names ("1,3"), starts the removal and closes the closing
// window. What it saw goes as "key=value" lines to the file JOV_PEER_REPORT
// names. Copied into a program folder as "Uninstall", it is the uninstaller
// of that folder.
#include "UIlib.h"
#include "UninstallApp.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace {

using DuiLib::CUIAutomation;

std::atomic<bool> g_done{false};

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void Report(const std::string& key, const std::wstring& value) {
    const char* path = std::getenv("JOV_PEER_REPORT");
    if (path == nullptr) return;
    std::ofstream out(path, std::ios::app);
    out << key << "=" << Narrow(value) << "\n";
}

// The shown page's affirmative button of a setup message box.
bool ClickAffirmative(DuiLib::CPaintManagerUI& pm) {
    auto* tab = static_cast<DuiLib::CTabLayoutUI*>(pm.FindControl(L"settingtab"));
    if (tab == nullptr) return false;
    auto* page = static_cast<DuiLib::CContainerUI*>(tab->GetItemAt(tab->GetCurSel()));
    if (page == nullptr) return false;
    DuiLib::CControlUI* button = page->FindSubControl(L"okbtn");
    if (button == nullptr) button = page->FindSubControl(L"errorokbtn");
    if (button == nullptr) return false;
    pm.SendNotify(button, DUI_MSGTYPE_CLICK);
    return true;
}

void PlayTheUser() {
    std::set<HWND> handled;
    const char* reasons = std::getenv("JOV_PEER_REASONS");
    while (!g_done) {
        if (HWND box = CUIAutomation::FindTopWindow(L"CMessageBoxWindow", nullptr, 0); box && !handled.count(box)) {
            handled.insert(box);
            std::wstring content;
            for (const wchar_t* name : {L"yesnocontent", L"okcanclecontent", L"smilecontent", L"content"}) {
                const std::wstring text = CUIAutomation::GetState(box, name).text;
                if (!text.empty()) content = text;
            }
            Report("box", CUIAutomation::GetState(box, L"textTitle").text + L"|" + content);
            CUIAutomation::Run(box, ClickAffirmative);
        }
        if (HWND main = CUIAutomation::FindTopWindow(L"CUnInstallMainWindow", nullptr, 0); main && !handled.count(main)) {
            handled.insert(main);
            for (const char* r = reasons ? reasons : ""; *r; ++r) {
                if (*r == '1') CUIAutomation::Click(main, L"causeone");
                if (*r == '2') CUIAutomation::Click(main, L"causetwo");
                if (*r == '3') CUIAutomation::Click(main, L"causethree");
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
