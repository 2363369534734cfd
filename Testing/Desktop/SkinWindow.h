// A shipped skin's window opened by a test of its own on the display: the
// skin XML (read from the source tree's Skin folder, as the client reads
// it from its zip) built into a WindowImplBase that lives on the test
// process's UI thread, so the test's thread can watch the X server, move
// the pointer and use the framework's automation as a person and a driver
// would.
#pragma once

#include <UIlib.h>
#include <windows.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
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

// The process's one UI thread for the test's windows: the desktop backend
// belongs to the first thread that creates a top-level window, so every
// window of the test is made there. It runs its message loop until the
// process ends.
class UiThread {
public:
    // Runs `task` on the UI thread and returns once it has run.
    static void Run(const std::function<void()>& task) {
        UiThread& ui = Instance();
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        auto* wrapped = new std::function<void()>([&] {
            task();
            std::lock_guard lock(mutex);
            done = true;
            changed.notify_all();
        });
        ::PostThreadMessageW(ui.m_threadId, kRunTask, 0, reinterpret_cast<LPARAM>(wrapped));
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return done; });
    }

private:
    static constexpr UINT kRunTask = WM_APP + 0x3F00;

    static UiThread& Instance() {
        static UiThread* ui = new UiThread;  // lives as long as the process
        return *ui;
    }

    UiThread() {
        std::thread([this] {
            MSG msg;
            // A queue of its own before the creator hears its id.
            ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
            {
                std::lock_guard lock(m_mutex);
                m_threadId = ::GetCurrentThreadId();
            }
            m_changed.notify_all();
            while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
                if (msg.hwnd == nullptr && msg.message == kRunTask) {
                    std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(msg.lParam));
                    (*task)();
                    continue;
                }
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }).detach();
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_threadId != 0; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    DWORD m_threadId = 0;
};

class SkinWindow {
public:
    // `skinFile`: e.g. L"SkinXml\\VYLLogin\\LoginWindow.xml"; `title`: the
    // window's text, which the desktop shows as its title.
    SkinWindow(std::wstring skinFile, std::wstring title) : m_skin(std::move(skinFile)), m_title(std::move(title)) {}
    ~SkinWindow() { Close(); }
    SkinWindow(const SkinWindow&) = delete;
    SkinWindow& operator=(const SkinWindow&) = delete;

    // Opens it at (x, y) of the screen, at the skin's size, on the UI
    // thread; the window once created (null when the skin could not be
    // built).
    HWND Open(int x, int y) {
        UiThread::Run([&] {
            m_window = std::make_unique<Window>(m_skin, m_handler, [this] {
                std::lock_guard lock(m_mutex);
                m_gone = true;
                m_changed.notify_all();
            });
            m_hwnd = m_window->Create(nullptr, m_title.c_str(), UI_WNDSTYLE_DIALOG, WS_EX_APPWINDOW);
            if (!m_hwnd) return;
            ::SetWindowPos(m_hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            m_window->ShowWindow(true, true);
        });
        return m_hwnd;
    }

    // Closes it as its close box would and waits until it is destroyed.
    void Close() {
        if (!m_window) return;
        if (m_hwnd) {
            ::PostMessageW(m_hwnd, WM_CLOSE, 0, 0);
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_gone; });
        }
        UiThread::Run([&] { m_window.reset(); });
        m_hwnd = nullptr;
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
        Window(const std::wstring& skin, const Handler& handler, std::function<void()> gone)
            : m_skin(skin), m_handler(handler), m_gone(std::move(gone)) {}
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
            m_gone();
        }

    private:
        std::wstring m_skin;
        const Handler& m_handler;
        std::function<void()> m_gone;
    };

    const std::wstring m_skin, m_title;
    Handler m_handler;
    std::unique_ptr<Window> m_window;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_gone = false;
    HWND m_hwnd = nullptr;
};

}  // namespace jov::testing
