// A shipped skin's window opened by a test of its own on the display: the
// skin XML (read from the source tree's Skin folder, as the client reads
// it from its zip) built into a WindowImplBase that lives on a UI thread of
// its own, so the test's thread can watch the X server, move the pointer
// and use the framework's automation as a person and a driver would.
#pragma once

#include <UIlib.h>
#include <windows.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace jov::testing {

// The skin's files under one root as the client's zip and the setup
// programs' resource archive hold them (the client's folders, and the setup
// programs' own images beside the client's under Resource/), made the
// framework's resource folder, with the English texts; removed at the end.
class SkinRoot {
public:
    explicit SkinRoot(const std::string& skinSource) {
        namespace fs = std::filesystem;
        char pattern[] = "/tmp/jov-desktop-skin-XXXXXX";
        if (!::mkdtemp(pattern)) return;
        m_root = pattern;
        for (const char* folder : {"SkinXml", "sysbtn", "Language"})
            fs::create_directory_symlink(skinSource + "/" + folder, m_root + "/" + folder);
        fs::create_directory(m_root + "/Resource");
        for (const auto& entry : fs::directory_iterator(skinSource + "/Resource"))
            fs::create_directory_symlink(entry.path(), m_root + "/Resource/" + entry.path().filename().string());
        fs::create_directory_symlink(skinSource + "/Setup/Resource/Setup", m_root + "/Resource/Setup");
        DuiLib::CPaintManagerUI::SetResourceType(DuiLib::UILIB_FILE);
        DuiLib::CPaintManagerUI::SetResourcePath((fs::path(m_root).wstring() + L"/").c_str());
        DuiLib::CResourceManager::GetInstance().SetLanguage(_T("en"));
        DuiLib::CResourceManager::GetInstance().LoadLanguage(_T("Language\\lan_en.xml"));
    }
    ~SkinRoot() {
        std::error_code ignored;
        if (!m_root.empty()) std::filesystem::remove_all(m_root, ignored);
    }
    SkinRoot(const SkinRoot&) = delete;
    SkinRoot& operator=(const SkinRoot&) = delete;
    bool Ready() const { return !m_root.empty(); }

private:
    std::string m_root;
};

class SkinWindow {
public:
    // `skinFile`: e.g. L"SkinXml\\VYLLogin\\LoginWindow.xml"; `title`: the
    // window's text, which the desktop shows as its title.
    SkinWindow(std::wstring skinFile, std::wstring title) : m_skin(std::move(skinFile)), m_title(std::move(title)) {}
    ~SkinWindow() { Close(); }
    SkinWindow(const SkinWindow&) = delete;
    SkinWindow& operator=(const SkinWindow&) = delete;

    // Opens it at (x, y) of the screen, at the skin's size; the window once
    // created (null when the skin could not be built).
    HWND Open(int x, int y) {
        m_thread = std::thread([this, x, y] { Run(x, y); });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_opened; });
        return m_hwnd;
    }

    // Closes it as its close box would and waits for its thread to end.
    void Close() {
        if (!m_thread.joinable()) return;
        HWND hwnd = nullptr;
        {
            std::lock_guard lock(m_mutex);
            hwnd = m_hwnd;
        }
        if (hwnd && ::IsWindow(hwnd))
            ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
        else if (m_threadId)
            ::PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }

    HWND Handle() const { return m_hwnd; }

    // Messages the window's own code would handle (on its thread; set before
    // Open): bHandled left TRUE ends their handling with the result.
    using Handler = std::function<LRESULT(DuiLib::CPaintManagerUI& pm, HWND hwnd, UINT message, WPARAM wParam,
                                          LPARAM lParam, BOOL& bHandled)>;
    void OnMessage(Handler handler) { m_handler = std::move(handler); }

private:
    class Window : public DuiLib::WindowImplBase {
    public:
        Window(const std::wstring& skin, const Handler& handler) : m_skin(skin), m_handler(handler) {}
        LPCTSTR GetWindowClassName() const override { return L"JovDesktopSkinWindow"; }
        DuiLib::CDuiString GetSkinFile() override { return m_skin.c_str(); }
        LRESULT HandleCustomMessage(UINT message, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
            bHandled = FALSE;
            if (!m_handler) return 0;
            bHandled = TRUE;
            return m_handler(m_pm, m_hWnd, message, wParam, lParam, bHandled);
        }
        void OnFinalMessage(HWND hwnd) override {
            WindowImplBase::OnFinalMessage(hwnd);
            ::PostQuitMessage(0);
        }

    private:
        std::wstring m_skin;
        const Handler& m_handler;
    };

    void Run(int x, int y) {
        Window window(m_skin, m_handler);
        HWND hwnd = window.Create(nullptr, m_title.c_str(), UI_WNDSTYLE_DIALOG, WS_EX_APPWINDOW);
        if (hwnd) {
            ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            window.ShowWindow(true, true);
        }
        {
            std::lock_guard lock(m_mutex);
            m_hwnd = hwnd;
            m_threadId = ::GetCurrentThreadId();
            m_opened = true;
        }
        m_changed.notify_all();
        if (!hwnd) return;
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    }

    const std::wstring m_skin, m_title;
    Handler m_handler;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_opened = false;
    HWND m_hwnd = nullptr;
    DWORD m_threadId = 0;
};

}  // namespace jov::testing
