// The client's start-up run as a program of its own, with a thread that
// plays the user: it waits for the login window and declines or accepts it,
// waits for the main window and its start page and closes it. What it saw
// goes as "key=value" lines to the file named by JOV_PEER_REPORT.
//
// JOV_PEER_LOGIN: "decline" (the login window's close button), "accept"
// (the stand-in's test account typed in and the login button), "auto" (no
// click: the window logs in by itself with the remembered token),
// "hold" (waits until the file JOV_PEER_RELEASE exists, then declines),
// "none" (no user at all), "closeUpdate" (waits for the update guidance
// window to show its failure, reports the text and closes it). JOV_PEER_ENGINE_BUSY=1 starts the browser engine
// before the client does. JOV_PEER_KEEP_OPEN=1: the main window is left
// open (the test ends the client otherwise), and the start page, as its
// script could, sets a lasting cookie "runCookie" first. JOV_PEER_GAME_PANE=1:
// once the start page is there, waits for the client-game pane to name a
// game and reports what it shows. JOV_PEER_CLEAR_CACHE=1: once the start page
// is there, chooses "Clear Cache" in the main menu and confirms it (the
// client then closes by itself; the client the cleaner starts again does not
// clear once more).
#include "App/CCommandParam.h"
#include "App/CProcessApp.h"
#include "BrowserEngine.h"
#include "CCharacterConversion.h"
#include "Q7GameManager.h"
#include "UIlib.h"
#include "windows.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex g_reportLock;
// Set once RunApp has returned: nothing the user waits for comes any more.
std::atomic<bool> g_runDone{false};

void Report(const std::string& key, const std::string& value) {
    const char* path = std::getenv("JOV_PEER_REPORT");
    if (path == nullptr)
        return;
    std::lock_guard<std::mutex> lock(g_reportLock);
    std::ofstream out(path, std::ios::app);
    out << key << "=" << value << "\n";
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    CCharacterConversion::UnicodeToUtf8(text, out);
    return out;
}

