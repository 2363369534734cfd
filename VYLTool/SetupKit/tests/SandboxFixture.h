// A sandbox root per test: the registry store, the desktop and the Programs
// folder lie below it, and so does the program folder, so nothing a setup
// operation writes or ends reaches beyond it.
#pragma once

#include "CCharacterConversion.h"
#include "FileOps.h"
#include "ScopedEnv.h"
#include "TempFolder.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace setup_test {

class SandboxTest : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        Dir("program");
        Dir("desktop");
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("JOV_SANDBOX_ROOT", root_));
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("JOV_STATE_DIR", P("state")));
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("XDG_DESKTOP_DIR", P("desktop")));
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("XDG_DATA_HOME", P("data")));
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("XDG_CONFIG_HOME", P("config")));
        // The desktop tools take the plain freedesktop road: no desktop
        // session of the machine is asked or changed.
        env_.push_back(std::make_unique<jov::testing::ScopedEnv>("XDG_CURRENT_DESKTOP", "X-Generic"));
        before_ = FileOps::SetProgramFolder(W(P("program/")));
    }
    void TearDown() override {
        FileOps::SetProgramFolder(before_);
        env_.clear();
        TempFolderTest::TearDown();
    }
    // UTF-8 decoded whatever the locale (a test's names may go beyond ASCII).
    static std::wstring W(const std::string& text) { return CCharacterConversion::GetUnicodeFromeUtf8(text); }
    std::string Desktop(const std::string& name) const { return P("desktop/" + name); }
    std::string Menu(const std::string& name = "") const {
        return P("data/applications/JOVGames") + (name.empty() ? "" : "/" + name);
    }
    // The launch service's entries as the desktop reads them.
    std::string SchemeHandler() const { return P("data/applications/jovgames-url-jovclient-local-server.desktop"); }
    std::string ServiceAutostart() const { return P("config/autostart/jovgames-run-JOVClientService.desktop"); }
    // What the desktop's tool names as the default handler of the launch
    // service's links ("" for none).
    static std::string DefaultSchemeHandler() {
        std::string out;
        if (FILE* pipe = ::popen("xdg-mime query default x-scheme-handler/jovclient-local-server 2>/dev/null", "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
            ::pclose(pipe);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    std::vector<std::unique_ptr<jov::testing::ScopedEnv>> env_;
    std::wstring before_;
};

}  // namespace setup_test
