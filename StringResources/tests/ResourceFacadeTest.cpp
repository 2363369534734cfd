// The resource facade: the string table embedded in JOVCResource and the
// module handle the client gives the window framework.
#include "CResourceFacade.h"

#include "WinResource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ResourceFacade, LoadsTheStringTableOfItsOwnModule) {
    CResourceFacade facade(nullptr);
    ASSERT_EQ(1, facade.Initialize());
    HMODULE module = facade.GetResourceHandle();
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(GetModuleHandleW(L"JOVCResource.dll"), module);
    // The handle is the library's, not the program's.
    EXPECT_NE(GetModuleHandleW(nullptr), module);
    EXPECT_NE(nullptr, FindResourceW(module, MAKEINTRESOURCEW(105), L"XML"));
    facade.Release();
}

TEST(ResourceFacade, TranslatesTextsOfTheBaseLanguage) {
    CResourceFacade facade(nullptr);
    ASSERT_EQ(1, facade.Initialize());
    struct Case {
        const wchar_t* language;
        const wchar_t* text;
        bool found;
        const wchar_t* result;
    };
    const Case cases[] = {
        // The base language gives any text back, also one not in the table.
        {L"English", L"Email or Nickname", true, L"Email or Nickname"},
        {L"English", L"no such text", true, L"no such text"},
        {L"France", L"Email or Nickname", true, L"Email ou pseudo"},
        {L"Germany", L"Account can not be empty!", true, L"Konto kann nicht leer sein!"},
        {L"France", L"no such text", false, L""},
        // Texts are matched exactly.
        {L"France", L"email or nickname", false, L""},
        // An empty column holds the placeholder.
        {L"Russia", L"Password can not be empty!", true, L"*#^_^#*"},
        {L"Klingon", L"Email or Nickname", false, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::wstring(c.language) + L" / " + c.text);
        facade.SetLanguageType(c.language);
        std::wstring result;
        EXPECT_EQ(c.found, facade.GetLanguageByContent(c.text, result));
        if (c.found) {
            EXPECT_EQ(c.result, result);
        }
    }
}

}  // namespace