HWND WaitForWindow(const wchar_t* className, const wchar_t* title, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline && !g_runDone) {
        if (HWND found = FindWindowW(className, title))
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

void PlayTheUser(const std::string& mode, CProcessApp* app) {
    using DuiLib::CUIAutomation;
    if (mode == "closeUpdate") {
        HWND guide = CUIAutomation::FindTopWindow(L"CUpdateGuidanceWindow", nullptr, 30000);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (guide && !CUIAutomation::GetState(guide, L"closebtn").visible &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (guide == nullptr) return;
        Report("updateFailure", Narrow(CUIAutomation::GetState(guide, L"checkupdatelb").text));
        CUIAutomation::Click(guide, L"closebtn");
        return;
    }
    // A login window that logs in by itself may be gone before it is seen.
    HWND login = mode == "auto" ? nullptr : CUIAutomation::FindTopWindow(nullptr, L"JOVLogin", 30000);
    Report("login", login ? "1" : "0");
    if (login != nullptr)
        Report("cacheRoot", Narrow(app->GetRootCachePath()));

    if (mode == "hold") {
        const char* release = std::getenv("JOV_PEER_RELEASE");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (release && !std::filesystem::exists(release) && std::chrono::steady_clock::now() < deadline &&
               !g_runDone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (login != nullptr && (mode == "decline" || mode == "hold"))
        CUIAutomation::Click(login, L"closebtn");
    if (login != nullptr && mode == "accept") {
        CUIAutomation::TypeText(login, L"usernameedit", L"player@jovgames.test");
        CUIAutomation::TypeText(login, L"passwordedit", L"password1");
        CUIAutomation::Click(login, L"loginbtn");
    }
    if (mode != "accept" && mode != "auto")
        return;

    HWND mainWindow = WaitForWindow(L"JOVCMainWindow", L"JOVGames", 30000);
    Report("mainWindow", mainWindow ? "1" : "0");
    if (mainWindow == nullptr)
        return;
    CefTestPage::WaitUntil([] { return !CefTestPage::Browsers().empty(); }, 30000);
    auto browsers = CefTestPage::Browsers();
    if (!browsers.empty()) {
        CefRefPtr<CefTestPage> page = CefTestPage::Of(browsers.front());
        bool loaded = page->WaitForLoads(1, 30000);
        auto loads = page->Loads();
        if (loaded && !loads.empty()) {
            Report("startPage", loads.front().url);
            Report("startPageOk", loads.front().ok ? "1" : "0");
        }
    }
    const char* gamePane = std::getenv("JOV_PEER_GAME_PANE");
    if (gamePane != nullptr && std::string(gamePane) == "1") {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (CUIAutomation::GetState(mainWindow, L"detail_name_label").text.empty() &&
               std::chrono::steady_clock::now() < deadline && !g_runDone)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Report("gamePane", Narrow(CUIAutomation::GetState(mainWindow, L"detail_name_label").text));
        Report("gameButton", Narrow(CUIAutomation::GetState(mainWindow, L"game_btn").text));
        Report("gameView", CUIAutomation::GetState(mainWindow, L"client_game_view").visible ? "1" : "0");
    }
    const char* clearCache = std::getenv("JOV_PEER_CLEAR_CACHE");
    if (clearCache != nullptr && std::string(clearCache) == "1") {
        // Once: the client the cleaner starts again inherits this process's
        // environment.
        SetEnvironmentVariableW(L"JOV_PEER_CLEAR_CACHE", nullptr);
        PostMessageW(mainWindow, 1125, 6, 0);
        HWND confirm = CUIAutomation::FindTopWindow(L"CClearAcheWindow", nullptr, 30000);
        Report("clearCacheAsked", confirm ? "1" : "0");
        if (confirm != nullptr) CUIAutomation::Click(confirm, L"cleanbtn");
        return;
    }
    const char* keepOpen = std::getenv("JOV_PEER_KEEP_OPEN");
    if (keepOpen != nullptr && std::string(keepOpen) == "1") {
        bool cookieSet = false;
        CefRefPtr<CefCookieManager> cookies = CefCookieManager::GetGlobalManager(nullptr);
        if (cookies && !browsers.empty()) {
            CefCookie cookie;
            cookie.name = "runCookie";
            cookie.value = "kept";
            cookie.path = "/";
            cookie.has_expires = 1;
            cookie.expires = CefBaseTime::FromTimeT(std::time(nullptr) + 86400);
            cookieSet = cookies->SetCookie(CefTestPage::Of(browsers.front())->Loads().front().url, cookie, nullptr);
        }
        Report("keptOpen", cookieSet ? "1" : "0");
        return;
    }
    PostMessageW(mainWindow, WM_CLOSE, 0, 0);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    CCommandParam param(commandLine != nullptr ? commandLine : L"");
    CProcessApp app(instance, 1);

    const char* modeText = std::getenv("JOV_PEER_LOGIN");
    const std::string mode = modeText ? modeText : "none";
    std::thread user;
    if (mode != "none")
        user = std::thread(PlayTheUser, mode, &app);

    // JOV_PEER_ENGINE_BUSY=1: the engine already runs, so the client's own
    // start of it fails.
    const char* busy = std::getenv("JOV_PEER_ENGINE_BUSY");
    const bool engineBusy = busy != nullptr && std::string(busy) == "1";
    if (engineBusy) {
        CefSettings settings;
        settings.no_sandbox = 1;
        settings.log_severity = LOGSEVERITY_DISABLE;
        CefInitialize(CefMainArgs(instance), settings, nullptr, nullptr);
    }

    int code = app.RunApp(&param);
    g_runDone = true;
    if (engineBusy)
        CefShutdown();
    if (user.joinable())
        user.join();
    Report("exit", std::to_string(code));
    Report("autoLogin", param.autoLogin ? "1" : "0");
    Report("severalClients", Q7GameManager::getInstance().CanShowClientGameTab() ? "0" : "1");
    return code;
}
