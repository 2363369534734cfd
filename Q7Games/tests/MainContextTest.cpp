// The browser context: switches turned into engine and browser settings, the
// one-run first-open flag, the download path and the published context.
#include "FileOps.h"
#include "BrowserManager/MainContext.h"

#include "CVYLConfig.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

using Browser::MainContext;
using jov::testing::Read;
using jov::testing::TempFolderTest;
using jov::testing::Write;

namespace {

// The parser takes the first word as the program name, so one is put ahead of `text`; otherwise
// the first switch would be taken for it.
CefRefPtr<CefCommandLine> CommandLine(const std::wstring& text) {
    CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
    commandLine->InitFromString(L"JOVClient.exe " + text);
    return commandLine;
}

// `firstOpen` is a complete line with its tab and line end, or empty for a file without that
// value. One test compares the file byte for byte, so the layout here counts.
std::string Config(const std::string& firstOpen) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VYLSystem>\r\n"
           "\t<Version Value=\"1.1.0\" />\r\n\t<LastLoginUser Value=\"\" />\r\n"
           "\t<LogServerAddr Ip=\"127.0.0.1\" Port=\"5000\" />\r\n\t<ToolTip Value=\"14\" />\r\n" +
           firstOpen + "</VYLSystem>\r\n";
}

class MainContextTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // The setter hands back the folder used before, which TearDown puts back. The path is
        // widened one byte to one character, which holds for ASCII paths.
        programBefore_ = FileOps::SetProgramFolder(std::wstring(root_.begin(), root_.end()) + L"/");
    }
    void TearDown() override {
        FileOps::SetProgramFolder(programBefore_);
        TempFolderTest::TearDown();
    }
    std::wstring programBefore_;
};

TEST_F(MainContextTest, PublishesItselfWhileItLives) {
    EXPECT_EQ(nullptr, MainContext::Get());
    {
        // Held in an inner scope so that the context is destroyed at the closing brace and the
        // last check sees the state after it.
        auto context = std::make_shared<MainContext>(CommandLine(L""), nullptr, true);
        EXPECT_EQ(context.get(), MainContext::Get());
        EXPECT_TRUE(context->GetCloseQuits());
        EXPECT_EQ(0xFFFFFFFFu, context->GetBackgroundColor());
        EXPECT_EQ(nullptr, context->registry);
        EXPECT_EQ(nullptr, context->mainWindow);
        EXPECT_EQ(nullptr, context->cacheMutex);
        // No root window manager before the engine started: a null answer, no crash.
        EXPECT_EQ(nullptr, context->GetRootWindowManager());
    }
    EXPECT_EQ(nullptr, MainContext::Get());
}

TEST_F(MainContextTest, StartUrlComesFromTheUrlSwitch) {
    // A temporary context lives to the end of its statement, so the next one is built when this
    // one is already gone.
    EXPECT_EQ(L"", MainContext(CommandLine(L""), nullptr, true).GetStartUrl());
    // The address has a '=' of its own: the switch must be split at the first one, or "b=1" would
    // lose its value.
    EXPECT_EQ(L"https://example.test/a?b=1",
              MainContext(CommandLine(L"--url=https://example.test/a?b=1"), nullptr, true).GetStartUrl());
}

TEST_F(MainContextTest, FirstOpenHoldsInExactlyOneRun) {
    const std::string file = P("JOVCConfig.fig");
    Write(file, Config("\t<FirstOpen Value=\"true\" />\r\n"));
    {
        MainContext first(CommandLine(L""), nullptr, true);
        // The run that finds "true" reports it, and by the time it is gone the file must say
        // "false".
        EXPECT_TRUE(first.firstOpen);
    }
    EXPECT_NE(std::string::npos, Read(file).find("<FirstOpen Value=\"false\""));
    // Reads the file the first context left behind, as the next start of the program would.
    MainContext second(CommandLine(L""), nullptr, true);
    EXPECT_FALSE(second.firstOpen);
}

TEST_F(MainContextTest, FirstOpenIsFalseWithoutTheFileOrTheValue) {
    EXPECT_FALSE(MainContext(CommandLine(L""), nullptr, true).firstOpen);
    Write(P("JOVCConfig.fig"), Config(""));
    EXPECT_FALSE(MainContext(CommandLine(L""), nullptr, true).firstOpen);
    // A file without the value stays as it was: nothing is added to it or written anew.
    EXPECT_EQ(Config(""), Read(P("JOVCConfig.fig")));
}

TEST_F(MainContextTest, PopulateSettingsFollowsTheSwitches) {
    CefSettings plain;
    plain.windowless_rendering_enabled = 0;
    MainContext(CommandLine(L""), nullptr, true).PopulateSettings(&plain);
    EXPECT_EQ(0, plain.multi_threaded_message_loop);
    EXPECT_EQ(L"", plain.cache_path.ToWString());
    EXPECT_EQ(0, plain.windowless_rendering_enabled);
    EXPECT_EQ(0xFFFFFFFFu, plain.background_color);

    CefSettings all;
    MainContext(CommandLine(L"--multi-threaded-message-loop --cache-path=/tmp/c --off-screen-rendering-enabled"),
                nullptr, true)
        .PopulateSettings(&all);
    EXPECT_EQ(1, all.multi_threaded_message_loop);
    EXPECT_EQ(L"/tmp/c", all.cache_path.ToWString());
    EXPECT_EQ(1, all.windowless_rendering_enabled);

    // Without the switch a value set before stays.
    CefSettings kept;
    // Starts from 1 where `plain` started from 0. Both values survive, so a missing switch leaves
    // the field alone and does not set a default.
    kept.windowless_rendering_enabled = 1;
    MainContext(CommandLine(L""), nullptr, true).PopulateSettings(&kept);
    EXPECT_EQ(1, kept.windowless_rendering_enabled);
}

