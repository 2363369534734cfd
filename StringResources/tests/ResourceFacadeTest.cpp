// The resource facade: the string table embedded in JOVCResource and the
// module handle the client gives the window framework.
#include "CResourceFacade.h"

#include "WinResource.h"

#include <UIlib.h>

#include <gtest/gtest.h>

#include <set>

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
        {L"France", L"Password can not be empty!", true, L"Le mot de passe ne peut pas être vide!"},
        {L"Germany", L"Exit", true, L"Beenden"},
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

// The table as the library carries it: 170 texts, each with the eight
// language columns in order; English, French and German filled, the other
// columns the placeholder; no English text twice (the first would hide the
// second).
TEST(ResourceFacade, TheStringTableHoldsItsHundredAndSeventyEntriesInEightColumns) {
    CResourceFacade facade(nullptr);
    ASSERT_EQ(1, facade.Initialize());
    HMODULE module = facade.GetResourceHandle();
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(105), L"XML");
    ASSERT_NE(nullptr, info);
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, info)));
    DuiLib::CMarkup table;
    ASSERT_TRUE(table.Load(data, SizeofResource(module, info), L"table"));
    const wchar_t* const columns[] = {L"English", L"Austria", L"Belgium", L"Brazil",
                                      L"France",  L"Germany", L"Russia",  L"Turkey"};
    int entries = 0;
    std::set<std::wstring> english;
    for (DuiLib::CMarkupNode entry = table.GetRoot().GetChild(L"Language"); entry.IsValid();
         entry = entry.GetSibling(L"Language")) {
        ++entries;
        int column = 0;
        for (DuiLib::CMarkupNode cell = entry.GetChild(); cell.IsValid(); cell = cell.GetSibling(), ++column) {
            ASSERT_LT(column, 8);
            const std::wstring name = cell.GetName().GetData();
            const std::wstring content = cell.GetAttributeValue(L"Content").GetData();
            SCOPED_TRACE(std::to_wstring(entries) + L" " + name + L" " + content);
            EXPECT_EQ(columns[column], name);
            EXPECT_EQ(std::to_wstring(column), cell.GetAttributeValue(L"NumId").GetData());
            const bool filled = column == 0 || column == 4 || column == 5;
            EXPECT_EQ(filled, content != L"*#^_^#*");
            EXPECT_FALSE(content.empty());
            if (column == 0) EXPECT_TRUE(english.insert(content).second) << "twice";
        }
        EXPECT_EQ(8, column);
    }
    EXPECT_EQ(170, entries);
}

TEST(ResourceFacade, TheNineteenAddressesFollowTheSiteSettings) {
    CResourceFacade facade(nullptr);
    EXPECT_EQ(L"", facade.GetUrl(5));  // none before the first ChangeLanguageUrl
    // Trailing slashes of the settings are dropped: the paths follow directly.
    facade.SetSiteAddresses(L"https://web.test/", L"https://account.test/", L"https://pay.test");
    EXPECT_TRUE(facade.ChangeLanguageUrl());
    const wchar_t* const expected[] = {
        L"https://web.test/?ct=client",
        L"https://web.test/games/",
        L"https://web.test/exe/",
        L"https://web.test/user/?ac=favorite",
        L"https://account.test",
        L"https://web.test/user/",
        L"https://web.test/message/",
        L"&to_url=https://pay.test/",
        L"https://pay.test/",
        L"&to_url=https%3A%2F%2Fweb.test%2Fsupport%2F%3Fac%3Dlists%26type%3D2",
        L"&to_url=https%3A%2F%2Fweb.test%2Fuser%2F%3Faction%3Dsign",
        L"https://web.test/user/?ac=userPopups&type=reg&micro=1",
        L"https://web.test/pwd/",
        L"&to_url=https://web.test/user/?ac=order",
        L"https://web.test/user/?ac=order",
        L"https://web.test/pga/",
        L"https://pay.test/coin/?ac=buyCoin",
        L"https://web.test/point/",
        L"https://web.test/user/?ac=userPacks&index=3",
    };
    for (int i = 1; i <= CResourceFacade::kUrlCount; ++i) EXPECT_EQ(expected[i - 1], facade.GetUrl(i)) << i;
    EXPECT_EQ(L"", facade.GetUrl(0));
    EXPECT_EQ(L"", facade.GetUrl(20));
    // The same whatever the language.
    facade.SetLanguageType(L"Germany");
    facade.ChangeLanguageUrl();
    EXPECT_EQ(expected[4], facade.GetUrl(5));
}

}  // namespace
