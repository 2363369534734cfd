// What the window framework's tests share: a log capture, a skin-built window
// with hooks, a host control for native windows, a message pump with a bound,
// and the fixture that loads the test skins and language.
#pragma once

#include <UIlib.h>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace DuiLib;
using Auto = CUIAutomation;

namespace wftest {

// ---- log capture ------------------------------------------------------------------

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::string Text() {
        // The base sink holds mutex_ while it hands a message to sink_it_, so readers take the
        // same lock. The text is returned as a copy and stays valid when another thread logs or
        // clears later.
        std::lock_guard lock(mutex_);
        return text_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        text_.clear();
    }

protected:
    // Runs with mutex_ already held by base_sink; locking it here would deadlock, as std::mutex is
    // not recursive. Only the bare payload is kept, without time or level, so tests can search for
    // exact text.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        text_.append(msg.payload.data(), msg.payload.size());
        text_ += '\n';
    }
    void flush_() override {}

private:
    std::string text_;
};

// The static's initializer runs once, on the first call, because spdlog throws when a logger name
// is registered twice. Messages logged before that call do not reach the sink.
inline CaptureSink& Captured() {
    static std::shared_ptr<CaptureSink> sink = [] {
        auto s = std::make_shared<CaptureSink>();
        auto logger = std::make_shared<spdlog::logger>("duilib", s);
        spdlog::register_logger(logger);
        return s;
    }();
    return *sink;
}

// Widens byte by byte without decoding UTF-8, so it suits ASCII text only.
inline std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

inline std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += c < 128 ? static_cast<char>(c) : '?';
    return s;
}

// ---- a skin-built window with hooks ---------------------------------------------------

// A control that hosts a native child window, as window code writes one: the
// window follows the control's position and visibility (its own and that of
// its parents, which arrives as inner visibility). It does not own the window.
class HostWindowUI : public CControlUI {
public:
    LPCTSTR GetClass() const override { return _T("WindowUI"); }
    void Attach(HWND hWnd) { m_hWnd = hWnd; }
    void SetPos(RECT rc, bool bNeedInvalidate = true) override {
        CControlUI::SetPos(rc, bNeedInvalidate);
        // The native window may have been destroyed before this control, since the control does
        // not own it; hence the IsWindow test. SWP_NOZORDER makes the null second argument
        // ignored, and SWP_NOACTIVATE keeps a layout pass from moving the focus.
        if (m_hWnd && IsWindow(m_hWnd))
            SetWindowPos(m_hWnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void SetVisible(bool bVisible = true) override {
        CControlUI::SetVisible(bVisible);
        Follow();
    }
    void SetInternVisible(bool bVisible = true) override {
        CControlUI::SetInternVisible(bVisible);
        Follow();
    }

private:
    // Reads IsVisible(), so both setters must call the base class first; otherwise the native
    // window would follow the previous state.
    void Follow() {
        if (m_hWnd && IsWindow(m_hWnd)) ::ShowWindow(m_hWnd, IsVisible() ? SW_SHOWNORMAL : SW_HIDE);
    }
    HWND m_hWnd = nullptr;
};

struct Event {
    std::wstring type;
    std::wstring sender;
    WPARAM wParam;
    LPARAM lParam;
};

class TestWindow : public WindowImplBase {
public:
    TestWindow(std::wstring className, std::wstring skin, std::wstring folder = L"")
        : m_class(std::move(className)), m_skin(std::move(skin)), m_folder(std::move(folder)) {}

    LPCTSTR GetWindowClassName() const override { return m_class.c_str(); }
    CDuiString GetSkinFile() override { return m_skin.c_str(); }
    CDuiString GetSkinFolder() override { return m_folder.c_str(); }
    UILIB_RESOURCETYPE GetResourceType() const override { return resourceType; }
    LPCTSTR GetSkinType() override { return skinType.c_str(); }

    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        // Recorded before any match, so names this window declines with nullptr are listed too.
        createAsked.push_back(pstrClass);
        // Window code brings its own native-window host; the framework has none.
        if (CDuiString(pstrClass).CompareNoCase(_T("WindowUI")) == 0) return new HostWindowUI;
        if (CDuiString(pstrClass).CompareNoCase(_T("Special")) == 0) {
            auto* label = new CLabelUI;
            // The user data is a mark: a test can tell by it that the label came from this
            // callback and not from another factory.
            label->SetUserData(_T("from the window"));
            return label;
        }
        return nullptr;
    }

    void InitWindow() override {
        ++initCalls;
        if (onInit) onInit(*this);
    }

    void Notify(TNotifyUI& msg) override {
        threadOfNotify = GetCurrentThreadId();
        // Names are copied because the sender may be gone when a test reads the list; a null
        // sender is stored as an empty name. Recording comes before the hook, so an event the hook
        // swallows by returning true is still counted.
        events.push_back({msg.sType.str(), msg.pSender ? msg.pSender->GetName().str() : L"", msg.wParam, msg.lParam});
        if (onNotify && onNotify(*this, msg)) return;
        WindowImplBase::Notify(msg);
    }

    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
        // A hook takes over the whole answer, including bHandled, which it must set itself.
        // Without a hook, FALSE lets the message go on to its usual handling.
        if (onCustom) return onCustom(*this, uMsg, wParam, lParam, bHandled);
        bHandled = FALSE;
        return 0;
    }