// Leading digits count and the rest is dropped: "25fps" gives 25, "fast" gives 0. A number too
// large for int must give 0, a case that atoi itself leaves undefined.
TEST_F(MainContextTest, FrameRateIsReadLikeAtoi) {
    struct Case {
        const wchar_t* switches;
        int expected;
    } cases[] = {
        {L"", 7},  // no switch: the record is left as it was
        {L"--off-screen-frame-rate=30", 30},
        {L"--off-screen-frame-rate=25fps", 25},
        {L"--off-screen-frame-rate=fast", 0},
        {L"--off-screen-frame-rate=", 0},
        {L"--off-screen-frame-rate=-5", -5},
        {L"--off-screen-frame-rate=99999999999999999999", 0},
    };
    for (const Case& c : cases) {
        CefBrowserSettings settings;
        // No switch in the table yields 7, so an untouched record can be told from one that was
        // set to 0.
        settings.windowless_frame_rate = 7;
        MainContext(CommandLine(c.switches), nullptr, true).PopulateBrowserSettings(&settings);
        EXPECT_EQ(c.expected, settings.windowless_frame_rate) << std::wstring(c.switches);
    }
}

TEST_F(MainContextTest, SharedGameIdIsSharedNotCopied) {
    MainContext context(CommandLine(L""), nullptr, true);
    EXPECT_EQ(nullptr, context.GetToExeGameId());
    auto id = std::make_shared<int32_t>(42);
    context.SetToExeGameId(id);
    std::shared_ptr<int32_t> read = context.GetToExeGameId();
    // The same address, not just an equal number: the context must hand out the very object it was
    // given, so a later change through `id` shows.
    EXPECT_EQ(id.get(), read.get());
    *id = 43;
    EXPECT_EQ(43, *context.GetToExeGameId());
}

class DownloadPathTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // The text is copied into `old_` at once, because a later setenv may invalidate the
        // pointer getenv returned.
        const char* old = std::getenv("XDG_DOCUMENTS_DIR");
        // Kept apart from the text, so that a variable that was set but empty is put back empty
        // and not removed.
        hadOld_ = old != nullptr;
        if (old)
            old_ = old;
    }
    void TearDown() override {
        if (hadOld_)
            ::setenv("XDG_DOCUMENTS_DIR", old_.c_str(), 1);
        else
            ::unsetenv("XDG_DOCUMENTS_DIR");
        TempFolderTest::TearDown();
    }
    bool hadOld_ = false;
    std::string old_;
};

TEST_F(DownloadPathTest, DocumentsFolderAndName) {
    // Just a path so far; nothing has created the folder when the first download path is asked
    // for.
    const std::string documents = P("docs");
    ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    MainContext context(CommandLine(L""), nullptr, true);
    EXPECT_EQ(documents + "/setup.exe", context.GetDownloadPath("setup.exe"));
    // The folder is made when missing.
    EXPECT_TRUE(jov::testing::IsDirectory(documents));
    EXPECT_EQ(documents + "/游戏.zip", context.GetDownloadPath("游戏.zip"));
}

TEST_F(DownloadPathTest, SuggestedNamesCannotLeaveTheFolder) {
    const std::string documents = P("docs");
    ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    MainContext context(CommandLine(L""), nullptr, true);
    // Only the part after the last separator is kept: "../../etc/passwd" becomes "passwd".
    EXPECT_EQ(documents + "/passwd", context.GetDownloadPath("../../etc/passwd"));
    // A backslash separates too, even on a system where it may be part of a file name.
    EXPECT_EQ(documents + "/evil.bat", context.GetDownloadPath("..\\..\\evil.bat"));
    // An empty name, ".." and a name ending in a separator leave no file name, so the answer is
    // empty and not the bare folder.
    EXPECT_EQ("", context.GetDownloadPath(""));
    EXPECT_EQ("", context.GetDownloadPath(".."));
    EXPECT_EQ("", context.GetDownloadPath("dir/"));
}

TEST_F(DownloadPathTest, EmptyWhenTheFolderCannotBeHad) {
    // A regular file stands where a parent folder is needed, so "file/docs" cannot be created,
    // whatever rights the test runs with.
    Write(P("file"), "x");
    const std::string impossible = P("file/docs");
    ::setenv("XDG_DOCUMENTS_DIR", impossible.c_str(), 1);
    MainContext context(CommandLine(L""), nullptr, true);
    EXPECT_EQ("", context.GetDownloadPath("setup.exe"));
}

}  // namespace
