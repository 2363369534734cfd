// Test support: the browser engine started on the test's thread (which
// becomes its UI thread) for one test, and a capture of the default log.
#pragma once

#include "BrowserEngine.h"
#include "CLogger.h"
#include "LogCapture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace jov::client::testing {

// Runs every task posted to the UI thread before this call (the engine's
// test page pumps the loop while it waits).
inline bool FlushUiTasks() {
    auto done = std::make_shared<bool>(false);
    CefPostTask(TID_UI, [done] { *done = true; });
    return CefTestPage::WaitUntil([done] { return *done; }, 10000);
}

// A new, empty temporary folder named after `prefix` (empty on failure);
// remove it with jov::testing::RemoveTree.
inline std::string NewTempFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

class EngineTest : public ::testing::Test {
protected:
    // The engine's command line after the program name.
    virtual std::wstring Switches() const { return L""; }
    virtual CefRefPtr<CefApp> App() const { return nullptr; }

    void SetUp() override {
        CefSettings settings;
        settings.no_sandbox = 1;
        settings.log_severity = LOGSEVERITY_DISABLE;
        ASSERT_TRUE(CefInitialize(CefMainArgs(nullptr, L"JOVClient.exe " + Switches()), settings, App(), nullptr));
    }
    void TearDown() override { CefShutdown(); }

    // Runs the UI loop until CefQuitMessageLoop; a watchdog ends a loop that
    // would otherwise never end, and reports it.
    bool RunLoop(int watchdogMs = 10000) {
        auto timedOut = std::make_shared<bool>(false);
        CefPostDelayedTask(
            TID_UI,
            [timedOut] {
                *timedOut = true;
                CefQuitMessageLoop();
            },
            watchdogMs);
        CefRunMessageLoop();
        return !*timedOut;
    }
};

// Collects the records of the default logger while it lives.
class LogCapture : public jov::testing::LogCapture {
public:
    LogCapture() : jov::testing::LogCapture(CLogger::get()) {}
};

}  // namespace jov::client::testing
