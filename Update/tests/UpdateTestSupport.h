// Shared by the update tests: a program folder with "JOVCConfig.fig" and the
// settings that point at a running stand-in, an update facade in a registry,
// and a plain window that collects the messages the update posts to it.
#pragma once

#include "CCharacterConversion.h"
#include "ChildProcessLines.h"
#include "CFacadeBase.h"
#include "CSettings.h"
#include "CUpdateFacade.h"
#include "CVYLConfig.h"
#include "FacadeTestSupport.h"
#include "FileOps.h"
#include "OperatorStandIn.h"
#include "Q7Utils.h"
#include "ScopedEnv.h"
#include "TempFolder.h"

#include <WinBase.h>
#include <WinUser.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace update_test {

inline std::wstring W(const std::string& s) { return CCharacterConversion::GetUnicodeFromeUtf8(s); }

inline constexpr char kSecret[] = "update-test-secret-4711";

// A window of the test's thread that records every message of the update
// and can run the thread's loop until a given one has come.
class MessageSink {
public:
    using Message = std::pair<UINT, WPARAM>;

    MessageSink() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &MessageSink::Proc;
        wc.lpszClassName = L"UpdateTestSink";
        RegisterClassExW(&wc);
        m_hwnd = CreateWindowExW(0, L"UpdateTestSink", L"Sink", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~MessageSink() {
        if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    }
    HWND Handle() const { return m_hwnd; }

    // Runs the loop until one of `ends` has come (true) or a 30 s safety
    // timer fires (false), so that a missing message fails instead of hanging.
    bool RunUntil(std::vector<UINT> ends) {
        m_ends = std::move(ends);
        m_ended = false;
        SetTimer(m_hwnd, kSafetyTimer, 30000, nullptr);
        MSG msg{};
        while (!m_ended && !m_timedOut) {
            if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
                m_quit = true;
                break;
            }
            DispatchMessageW(&msg);
        }
        KillTimer(m_hwnd, kSafetyTimer);
        const bool ended = m_ended;
        m_timedOut = false;
        return ended;
    }
    std::vector<Message> Messages() const { return m_messages; }
    std::vector<UINT> Numbers() const {
        std::vector<UINT> numbers;
        for (const auto& m : m_messages) numbers.push_back(m.first);
        return numbers;
    }
    void Clear() { m_messages.clear(); }
    // True once a loop of RunUntil met the quit message.
    bool SawQuit() const { return m_quit; }

private:
    static constexpr UINT_PTR kSafetyTimer = 77;
    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<MessageSink*>(GetWindowLongPtrW(h, GWLP_USERDATA));
        if (self && m == WM_TIMER && w == kSafetyTimer) {
            self->m_timedOut = true;
            return 0;
        }
        if (self && m >= WM_USER) {
            self->m_messages.emplace_back(m, w);
            for (UINT end : self->m_ends) {
                if (end == m) self->m_ended = true;
            }
            return 0;
        }
        return DefWindowProcW(h, m, w, l);
    }

    HWND m_hwnd = nullptr;
    std::vector<Message> m_messages;
    std::vector<UINT> m_ends;
    bool m_ended = false;
    bool m_timedOut = false;
    bool m_quit = false;
};

// The stub updater placed as "JOVUpdate" into a program folder: it writes
// its arguments to a file and sets a named event once it ran.
class StubUpdater {
public:
    explicit StubUpdater(const std::string& programFolder)
        : m_out(programFolder + "updater-args.txt"), m_env("JOV_STUB_UPDATER_OUT", m_out) {
        m_started = CreateEventW(nullptr, TRUE, FALSE, L"JovStubUpdaterStarted");
        ResetEvent(m_started);
    }
    ~StubUpdater() { CloseHandle(m_started); }
    void Install(const std::string& programFolder) const {
        std::filesystem::copy_file(jov::testing::SiblingProgram("JovStubUpdater"), programFolder + "JOVUpdate",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // True once the stub has run (false after 10 s).
    bool WaitStarted() const { return WaitForSingleObject(m_started, 10000) == WAIT_OBJECT_0; }
    bool Started() const { return WaitForSingleObject(m_started, 0) == WAIT_OBJECT_0; }
    void Reset() {
        ResetEvent(m_started);
        std::filesystem::remove(m_out);
    }
    // The arguments it got, one a line.
    std::vector<std::string> Arguments() const {
        std::vector<std::string> lines;
        std::string text = jov::testing::Read(m_out), line;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }

private:
    std::string m_out;
    jov::testing::ScopedEnv m_env;
    HANDLE m_started = nullptr;
};

// A program folder on a running stand-in, with an update facade for it.
class UpdateFixture : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        Dir("program");
        Dir("state");
        m_state = std::make_unique<jov::testing::ScopedEnv>("JOV_STATE_DIR", P("state"));
        Q7Config::Q7Utils::ResetClientIdCacheForTesting();
        standIn.Start();
        UseProgramFolder(P("program/"));
        registry.Set(&facade);
    }
    void TearDown() override {
        standIn.Stop();
        FileOps::SetProgramFolder(m_programBefore);
        Q7Config::Q7Utils::ResetClientIdCacheForTesting();
        m_state.reset();
        TempFolderTest::TearDown();
    }

    // Makes `folder` (ending in "/") the program folder, with the installed
    // version 1.0.3.2 and the settings that point at the stand-in.
    void UseProgramFolder(const std::string& folder) {
        std::filesystem::create_directories(folder);
        m_folder = folder;
        SetInstalledVersion("1.0.3.2");
        standIn.WriteSettingsFile(folder);
        const std::wstring before = FileOps::SetProgramFolder(W(folder));
        if (!m_programSet) m_programBefore = before;
        m_programSet = true;
    }
    void SetInstalledVersion(const std::string& version) {
        jov::testing::Write(m_folder + "JOVCConfig.fig", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VYLSystem>\r\n\t<Version Value=\"" +
                                           version + "\" />\r\n\t<LastLoginUser Value=\"\" />\r\n</VYLSystem>\r\n");
    }
    std::string PackageFile() const { return m_folder + "tmp/JOVCUpdate.zip"; }
    std::wstring PackageUrl() const { return standIn.BaseAddressW() + L"packages/JOVCUpdate.zip"; }

    // Stores a successful reply naming `version` and the stand-in's package.
    void StoreReply(const std::wstring& version, bool success = true) {
        CCheckUpdateParams reply;
        reply.m_bSuccess = success;
        reply.m_strVersion = version;
        reply.m_strUrl = PackageUrl();
        facade.SetUpdateParams(reply);
    }

    jov::testing::OperatorStandIn standIn{kSecret};
    jov::testing::TestRegistry registry;
    CUpdateFacade facade{&registry};

private:
    std::unique_ptr<jov::testing::ScopedEnv> m_state;
    std::string m_folder;
    std::wstring m_programBefore;
    bool m_programSet = false;
};

}  // namespace update_test
