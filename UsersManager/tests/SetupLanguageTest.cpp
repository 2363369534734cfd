// The setup programs' language manager: the choice beside the setup program
// or the system's, never written back, and the language file at the top of
// the setup program's own archive.
#include "LanguageManager.h"
#include "ScopedEnv.h"
#include "TempFolder.h"

#include <UIlib.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using jov::testing::Exists;
using jov::testing::Read;
using jov::testing::ScopedEnv;
using jov::testing::Write;

// The link /proc/self/exe leads to the running program, and the text up to and including the last
// slash is kept: /a/b/test gives "/a/b/". readlink adds no terminator, so the path is built from
// the length returned. If it fails the path is empty, rfind gives npos, npos + 1 wraps to 0 and
// the result is "".
std::string ProgramFolder() {
    char self[4096] = {};
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
    return path.substr(0, path.rfind('/') + 1);
}

class SetupLanguage : public jov::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        config_ = ProgramFolder() + "ClientConfig.ini";
        std::remove(config_.c_str());
        // The setup program's language archive: its files at the top.
        for (const char* code : {"en", "de", "fr"}) {
            Write(P(std::string("lan_") + code + ".xml"),
                  std::string("<Res><Text id=\"id_next\" value=\"next-") + code + "\"/></Res>");
        }
        DuiLib::CPaintManagerUI::Term();
        DuiLib::CPaintManagerUI::SetResourcePath(std::wstring(root_.begin(), root_.end()).c_str());
    }
    void TearDown() override {
        std::remove(config_.c_str());
        TempFolderTest::TearDown();
    }
    std::string config_;
};

TEST_F(SetupLanguage, TheClientsChoiceOrTheSystemsLanguageIsAppliedAndNothingIsWritten) {
    struct Case {
        const char* configured;  // null: no file
        const char* system;
        const char* chosen;
    } cases[] = {
        {"de", "fr_FR.UTF-8", "de"},
        {nullptr, "fr_FR.UTF-8", "fr"},
        {"", "fr_CA.UTF-8", "fr"},
        {"xx", "de_DE.UTF-8", "en"},
        {nullptr, "zh_TW.UTF-8", "en"},  // traditional Chinese is not offered
    };
    for (const Case& c : cases) {
        // LC_ALL and LC_MESSAGES outrank LANG, and an empty value counts as unset, so the case's
        // own LANG decides whatever the session running the test has set.
        ScopedEnv all("LC_ALL", ""), messages("LC_MESSAGES", ""), lang("LANG", c.system);
        std::remove(config_.c_str());
        std::string file;
        if (c.configured) {
            file = std::string("[CLIENT_CONFIG]\r\nLanguage=") + c.configured + "\r\n";
            Write(config_, file);
        }
        LanguageManager& language = LanguageManager::GetInstance();
        language.Init();
        EXPECT_EQ(c.chosen, language.GetCurrentLanguageCode()) << c.system;
        // The range takes exactly two characters, so each code in the table must have two letters.
        EXPECT_EQ(std::wstring(L"next-") + std::wstring(c.chosen, c.chosen + 2),
                  DuiLib::CResourceManager::GetInstance().GetText(L"id_next").str())
            << c.system;
        if (c.configured) {
            // The bytes are compared, so saving the same choice again in another layout would also
            // show up here.
            EXPECT_EQ(file, Read(config_));
        } else {
            EXPECT_FALSE(Exists(config_));
        }
    }
    // This manager gives no list position for a name: "English" yields -1, where the client's
    // manager in UsersSettingTest.cpp yields 4.
    EXPECT_EQ(-1, LanguageManager::GetInstance().GetLanguageUiIndex(L"English"));
}

}  // namespace