    void OnFinalMessage(HWND hWnd) override {
        WindowImplBase::OnFinalMessage(hWnd);
        ++finalCalls;
        // The quit message makes GetMessageW return 0, which ends a loop such as PumpUntil's.
        if (quitOnFinal) PostQuitMessage(0);
    }

    CControlUI* Find(LPCTSTR name) { return m_pm.FindControl(name); }
    int Count(LPCTSTR type, LPCTSTR sender = nullptr) const {
        int n = 0;
        // Each match adds 1. With click events from "ok" and "cancel", Count(L"click") gives 2 and
        // Count(L"click", L"ok") gives 1; both comparisons respect case.
        for (auto& e : events) n += e.type == type && (!sender || e.sender == sender);
        return n;
    }

    std::function<void(TestWindow&)> onInit;
    std::function<bool(TestWindow&, TNotifyUI&)> onNotify;
    std::function<LRESULT(TestWindow&, UINT, WPARAM, LPARAM, BOOL&)> onCustom;
    std::vector<Event> events;
    std::vector<std::wstring> createAsked;  // element names the builder asked the window for
    int initCalls = 0;
    int finalCalls = 0;
    bool quitOnFinal = false;
    UILIB_RESOURCETYPE resourceType = UILIB_FILE;
    std::wstring skinType;
    DWORD threadOfNotify = 0;

private:
    std::wstring m_class, m_skin, m_folder;
};

// Runs this thread's messages until cond holds (false after 10 s).
inline bool PumpUntil(const std::function<bool()>& cond) {
    // GetMessageW blocks on an empty queue, so without this timer neither cond nor the deadline
    // would be looked at again. With no window the system picks the timer's id, which KillTimer
    // needs.
    UINT_PTR guard = SetTimer(nullptr, 0, 50, nullptr);  // wakes the loop to re-check
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Tested before the first message, so a condition that already holds dispatches nothing.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) break;
        MSG msg;
        // 0 means WM_QUIT and -1 an error; both stop the wait early.
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, guard);
    // Asked once more, so a condition met by the last message still counts after a quit or a
    // timeout. cond is therefore called repeatedly and should have no side effects.
    return cond();
}

inline CControlUI* FancyFactory() {
    auto* c = new CLabelUI;
    c->SetUserData(_T("fancy"));
    return c;
}

class WindowFramework : public ::testing::Test {
protected:
    // Clearing the log comes first, so each test sees only its own messages; in the first test it
    // also registers the logger before the framework is touched. The resource path is set before
    // LoadLanguage, whose file name is relative. If that load fails, the fatal assertion keeps the
    // test body from running.
    void SetUp() override {
        Captured().Clear();
        CPaintManagerUI::Term();
        CPaintManagerUI::SetResourcePath(Wide(WF_TEST_SKINS).c_str());
        CControlFactory::GetInstance()->RegistControl(_T("CFancyUI"), &FancyFactory);
        CResourceManager::GetInstance().SetLanguage(_T("en"));
        ASSERT_TRUE(CResourceManager::GetInstance().LoadLanguage(_T("Language\\lan_en.xml")));
    }
};

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, the
// same as an empty file.
inline std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace wftest
