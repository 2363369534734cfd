// Notification-area icons: the table keyed by window and id.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>

namespace {

// Zeroes everything but the size and the key, so uFlags starts at 0 and each test names the
// members it wants applied.
NOTIFYICONDATAW Data(HWND hwnd, UINT id) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = hwnd;
    data.uID = id;
    return data;
}

// Walks two icons through their whole life. The window handles are made-up numbers that serve just
// as half of the key, and the expected counts need a table that is empty at the start.
TEST(TrayIcons, AddModifyDeleteFollowTheKey) {
    HWND window = reinterpret_cast<HWND>(0x1234);
    NOTIFYICONDATAW data = Data(window, 100);
    data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_INFO;
    data.uCallbackMessage = WM_USER + 102;
    std::wcscpy(data.szTip, L"JOVGames");
    std::wcscpy(data.szInfo, L"hello");
    std::wcscpy(data.szInfoTitle, L"title");
    data.dwInfoFlags = NIIF_INFO;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));

    // Cleared first so that the error checked below must come from the refused second add.
    SetLastError(0);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());

    // The same id on another window is another icon.
    NOTIFYICONDATAW other = Data(reinterpret_cast<HWND>(0x5678), 100);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &other));

    auto icons = JovTrayIcons();
    // Both adds used id 100, so a count of two shows that the window is part of the key. The
    // checks on index 0 also expect the icon added first to come first.
    ASSERT_EQ(2u, icons.size());
    EXPECT_EQ(window, icons[0].hWnd);
    EXPECT_EQ(100u, icons[0].id);
    EXPECT_EQ(static_cast<UINT>(WM_USER + 102), icons[0].callbackMessage);
    EXPECT_EQ(L"JOVGames", icons[0].tip);
    EXPECT_EQ(L"hello", icons[0].info);
    EXPECT_EQ(L"title", icons[0].infoTitle);
    EXPECT_EQ(NIIF_INFO, icons[0].infoFlags);

    // MODIFY changes only the members its flags name.
    NOTIFYICONDATAW change = Data(window, 100);
    change.uFlags = NIF_TIP;
    std::wcscpy(change.szTip, L"new tip");
    // Set without NIF_MESSAGE, so it must be ignored: the callback stays WM_USER + 102, and the
    // info text, whose flag is missing too, stays "hello".
    change.uCallbackMessage = 1;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &change));
    icons = JovTrayIcons();
    EXPECT_EQ(L"new tip", icons[0].tip);
    EXPECT_EQ(static_cast<UINT>(WM_USER + 102), icons[0].callbackMessage);
    EXPECT_EQ(L"hello", icons[0].info);

    change.uVersion = NOTIFYICON_VERSION_4;
    EXPECT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &change));
    EXPECT_EQ(4u, JovTrayIcons()[0].version);

    // Deletes by key: change still carries the first window and id 100, so the icon on 0x5678 must
    // remain.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &change));
    icons = JovTrayIcons();
    ASSERT_EQ(1u, icons.size());
    EXPECT_EQ(reinterpret_cast<HWND>(0x5678), icons[0].hWnd);

    // With its icon gone, change now names a missing key, and each of these messages must fail
    // rather than create an entry.
    for (DWORD message : {NIM_MODIFY, NIM_DELETE, NIM_SETVERSION}) {
        SetLastError(0);
        EXPECT_FALSE(Shell_NotifyIconW(message, &change)) << message;
        EXPECT_EQ(ERROR_NOT_FOUND, GetLastError()) << message;
    }
    // Null data and an unknown message number are refused as well; here only the return value is
    // checked.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, nullptr));
    EXPECT_FALSE(Shell_NotifyIconW(99, &change));

    // The table is process-wide: leave it as it was found.
    NOTIFYICONDATAW left = Data(reinterpret_cast<HWND>(0x5678), 100);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &left));
    EXPECT_TRUE(JovTrayIcons().empty());
}

// Fills all 128 characters of szTip, so a reader looking for a terminator would run on into the
// next member. It also shows that a null window works as a key.
TEST(TrayIcons, FullLengthTextsAreCutAtTheArray) {
    NOTIFYICONDATAW data = Data(nullptr, 7);
    data.uFlags = NIF_TIP;
    // No NUL inside the array: the text ends with the array.
    for (WCHAR& c : data.szTip) c = L'x';
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    auto icons = JovTrayIcons();
    ASSERT_EQ(1u, icons.size());
    EXPECT_EQ(std::wstring(128, L'x'), icons[0].tip);
    // Removes the icon again, since the other test counts entries in the same table.
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
}

}  // namespace
